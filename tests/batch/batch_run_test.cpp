// The run behind the start button, over a host that records what the run does to the window:
// the order of its steps and reads, the messages, the reports with their lines, the guard
// against a second start, and the saves that never lose a workbook.
#include <gtest/gtest.h>
#include <zip.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "batch_run_host.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiny_png.h"

TEST(BatchRun, WorksEveryFileInItsStepsAndReadsTheJobAtEachMoment) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    const std::vector<std::string> names = {"a.xlsx", "b.xlsx", "c.xlsm", "d.xlsx"};
    Host host;
    for (const std::string& name : names) {
        qm::test::makeWorkbook(dir.file(name), {{.name = "One", .header = "&LOld&CMid"}, {.name = "Two"}});
        host.job_.rows.push_back(dir.file(name));
    }
    host.job_.output = dir.file("out") + "//";
    host.job_.slot(Slot::LeftHeader) = {false, "Courier New", "14", "Left"};
    host.job_.slot(Slot::CenterHeader).text = "+";
    // A text changed during the run reaches the files after the change.
    host.onRead = [&](const std::string& control) {
        if (control == "row 3") host.job_.slot(Slot::LeftHeader).text = "Later";
    };
    // Every open and save happens inside the offloader.
    int instances = 0;
    host.factory = [&] {
        EXPECT_TRUE(host.offloader_.inside);
        ++instances;
        return std::make_unique<xl::Application>();
    };

    BatchRun run(host);
    run.PushButton4_Click();

    std::vector<std::string> expected = {"read rows", "read Text8", "open elsewhere?", "read rows"};
    for (int i = 1; i <= 4; ++i) {
        const auto steps = fileSteps(i, 4, names[static_cast<std::size_t>(i - 1)]);
        expected.insert(expected.end(), steps.begin(), steps.end());
    }
    expected.insert(expected.end(), {"default", "value 0", "text Progress Bar", "box Done."});
    EXPECT_EQ(host.events, expected);
    EXPECT_EQ(host.boxes.shown, std::vector<ShownBox>{okBox("Done.", kTitle)});
    EXPECT_EQ(instances, 4);
    EXPECT_FALSE(run.isProcessing());

    EXPECT_EQ(filesIn(dir.file("out")), names);
    for (std::size_t f = 0; f < names.size(); ++f) {
        const std::string out = dir.file("out/" + names[f]);
        EXPECT_EQ(headerOf(out, 2, HfPart::LeftHeader), f < 2 ? "&\"Courier New\"&14Left" : "&\"Courier New\"&14Later");
        EXPECT_EQ(headerOf(out, 1, HfPart::CenterHeader), "Mid&\"Arial\"&12+");
        EXPECT_EQ(headerOf(dir.file(names[f]), 1, HfPart::LeftHeader), "Old");
    }
}

TEST(BatchRun, EndsBeforeTheFirstFileWithItsMessage) {
    TempDir dir;
    qm::test::writeFile(dir.file("file"), "x");
    qm::test::makeThreeSheets(dir.file("a.xlsx"));
    const std::string question =
        "Excel may be open. It is recommended that you close Excel first.\r\n\r\n"
        "This workbook is open in another program:\r\n" +
        dir.file("a.xlsx") + "\r\n\r\nWould you like to proceed anyway?";
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::string output;
        bool running;
        std::vector<ShownBox> boxes;
        std::vector<std::string> events;
    };
    const std::vector<std::string> none;
    const std::vector<Case> cases = {
        {"no rows, no folder either",
         {},
         dir.file("missing"),
         false,
         {okBox("No files added.", kTitle)},
         {"read rows", "box No files added."}},
        {"missing folder",
         {dir.file("a.xlsx")},
         dir.file("missing"),
         false,
         {okBox("Folder does not exist. Please select another folder.", kTitle)},
         {"read rows", "read Text8", "box Folder does not exist. Please select another folder."}},
        {"empty folder text",
         {dir.file("a.xlsx")},
         "",
         false,
         {okBox("Folder does not exist. Please select another folder.", kTitle)},
         {"read rows", "read Text8", "box Folder does not exist. Please select another folder."}},
        {"folder text names a file",
         {dir.file("a.xlsx")},
         dir.file("file"),
         false,
         {okBox("Folder does not exist. Please select another folder.", kTitle)},
         {"read rows", "read Text8", "box Folder does not exist. Please select another folder."}},
        {"a listed workbook open elsewhere, answer No",
         {dir.file("a.xlsx")},
         dir.path().string(),
         true,
         {{question, kTitle, Buttons::YesNo, Icon::None}},
         {"read rows", "read Text8", "open elsewhere?", "box " + question}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        host.job_.rows = c.rows;
        host.job_.output = c.output;
        if (c.running) host.openElsewhere = {dir.file("a.xlsx")};
        host.boxes.answers = {Answer::No};
        BatchRun run(host);
        run.PushButton4_Click();
        EXPECT_EQ(host.boxes.shown, c.boxes);
        EXPECT_EQ(host.events, c.events);
        EXPECT_FALSE(run.isProcessing());
    }
}

