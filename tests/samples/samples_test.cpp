// The sample list's transforms, its first-run recording and the sample button's loading.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/settings_stores.h"
#include "samples/samples.h"
#include "fixtures/temp_dir.h"
#include "support/recording_message_boxes.h"
#include "support/recording_reporter.h"
#include "support/test_directory_access.h"

using namespace qm::samples;
using qm::app::Answer;
using qm::app::MemorySettingsStore;
using qm::aux::RowList;
using qm::test::makeFile;
using qm::test::makeFolder;
using qm::test::RecordingMessageBoxes;
using qm::test::RecordingReporter;
using qm::test::TempDir;
using qm::test::TestDirectoryAccess;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

constexpr char kKey[] = "lanterns";

// The file list as the sample loader sees it: rows to read and a place to add them.
class Rows : public RowList, public qm::filelist::RowSink {
public:
    Strings rows;
    int rowCount() const override { return static_cast<int>(rows.size()); }
    std::string rowText(int row) const override { return rows.at(static_cast<std::size_t>(row - 1)); }
    void appendRow(const std::string& path) override {
        rows.push_back(path);
        if (onAppend) onAppend();
    }
    std::function<void()> onAppend;
};

// A list that cannot be read.
class BrokenRows : public RowList {
public:
    int rowCount() const override { return 1; }
    std::string rowText(int) const override { throw std::runtime_error("The file list cannot be read."); }
};

// A store whose reads fail.
class FailingReadStore : public MemorySettingsStore {
public:
    std::string read(const std::string&, const std::string&) const override {
        throw std::runtime_error("The settings cannot be read.");
    }
};

std::string allBytesFromOne() {
    std::string bytes;
    // Every byte value meets every key position: 8 rounds, each shifted by one.
    for (int round = 0; round < 8; ++round)
        for (int b = 1; b <= 255; ++b) bytes += static_cast<char>(1 + (b + round) % 255);
    return bytes;
}

}  // namespace

TEST(SampleTransforms, RoundTripAnyTextWithoutNul) {
    const Strings texts = {
        "",
        "/opt/Quillmarch/Samples/Invoice.xlsx|/opt/Quillmarch/Samples/Price List.xlsx",
        "/home/\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0/\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82.xlsx",  // Cyrillic
        "/srv/\xe8\xa1\xa8/\xe5\xb9\xb4\xe5\xba\xa6.xlsx",                                       // CJK
        "/tmp/\xf0\x9f\x93\x8a report \xf0\x9f\x98\x80.xlsx",                                    // emoji
        "not UTF-8 \xff\xfe\x80 and control \x01\x1f\x7f",
        allBytesFromOne(),
        std::string(kTransformLimit, '\xe9'),
    };
    for (const std::string& text : texts) {
        const std::string scrambled = ScrambleText(text, kKey);
        ASSERT_EQ(scrambled.size(), text.size());
        if (!text.empty()) {
            EXPECT_NE(scrambled, text);
        }
        EXPECT_EQ(scrambled.find('\0'), std::string::npos) << "a scrambled code is 1 to 255";
        EXPECT_EQ(UnscrambleText(scrambled, kKey), text) << text.substr(0, 60);
        // The stored form carries every code through a text and back.
        EXPECT_EQ(TextAsCodes(CodesAsText(scrambled)), scrambled);
        EXPECT_EQ(UnscrambleText(TextAsCodes(CodesAsText(scrambled)), kKey), text);
    }
}