TEST(BatchRun, AnswerYesToTheOpenApplicationQuestionRuns) {
    TempDir dir;
    qm::test::makeThreeSheets(dir.file("a.xlsx"));
    fs::create_directory(dir.file("out"));
    Host host;
    host.job_.rows = {dir.file("a.xlsx")};
    host.job_.output = dir.file("out");
    host.openElsewhere = {dir.file("a.xlsx")};
    host.boxes.answers = {Answer::Yes};
    BatchRun run(host);
    run.PushButton4_Click();
    ASSERT_EQ(host.boxes.shown.size(), 2u);
    EXPECT_EQ(host.boxes.shown[0].buttons, Buttons::YesNo);
    EXPECT_EQ(host.boxes.shown[1], okBox("Done.", kTitle));
    EXPECT_TRUE(fs::exists(dir.file("out/a.xlsx")));
}

TEST(BatchRun, ASecondPressDuringTheRunDoesNothing) {
    TempDir dir;
    qm::test::makeThreeSheets(dir.file("a.xlsx"));
    fs::create_directory(dir.file("out"));
    Host host;
    host.job_.rows = {dir.file("a.xlsx"), dir.file("a.xlsx")};
    host.job_.output = dir.file("out");
    BatchRun run(host);
    // Pressed again from the event loop the run yields to, and from inside the "Done." box.
    int pressed = 0;
    auto pressAgain = [&] {
        ++pressed;
        const std::size_t before = host.events.size();
        EXPECT_TRUE(run.isProcessing());
        run.PushButton4_Click();
        EXPECT_EQ(host.events.size(), before);
    };
    host.onYield = pressAgain;
    host.onBox = [&](const ShownBox&) { pressAgain(); };
    run.PushButton4_Click();
    EXPECT_EQ(pressed, 2 * 3 + 1);
    EXPECT_EQ(host.offloader_.calls, 4);
    EXPECT_FALSE(run.isProcessing());

    // Once it is over, a press starts a new run.
    host.onYield = nullptr;
    host.onBox = nullptr;
    run.PushButton4_Click();
    EXPECT_EQ(host.offloader_.calls, 8);
    EXPECT_EQ(host.boxes.shown.size(), 2u);
}

TEST(BatchRun, FailuresAreReportedWithTheirLinesAndTheRunGoesOn) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    qm::test::makeThreeSheets(dir.file("good.xlsx"));
    qm::test::makeThreeSheets(dir.file("blocked.xlsx"));
    qm::test::makeThreeSheets(dir.file("last.xlsx"));
    // A folder in the output folder stands where "blocked.xlsx" is to be saved.
    fs::create_directory(dir.file("out/blocked.xlsx"));
    const std::string encrypted = (qm::test::corpusDir() / "calamine" / "pass_protected.xlsx").string();
    ASSERT_TRUE(fs::exists(encrypted));

    Host host;
    host.job_.rows = {dir.file("missing.xlsx"), encrypted, dir.file("blocked.xlsx"), dir.file("good.xlsx"),
                      dir.file("last.xlsx")};
    host.job_.output = dir.file("out");
    // The list loses its last row after the run counted it.
    host.onRead = [&](const std::string& control) {
        if (control == "row 4") host.job_.rows.pop_back();
    };
    BatchRun run(host);
    run.PushButton4_Click();

    // An unopened workbook is reported once, by its open: the take, the composers, the save and
    // the quit, which could only say that nothing is open, say nothing.
    std::vector<int> expected = {124, 124, 174};
    // Row 5 is gone: reported, and the rest of its steps skipped; its progress is not
    // shown either (four rows are left, so 5 of 4 cannot be shown).
    expected.push_back(116);
    expected.push_back(118);
    EXPECT_EQ(host.reportLines(), expected);
    int composerReports = 0;
    for (const std::string& e : host.events) composerReports += e == "composer report";
    EXPECT_EQ(composerReports, 0);

    const std::vector<ShownBox>& shown = host.boxes.shown;
    EXPECT_NE(shown[0].text.find("missing.xlsx"), std::string::npos) << shown[0].text;
    EXPECT_EQ(shown[0].text.substr(shown[0].text.find("\r\n")),
              "\r\n" + kRun + "at line 124\r\rPlease email screenshot of this message to support@varnhold.example");
    EXPECT_NE(shown[1].text.find("pass_protected.xlsx"), std::string::npos) << shown[1].text;
    EXPECT_NE(shown[2].text.find("blocked.xlsx"), std::string::npos) << shown[2].text;
    EXPECT_EQ(shown.back(), okBox("Done.", kTitle));
    EXPECT_EQ(host.events.back(), "box Done.");

    EXPECT_EQ(filesIn(dir.file("out")), (std::vector<std::string>{"blocked.xlsx", "good.xlsx"}));
    EXPECT_TRUE(fs::is_directory(dir.file("out/blocked.xlsx")));
    EXPECT_EQ(headerOf(dir.file("out/good.xlsx"), 3, HfPart::RightFooter), "&\"Arial\"&12");
}