TEST(SampleTransforms, KnownValues) {
    struct Case {
        std::string text, key, scrambled;
    };
    // "lanterns" is 108 97 110 116 101 114 110 115. "/home/ann": 47+108, 104+97, 111+110,
    // 109+116, 101+101, 47+114, 97+110, 110+115, and the key starts over: 110+108.
    // "Ж" is D0 96: 208+108 = 316, less 255 is 61; 150+97 = 247.
    // Code 200 with key code 100: 300 less 255 is 45. Code 255 with "l": 363 - 255 = 108.
    const std::vector<Case> cases = {
        {"/home/ann", kKey, "\x9b\xc9\xdd\xe1\xca\xa1\xcf\xe1\xda"},
        {"\xd0\x96", kKey, "\x3d\xf7"},
        {"\xc8", "d", "\x2d"},
        {"\xff", kKey, "l"},
        {"\x94", kKey, "\x01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScrambleText(c.text, c.key), c.scrambled) << c.text;
        EXPECT_EQ(UnscrambleText(c.scrambled, c.key), c.text) << c.text;
    }
    // A NUL byte scrambles like 255 does and comes back as 255.
    EXPECT_EQ(ScrambleText(std::string(1, '\0'), kKey), "l");
    // The stored form of scrambled codes: each code is the character of that number.
    EXPECT_EQ(CodesAsText("\x9b\x01"
                          "A"),
              "\xc2\x9b\x01"
              "A");
    // Characters a stored value cannot have come from: above U+00FF gives "?", a stray byte itself.
    EXPECT_EQ(TextAsCodes("\xd0\x96\xc3\xa9\xff"
                          "x"),
              "?\xe9\xff"
              "x");
}

TEST(SampleTransforms, YieldBeforeEveryCharacterAndOverflowPastTheCounter) {
    for (auto transform : {&ScrambleText, &UnscrambleText}) {
        int yields = 0;
        const auto yield = [&] { ++yields; };
        transform(std::string(kTransformLimit, 'a'), kKey, yield);
        EXPECT_EQ(yields, 32767);
        yields = 0;
        EXPECT_THROW(transform(std::string(kTransformLimit + 1, 'a'), kKey, yield), std::overflow_error);
        EXPECT_EQ(yields, 0);
        EXPECT_EQ(transform("", kKey, yield), "");
        EXPECT_EQ(yields, 0);
    }
}

namespace {

class Samples : public ::testing::Test {
protected:
    TempDir dir;
    // A program folder with letters beyond ASCII, as an install under a user's home may have.
    std::string program = dir.path().string() + "/\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3 \xe7\xa8\x8b";
    std::string samples = program + "/Samples";
    TestDirectoryAccess access;  // lists in sorted order
    MemorySettingsStore store;
    RecordingReporter reporter;
    RecordingMessageBoxes boxes;
    Rows list;
    Strings opened;
    int yields = 0;

    void SetUp() override { makeFolder(program); }

    SampleRecording recording(qm::app::SettingsStore& s) {
        return SampleRecording{s, program, access, [this] { ++yields; }};
    }
    SampleLoading loading(qm::app::SettingsStore& s) {
        return SampleLoading{s,
                             program,
                             boxes,
                             "Quillmarch",
                             [this](const std::string& folder) { opened.push_back(folder); },
                             [this] { ++yields; },
                             {}};
    }
    // The start-up step, under the start-up's trap and line.
    void start(qm::app::SettingsStore& s) {
        qm::app::Trap trap(reporter, qm::app::location::kFormLoad);
        RecordSampleFilesAtStart(trap, 110, recording(s));
    }
    void start() { start(store); }
    void load(qm::app::SettingsStore& s) { LoadSampleFiles(list, list, loading(s)); }
    void load() { load(store); }
    std::string recorded() { return UnscrambleText(TextAsCodes(store.read("Snapshot", "<none>")), kKey); }
};

const qm::test::ShownBox kQuestion{
    "Would you like this software to open the folder where these sample files are stored (so that you can view "
    "them before working with them)?",
    "Quillmarch", qm::app::Buttons::YesNo, qm::app::Icon::None};

}  // namespace

TEST_F(Samples, FirstStartRecordsTheFolderFilesInListingOrder) {
    makeFile(samples + "/a.xls");
    makeFile(samples + "/b.xlsx");
    makeFolder(samples + "/Sub");  // folders are not files
    start();
    const std::string list = samples + "/a.xls|" + samples + "/b.xlsx";
    EXPECT_EQ(recorded(), list);
    EXPECT_NE(store.read("Snapshot", ""), list) << "the list is stored scrambled";
    EXPECT_EQ(yields, static_cast<int>(list.size()));
    EXPECT_TRUE(reporter.reports.empty());

    // Recorded once: files added later are not recorded, and the folder is not listed again.
    makeFile(samples + "/c.xlsx");
    access.listed.clear();
    start();
    EXPECT_EQ(recorded(), list);
    EXPECT_TRUE(access.listed.empty());
}

TEST_F(Samples, EmptyOrMissingFolderStoresEmptyAndRecordsAgainNextStart) {
    start();  // no Samples folder
    EXPECT_EQ(store.read("Snapshot", "<none>"), "");
    makeFolder(samples);
    start();
    EXPECT_EQ(store.read("Snapshot", "<none>"), "");
    makeFile(samples + "/late.xlsx");
    start();
    EXPECT_EQ(recorded(), samples + "/late.xlsx");
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(Samples, StartUpFailuresAreReportedUnderFormLoad) {
    makeFile(samples + "/a.xlsx");
    // A read that fails counts as empty: the recording runs.
    FailingReadStore failing;
    start(failing);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(reporter.reports[0].location, "in Tessaline2021/08/31.Form1.Form_Load ");
    EXPECT_EQ(reporter.reports[0].line, 110);
    EXPECT_EQ(UnscrambleText(TextAsCodes(failing.MemorySettingsStore::read("Snapshot", "")), kKey),
              samples + "/a.xlsx");

    // A folder that cannot be listed, and a list too long for the transform's counter: reported,
    // nothing written.
    reporter.reports.clear();
    access.refusals[samples + "/"] = {TestDirectoryAccess::Kind::PermissionDenied};
    start();
    access.refusals.clear();
    for (int i = 0; i < 140; ++i) makeFile(samples + "/" + std::string(230, 'x') + std::to_string(1000 + i) + ".xlsx");
    start();
    ASSERT_EQ(reporter.reports.size(), 2u);
    EXPECT_NE(reporter.reports[0].description.find("Cannot list the folder"), std::string::npos);
    EXPECT_NE(reporter.reports[1].description.find("Overflow"), std::string::npos);
    for (const auto& report : reporter.reports) EXPECT_EQ(report.line, 110);
    EXPECT_EQ(store.read("Snapshot", "<none>"), "<none>");
}

TEST_F(Samples, LoadAddsTheRecordedFilesNotYetListed) {
    for (const char* name : {"a.xlsx", "b.xlsx", "c.xlsx", "d.xlsx"}) makeFile(samples + "/" + name);
    start();
    fs::remove(qm::test::pathOf(samples + "/c.xlsx"));  // deleted since: left out silently
    list.rows = {"/elsewhere/x.xlsx", samples + "/b.xlsx", samples + "/A.xlsx"};
    load();
    EXPECT_EQ(list.rows, (Strings{"/elsewhere/x.xlsx", samples + "/b.xlsx", samples + "/A.xlsx", samples + "/a.xlsx",
                                  samples + "/d.xlsx"}));
    EXPECT_EQ(boxes.shown, std::vector<qm::test::ShownBox>{kQuestion});
    EXPECT_TRUE(opened.empty()) << "No leaves the folder closed";

    // Again, answering Yes: nothing new to add, the folder is opened with a trailing "/".
    boxes.answers = {Answer::Yes};
    load();
    EXPECT_EQ(list.rows.size(), 5u);
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(opened, Strings{samples + "/"});
}

TEST_F(Samples, ALoadStartedWhileOneYieldsAddsNoDuplicates) {
    for (const char* name : {"a.xlsx", "b.xlsx"}) makeFile(samples + "/" + name);
    start();
    bool nested = false;
    SampleLoading outer = loading(store);
    outer.yield = [&] {
        if (nested) return;
        nested = true;
        load();  // a second click on the button while the first one unscrambles
    };
    LoadSampleFiles(list, list, outer);
    EXPECT_EQ(list.rows, (Strings{samples + "/a.xlsx", samples + "/b.xlsx"}));
    EXPECT_EQ(boxes.shown.size(), 2u);
}

TEST_F(Samples, DamagedSnapshotAddsNothingButStillAsks) {
    makeFile(samples + "/a.xlsx");
    const Strings values = {
        "<missing>",  // the default "False"
        "False",
        "edited by hand \xd0\x96 \xf0\x9f\x98\x80",
        CodesAsText(ScrambleText(program + "/Samples/gone.xlsx|" + program + "/Old/a.xlsx", kKey)),
    };
    for (const std::string& value : values) {
        MemorySettingsStore s;
        if (value != "<missing>") s.write("Snapshot", value);
        boxes.shown.clear();
        load(s);
        EXPECT_TRUE(list.rows.empty()) << value;
        EXPECT_EQ(boxes.shown, std::vector<qm::test::ShownBox>{kQuestion}) << value;
    }
}

TEST_F(Samples, LoadFailureReachesTheButtonsReportWithoutTheQuestion) {
    makeFile(samples + "/a.xlsx");
    start();
    qm::app::Trap trap(reporter, qm::app::location::kSamples);
    BrokenRows broken;
    trap.step(100, [&] { LoadSampleFiles(broken, list, loading(store)); });
    // A stored value too long to unscramble.
    MemorySettingsStore huge;
    huge.write("Snapshot", std::string(kTransformLimit + 1, 'x'));
    trap.step(102, [&] { load(huge); });
    ASSERT_EQ(reporter.reports.size(), 2u);
    EXPECT_EQ(reporter.reports[0], (qm::test::Report{"The file list cannot be read.",
                                                     "in Tessaline2021/08/31.Form1.PushButton6_Click ", 100}));
    EXPECT_EQ(reporter.reports[1].line, 102);
    EXPECT_TRUE(list.rows.empty());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Samples, RecordedListSurvivesTheSettingsFile) {
    makeFile(samples + "/\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82.xlsx");
    makeFile(samples + "/\xe8\xa1\xa8 \xf0\x9f\x93\x8a.xlsx");
    makeFile(samples + "/plain.xlsx");
    const std::string file = dir.file("Varnhold.ini");
    {
        qm::app::IniSettingsStore ini(file);
        start(ini);
    }
    qm::app::IniSettingsStore again(file);
    load(again);
    EXPECT_EQ(list.rows, (Strings{samples + "/plain.xlsx", samples + "/\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82.xlsx",
                                  samples + "/\xe8\xa1\xa8 \xf0\x9f\x93\x8a.xlsx"}));
    EXPECT_TRUE(reporter.reports.empty());
}