TEST(BatchRun, AFailingTestOfTheRowCountLetsTheMessageRun) {
    Host host;
    host.onRead = [](const std::string& control) {
        if (control == "rows") throw std::runtime_error("The list cannot be read.");
    };
    BatchRun run(host);
    run.PushButton4_Click();
    EXPECT_EQ(host.reportLines(), std::vector<int>{104});
    EXPECT_EQ(host.boxes.shown.back(), okBox("No files added.", kTitle));
    EXPECT_FALSE(run.isProcessing());
}

TEST(BatchRun, ListsLongerThanASixteenBitCounterAreRunToTheEnd) {
    TempDir dir;
    Host host;
    const int rows = 32768;
    host.job_.rows.assign(rows, dir.file("a.xlsx"));
    host.job_.output = dir.path().string();
    int opened = 0;
    host.factory = [&]() -> std::unique_ptr<xl::Application> {
        ++opened;
        throw std::runtime_error("No instance.");
    };
    host.job_.onRead = nullptr;
    host.boxes.onShow = nullptr;
    // Kept short: only the lines of the run's own reports are counted.
    struct LineCounter : qm::app::ErrorReporter {
        std::map<int, int> byLine;
        void showErrorReport(const std::string&, const std::string& location, int line) override {
            if (location == kRun) ++byLine[line];
        }
    } counter;
    host.otherReporter = &counter;
    BatchRun run(host);
    run.PushButton4_Click();
    EXPECT_EQ(opened, rows);
    EXPECT_EQ(counter.byLine, (std::map<int, int>{{124, rows}}));  // each reported once, by its open
    EXPECT_EQ(host.boxes.shown, std::vector<ShownBox>{okBox("Done.", kTitle)});
}

TEST(BatchRun, AnOutputThatIsTheSourceItselfIsReplacedByTheStampedWorkbook) {
    TempDir dir;
    qm::test::makeWorkbook(dir.file("book.xlsx"), {{.name = "One", .header = "&LOld"}});
    Host host;
    host.job_.rows = {dir.file("book.xlsx")};
    host.job_.output = dir.path().string();
    host.job_.slot(Slot::LeftHeader).text = "New";
    BatchRun run(host);
    run.PushButton4_Click();
    EXPECT_TRUE(host.reportLines().empty());
    EXPECT_EQ(headerOf(dir.file("book.xlsx"), 1, HfPart::LeftHeader), "Old&\"Arial\"&12New");
    EXPECT_EQ(filesIn(dir.path().string()), std::vector<std::string>{"book.xlsx"});
}

// The parts a save adds (a picture, its drawing and their relationships) are timed as the
// workbook's content types are, not by the run's clock: the same job gives the same bytes
// whenever it runs.
TEST(BatchRun, AddedPartsAreTimedAsTheContentTypesWhateverTheClock) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    qm::test::makeWorkbook(dir.file("book.xlsx"), {{.name = "One"}});
    qm::test::writeFile(dir.file("logo.png"), qm::test::tinyPng(8, 8));
    Host host;
    host.job_.rows = {dir.file("book.xlsx")};
    host.job_.output = dir.file("out");
    host.job_.slot(Slot::LeftHeader).text = "Logo";
    host.job_.slot(Slot::LeftHeader).picture = qm::job::SlotPicture{dir.file("logo.png"), 100};
    const FixedClock clock(981173106);  // 3 February 2001, far from any time the fixture writes
    host.fixedClock = &clock;
    BatchRun run(host);
    run.PushButton4_Click();
    ASSERT_TRUE(host.reportLines().empty());

    int error = 0;
    zip_t* source = zip_open(dir.file("book.xlsx").c_str(), ZIP_RDONLY, &error);
    zip_t* saved = zip_open(dir.file("out/book.xlsx").c_str(), ZIP_RDONLY, &error);
    ASSERT_TRUE(source && saved);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(saved, "[Content_Types].xml", 0, &st), 0);
    const std::time_t types = st.mtime;
    ASSERT_NE(types, clock.now());
    int added = 0;
    for (zip_int64_t i = 0; i < zip_get_num_entries(saved, 0); ++i) {
        ASSERT_EQ(zip_stat_index(saved, static_cast<zip_uint64_t>(i), 0, &st), 0);
        if (zip_name_locate(source, st.name, 0) >= 0) continue;
        ++added;
        EXPECT_EQ(st.mtime, types) << st.name;
    }
    EXPECT_EQ(added, 4);  // the picture, the drawing, its relationships and the sheet's
    zip_discard(source);
    zip_discard(saved);
}

TEST(BatchRun, AbandonedDuringASaveTheRunStopsAndLeavesNothingBehind) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    qm::test::makeWorkbook(dir.file("big.xlsx"), {{.name = "One", .rows = 20000}});
    qm::test::makeThreeSheets(dir.file("next.xlsx"));
    qm::test::makeWorkbook(dir.file("out/big.xlsx"), {{.name = "Earlier"}});
    const std::string old = qm::test::readFile(dir.file("out/big.xlsx"));
    Host host;
    host.job_.rows = {dir.file("big.xlsx"), dir.file("next.xlsx")};
    host.job_.output = dir.file("out");
    BatchRun run(host);
    // The window closes while the first save is under way.
    host.offloader_.before = [&](int call) {
        if (call == 2) run.abandon();
    };
    run.PushButton4_Click();

    EXPECT_TRUE(run.abandoned());
    EXPECT_TRUE(host.boxes.shown.empty());
    EXPECT_EQ(host.offloader_.calls, 2);
    EXPECT_EQ(host.events.back(), "offload");
    EXPECT_EQ(qm::test::readFile(dir.file("out/big.xlsx")), old);
    EXPECT_EQ(filesIn(dir.file("out")), std::vector<std::string>{"big.xlsx"});
}

TEST(Automation, ASaveCancelledThroughItsProgressHookLeavesNoFileBehind) {
    TempDir dir;
    qm::test::makeWorkbook(dir.file("big.xlsx"), {{.name = "One", .rows = 20000}});
    qm::test::makeWorkbook(dir.file("target.xlsx"), {{.name = "Earlier"}});
    const std::string old = qm::test::readFile(dir.file("target.xlsx"));
    for (const std::string target : {"target.xlsx", "new.xlsx"}) {
        SCOPED_TRACE(target);
        xl::Application app;
        app.workbooks().Open(dir.file("big.xlsx"));
        xl::Workbook& book = app.workbooks().item(1);
        book.worksheets().item(1).pageSetup().set(HfPart::LeftHeader, "x");
        int calls = 0;
        try {
            book.SaveAs(dir.file(target), [&](double done) { return ++calls < 3 && done < 0.5; });
            ADD_FAILURE() << "the save was not cancelled";
        } catch (const qm::wb::Error& e) {
            EXPECT_EQ(e.kind(), qm::wb::ErrorKind::Cancelled);
        }
        EXPECT_EQ(filesIn(dir.path().string()), (std::vector<std::string>{"big.xlsx", "target.xlsx"}));
        EXPECT_EQ(qm::test::readFile(dir.file("target.xlsx")), old);
    }
}

// Adds an entry stored uncompressed to the package at `path`.
void addStoredEntry(const std::string& path, const char* name, const std::string& bytes) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), 0, &error);
    ASSERT_NE(zip, nullptr) << path;
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    const zip_int64_t added = source ? zip_file_add(zip, name, source, 0) : -1;
    ASSERT_GE(added, 0) << zip_strerror(zip);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(added), ZIP_CM_STORE, 0);
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

// A host that lets the run open the next row's workbook ahead, as the window does.
class AheadHost : public Host {
public:
    std::optional<std::string> upcomingRow(int row) override {
        peeks.push_back(row);
        if (row < 1 || row > static_cast<int>(job_.rows.size())) return std::nullopt;
        return job_.rows[static_cast<std::size_t>(row - 1)];
    }
    std::vector<int> peeks;
};

TEST(BatchRun, OpensTheNextWorkbookAheadWithoutChangingWhatTheRunDoes) {
    struct Case {
        const char* what;
        bool outputIsSourceFolder;
        std::vector<std::string> rows;                    // names in the temporary folder
        std::function<void(AheadHost&)> duringFirstSave;  // what the user does meanwhile
        std::vector<int> reportLines;
        std::map<std::string, std::string> leftHeaders;  // output name -> its left header
        bool sizeable = false;                           // each workbook carries a 2 MB picture
    };
    const std::string once = "Old&\"Arial\"&12X", twice = once + "&\"Arial\"&12X";
    const std::vector<Case> cases = {
        {"plain",
         false,
         {"a.xlsx", "b.xlsx", "c.xlsx"},
         {},
         {},
         {{"a.xlsx", once}, {"b.xlsx", once}, {"c.xlsx", once}}},
        // Workbooks of a few megabytes: the next two are read at once, on two threads.
        {"sizeable workbooks",
         false,
         {"a.xlsx", "b.xlsx", "c.xlsx"},
         {},
         {},
         {{"a.xlsx", once}, {"b.xlsx", once}, {"c.xlsx", once}},
         true},
        // A save slower than the reading ahead: the idle worker prepares the saves of the
        // workbooks it holds, and the run takes each one prepared.
        {"a slow save",
         false,
         {"a.xlsx", "b.xlsx", "c.xlsx"},
         [](AheadHost&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); },
         {},
         {{"a.xlsx", once}, {"b.xlsx", once}, {"c.xlsx", once}}},
        // The second row is the first row's output: it must be read after that save.
        // (The pause lets the reading ahead finish before the save, as it does on large files.)
        {"a row that is an earlier output",
         true,
         {"a.xlsx", "a.xlsx"},
         [](AheadHost&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); },
         {},
         {{"a.xlsx", twice}}},
        // The same, two rows ahead: read ahead with the row between them, and read again.
        {"a row two ahead that is an earlier output",
         true,
         {"a.xlsx", "b.xlsx", "a.xlsx"},
         [](AheadHost&) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); },
         {},
         {{"a.xlsx", twice}, {"b.xlsx", once}}},
        // A row that cannot be opened is reported at its own turn, not when it was read ahead.
        {"a missing row", false, {"a.xlsx", "gone.xlsx", "c.xlsx"}, {}, {124}, {{"a.xlsx", once}, {"c.xlsx", once}}},
        // Rows exchanged after the next one was read ahead: the run works the row it finds.
        {"rows exchanged meanwhile",
         false,
         {"a.xlsx", "b.xlsx", "c.xlsx"},
         [](AheadHost& h) { std::swap(h.job_.rows[1], h.job_.rows[2]); },
         {},
         {{"a.xlsx", once}, {"b.xlsx", once}, {"c.xlsx", once}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const char* name : {"a.xlsx", "b.xlsx", "c.xlsx"}) {
            qm::test::makeWorkbook(dir.file(name), {{.name = "One", .header = "&LOld"}});
            if (c.sizeable) addStoredEntry(dir.file(name), "xl/media/image1.png", std::string(2 << 20, '\x5a'));
        }
        fs::create_directory(dir.file("out"));
        AheadHost host;
        for (const auto& name : c.rows) host.job_.rows.push_back(dir.file(name));
        host.job_.output = c.outputIsSourceFolder ? dir.path().string() : dir.file("out");
        host.job_.slot(Slot::LeftHeader).text = "X";
        std::vector<std::string> processed;
        host.onRead = [&](const std::string& control) {
            if (control.starts_with("row ")) processed.push_back(control);
        };
        bool first = true;
        host.offloader_.before = [&](int call) {
            if (call == 2 && first && c.duringFirstSave) {
                first = false;
                c.duringFirstSave(host);
            }
        };
        BatchRun run(host);
        run.PushButton4_Click();
        EXPECT_EQ(host.reportLines(), c.reportLines);
        EXPECT_FALSE(host.peeks.empty());  // the run did look ahead
        const std::string outFolder = c.outputIsSourceFolder ? dir.path().string() : dir.file("out");
        for (const auto& [name, header] : c.leftHeaders)
            EXPECT_EQ(headerOf(outFolder + "/" + name, 1, HfPart::LeftHeader), header) << name;
        EXPECT_EQ(host.boxes.shown.back().text, kDoneMessage);
    }
}
