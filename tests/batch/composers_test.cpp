/*
 * Checks the composers that stamp one header or footer slot of a job into an opened workbook's
 * worksheets. Each test builds a workbook with the fixtures, opens it in an xl::Application, sets
 * a FakeJob's controls, and calls compose or one of the twelve named entry points with a
 * RecordingReporter. Results are checked by saving with SaveAs and reading the slot back with the
 * engine, so the tests see what reaches the file. Reports are compared whole: description,
 * location and line. The cases cover the font code and text, font sizes, sheet lists, chart
 * sheets, the order of control reads, first-page and even-page texts, and pictures.
 */
#include <gtest/gtest.h>

#include "batch/automation.h"
#include "batch/composers.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiny_png.h"
#include "fixtures/zip_reader.h"

#include <fstream>
#include "support/fake_job.h"
#include "support/recording_reporter.h"

using namespace qm::batch;
using qm::job::Slot;
using qm::test::FakeJob;
using qm::test::RecordingReporter;
using qm::test::Report;
using qm::test::SheetSpec;
using qm::test::TempDir;

namespace {

// The stamp of "Page &P" with the Arial font and size 12 the cases keep: the font code first, then
// the text.
const std::string S = "&\"Arial\"&12Page &P";  // the stamp of most cases below

// Three worksheets with no header or footer, so an appended stamp is the whole text.
std::vector<SheetSpec> three() { return {{.name = "One"}, {.name = "Two"}, {.name = "Three"}}; }

// Saves the workbook and reads `part` of every worksheet back from the file with the engine.
std::vector<std::string> savedTexts(xl::Workbook& book, const std::string& path, HfPart part) {
    book.SaveAs(path);
    auto saved = qm::wb::Workbook::open(path);
    std::vector<std::string> texts;
    for (int i = 1; i <= saved->worksheetCount(); ++i) texts.push_back(saved->headerFooter(i, part));
    return texts;
}

std::string replacePath(std::string text, const std::string& path) {
    // Replaces only the first "{path}"; 6 is its length.
    if (auto at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, path);
    return text;
}

}  // namespace

// Each case stamps one slot of a fresh workbook, then compares the reports in order and the slot's
// saved text on each worksheet.
TEST(Composers, StampTheChosenWorksheets) {
    struct Case {
        std::string name;
        // Left empty, no workbook is made and compose gets a null book, which exercises its
        // no-workbook reports.
        std::vector<SheetSpec> sheets;  // empty: no workbook at all
        Mode mode = Mode::Append;
        Slot slot = Slot::LeftHeader;
        std::string text = "Page &P";
        std::string fontSize = "12";
        bool all = true;
        std::string list;
        // Compose runs this many times on the same workbook; two appends give S + S.
        int times = 1;
        std::vector<std::string> expected;  // the slot's text on each worksheet afterwards
        std::vector<Report> reports;        // "{path}" stands for the workbook's path; "*" for any text
    };
    // The location of the left header append's reports; the line tells the failure apart: 96 a bad
    // size, 112 a bad list item, 114 a missing worksheet or no workbook with a list, 104 a text
    // too long, 102 no workbook with all sheets.
    const std::string appendLeft = "in Tessaline2021/08/31.Links.AppendHeaderLeft ";
    // From the cases: 2.5 picks sheet 2 and 3.5 sheet 4; a repeated item stamps twice; 0 and
    // numbers past the count are reported and skipped; chart sheets are not counted, so "2" names
    // the second worksheet; a bad size stamps nothing on any sheet and is reported once; an empty
    // list stamps nothing and reports nothing; with no workbook and a list, each item is reported.
    const std::vector<Case> cases = {
        {.name = "append on empty", .sheets = three(), .expected = {S, S, S}},
        {.name = "append to existing",
         .sheets = {{.name = "A", .header = "&LBudget&CMid"}},
         .expected = {"Budget" + S}},
        {.name = "append twice", .sheets = {{.name = "A"}}, .times = 2, .expected = {S + S}},
        {.name = "clear-and-use replaces",
         .sheets = {{.name = "A", .header = "&LOld&CMid"}},
         .mode = Mode::ClearAndUse,
         .text = "New",
         .expected = {"&\"Arial\"&12New"}},
        {.name = "clear-and-use empty text gives bare font code",
         .sheets = {{.name = "A", .header = "&CMiddle"}},
         .mode = Mode::ClearAndUse,
         .slot = Slot::CenterHeader,
         .text = "",
         .expected = {"&\"Arial\"&12"}},
        {.name = "footer slot",
         .sheets = {{.name = "A", .footer = "&LLeft&RRight"}},
         .mode = Mode::ClearAndUse,
         .slot = Slot::RightFooter,
         .text = "x",
         .expected = {"&\"Arial\"&12x"}},
        {.name = "empty size", .sheets = {{.name = "A"}}, .text = "x", .fontSize = "", .expected = {"&\"Arial\"&x"}},
        // A size that would not end the font code leaves the slot alone, with one report: "&R"
        // would carry the text into the right section, where a replace would wipe it.
        {.name = "size holding a section code",
         .sheets = {{.name = "A", .header = "&LBudget&RRight"}, {.name = "B"}},
         .text = "x",
         .fontSize = "9&RINJECTED",
         .expected = {"Budget", ""},
         .reports = {{"The font size \"9&RINJECTED\" of the left header is not a whole number from 1 to 409, so the "
                      "left header is not stamped.",
                      appendLeft, 96}}},
        {.name = "size with a letter",
         .sheets = three(),
         .fontSize = "9x",
         .expected = {"", "", ""},
         .reports = {{"*", appendLeft, 96}}},
        {.name = "size 0",
         .sheets = {{.name = "A"}},
         .fontSize = "0",
         .expected = {""},
         .reports = {{"*", appendLeft, 96}}},
        {.name = "size 410",
         .sheets = {{.name = "A"}},
         .fontSize = "410",
         .expected = {""},
         .reports = {{"*", appendLeft, 96}}},
        {.name = "size 10.5",
         .sheets = {{.name = "A"}},
         .fontSize = "10.5",
         .expected = {""},
         .reports = {{"*", appendLeft, 96}}},
        {.name = "size 409",
         .sheets = {{.name = "A"}},
         .text = "x",
         .fontSize = "409",
         .expected = {"&\"Arial\"&409x"}},
        {.name = "size 1", .sheets = {{.name = "A"}}, .text = "x", .fontSize = "1", .expected = {"&\"Arial\"&1x"}},
        {.name = "text starting with a digit",
         .sheets = {{.name = "A"}},
         .text = "5 copies",
         .expected = {"&\"Arial\"&125 copies"}},
        {.name = "list 1 5 3",
         .sheets = three(),
         .all = false,
         .list = "1 5 3",
         .expected = {S, "", S},
         .reports = {{"There is no worksheet 5 in \"{path}\": it has 3 worksheets.", appendLeft, 114}}},
        {.name = "list with two spaces",
         .sheets = three(),
         .all = false,
         .list = "1  3",
         .expected = {S, "", S},
         .reports = {{"The sheet list item \"\" is empty.", appendLeft, 112}}},
        {.name = "list 2 2", .sheets = three(), .all = false, .list = "2 2", .expected = {"", S + S, ""}},
        {.name = "list 2.5", .sheets = three(), .all = false, .list = "2.5", .expected = {"", S, ""}},
        {.name = "list 3.5",
         .sheets = three(),
         .all = false,
         .list = "3.5",
         .expected = {"", "", ""},
         .reports = {{"There is no worksheet 4 in \"{path}\": it has 3 worksheets.", appendLeft, 114}}},
        {.name = "list abc",
         .sheets = three(),
         .all = false,
         .list = "abc 1",
         .expected = {S, "", ""},
         .reports = {{"The sheet list item \"abc\" is not a number.", appendLeft, 112}}},
        {.name = "list 0",
         .sheets = three(),
         .all = false,
         .list = "0",
         .expected = {"", "", ""},
         .reports = {{"There is no worksheet 0 in \"{path}\": it has 3 worksheets.", appendLeft, 114}}},
        {.name = "empty list", .sheets = three(), .all = false, .list = "", .expected = {"", "", ""}},
        {.name = "chart sheets are not counted",
         .sheets = {{.name = "One"}, {.name = "Chart", .chart = true}, {.name = "Two"}},
         .all = false,
         .list = "2",
         .expected = {"", S}},
        {.name = "all sheets past a chart sheet",
         .sheets = {{.name = "One"}, {.name = "Chart", .chart = true}, {.name = "Two"}},
         .expected = {S, S}},
        {.name = "chart sheets only: nothing stamped, nothing reported",
         .sheets = {{.name = "Chart1", .chart = true}, {.name = "Chart2", .chart = true}},
         .expected = {}},
        {.name = "too long for the application",
         .sheets = {{.name = "A", .header = "&LKeep"}},
         .text = std::string(300, 'x'),
         .expected = {"Keep"},
         .reports = {{"*", appendLeft, 104}}},
        {.name = "no workbook, all sheets",
         .reports = {{"There is no open workbook to change: it could not be opened.", appendLeft, 102}}},
        {.name = "no workbook, sheet list",
         .all = false,
         .list = "1 2",
         .reports = {{"There is no open workbook to change: it could not be opened.", appendLeft, 114},
                     {"There is no open workbook to change: it could not be opened.", appendLeft, 114}}},
    };

    // Each case gets its own folder and application, so no state carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = dir.file("source.xlsx");
        xl::Application app;
        xl::Workbook* book = nullptr;
        if (!c.sheets.empty()) {
            qm::test::makeWorkbook(source, c.sheets);
            app.workbooks().Open(source);
            book = &app.workbooks().item(1);
        }
        FakeJob job;
        // Only the case's slot is set; the other slots keep FakeJob's values.
        job.slot(c.slot).text = c.text;
        job.slot(c.slot).fontSize = c.fontSize;
        job.all = c.all;
        job.list = c.list;
        RecordingReporter reporter;
        for (int t = 0; t < c.times; ++t) compose(c.mode, c.slot, book, job, reporter);

        // ASSERT so the loop below does not index past the recorded reports.
        ASSERT_EQ(reporter.reports.size(), c.reports.size());
        for (std::size_t i = 0; i < c.reports.size(); ++i) {
            Report want = c.reports[i];
            want.description = replacePath(want.description, source);
            // "*" takes the recorded description, so only the location and line are checked for
            // that report.
            if (want.description == "*") want.description = reporter.reports[i].description;
            EXPECT_EQ(reporter.reports[i], want);
        }
        // Without a workbook there is nothing to save; only the reports are checked.
        if (book) {
            // slotPart maps the slot to the part read back from each worksheet.
            EXPECT_EQ(savedTexts(*book, dir.file("out.xlsx"), slotPart(c.slot)), c.expected);
        }
    }
}

TEST(Composers, EachEntryPointWritesItsOwnPropertyAndReportsUnderItsOwnName) {
    using Fn = void (*)(xl::Workbook*, qm::job::JobSource&, qm::app::ErrorReporter&);
    struct Entry {
        Fn fn;
        std::string name;
        HfPart part;
        bool append;
    };
    const std::vector<Entry> entries = {
        {AppendHeaderLeft, "AppendHeaderLeft", HfPart::LeftHeader, true},
        {AppendHeaderCenter, "AppendHeaderCenter", HfPart::CenterHeader, true},
        {AppendHeaderRight, "AppendHeaderRight", HfPart::RightHeader, true},
        {ClearAndUseHeaderLeft, "ClearAndUseHeaderLeft", HfPart::LeftHeader, false},
        {ClearAndUseHeaderCenter, "ClearAndUseHeaderCenter", HfPart::CenterHeader, false},
        {ClearAndUseHeaderRight, "ClearAndUseHeaderRight", HfPart::RightHeader, false},
        {AppendFooterLeft, "AppendFooterLeft", HfPart::LeftFooter, true},
        {AppendFooterCenter, "AppendFooterCenter", HfPart::CenterFooter, true},
        {AppendFooterRight, "AppendFooterRight", HfPart::RightFooter, true},
        {ClearAndUseFooterLeft, "ClearAndUseFooterLeft", HfPart::LeftFooter, false},
        {ClearAndUseFooterCenter, "ClearAndUseFooterCenter", HfPart::CenterFooter, false},
        {ClearAndUseFooterRight, "ClearAndUseFooterRight", HfPart::RightFooter, false},
    };
    const std::vector<HfPart> parts = {HfPart::LeftHeader, HfPart::CenterHeader, HfPart::RightHeader,
                                       HfPart::LeftFooter, HfPart::CenterFooter, HfPart::RightFooter};
    // The texts the fixture's header "&LhL&ChC&RhR" and footer "&LfL&CfC&RfR" give, in the order
    // of parts.
    const std::vector<std::string> before = {"hL", "hC", "hR", "fL", "fC", "fR"};

    // Each entry runs on a fresh workbook whose six parts all hold text, so a write to the wrong
    // part shows.
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        TempDir dir;
        const std::string source = dir.file("a.xlsx");
        qm::test::makeWorkbook(source, {{.name = "A", .header = "&LhL&ChC&RhR", .footer = "&LfL&CfC&RfR"}});
        xl::Application app;
        app.workbooks().Open(source);
        xl::Workbook& book = app.workbooks().item(1);

        // Every slot has its own font, size and text, so reading another slot's controls shows.
        FakeJob job;
        // Index i of slots pairs with parts[i]: fonts F0 to F5, sizes 10 to 15, texts t0 to t5, so
        // a stamp built from another slot's controls shows in the expected text.
        for (int i = 0; i < 6; ++i)
            job.slots[i] = {true, "F" + std::to_string(i), std::to_string(10 + i), "t" + std::to_string(i)};
        RecordingReporter reporter;
        e.fn(&book, job, reporter);
        EXPECT_TRUE(reporter.reports.empty());

        book.SaveAs(dir.file("out.xlsx"));
        auto saved = qm::wb::Workbook::open(dir.file("out.xlsx"));
        for (int i = 0; i < 6; ++i) {
            std::string want = before[i];
            if (parts[i] == e.part) {
                // For the part the entry writes, the expected stamp: the right header (i = 2)
                // gives "&\"F2\"&12t2", appended to "hR" or replacing it.
                const std::string stamp =
                    "&\"F" + std::to_string(i) + "\"&" + std::to_string(10 + i) + "t" + std::to_string(i);
                want = e.append ? before[i] + stamp : stamp;
            }
            // Every other part keeps its earlier text; propertyName labels a failure.
            EXPECT_EQ(saved->headerFooter(1, parts[i]), want) << propertyName(parts[i]);
        }

        RecordingReporter noBook;
        e.fn(nullptr, job, noBook);
        EXPECT_EQ(noBook.reports, (std::vector<Report>{{"There is no open workbook to change: it could not be opened.",
                                                        "in Tessaline2021/08/31.Links." + e.name + " ", 102}}));
    }
}

TEST(Composers, ReadTheControlsAnewForEveryWorksheet) {
    TempDir dir;
    const std::string source = dir.file("a.xlsx");
    qm::test::makeThreeSheets(source);
    xl::Application app;
    app.workbooks().Open(source);
    xl::Workbook& book = app.workbooks().item(1);

    FakeJob job;
    job.all = false;
    job.list = "1 3";
    job.slot(Slot::CenterHeader).text = "first";
    // The user edits the text while the first worksheet is being stamped.
    job.onRead = [&](const std::string& control) {
        // Only the third worksheet gets "second": the change made at the first worksheet's Text2
        // read comes after that read's value is taken.
        if (control == "Text2") job.slot(Slot::CenterHeader).text = "second";
    };
    RecordingReporter reporter;
    AppendHeaderCenter(&book, job, reporter);

    // The log is one read each of Combo9, Option13 and Text7, then Combo10, Combo9 and Text2 for
    // each listed worksheet: two rounds here, for sheets 1 and 3.
    EXPECT_TRUE(reporter.reports.empty());
    // The size is checked once before anything else, then read again with each worksheet.
    EXPECT_EQ(job.log, (std::vector<std::string>{"Combo9", "Option13", "Text7", "Combo10", "Combo9", "Text2", "Combo10",
                                                 "Combo9", "Text2"}));
    // Sheet 2 is not in the list and stays empty.
    EXPECT_EQ(savedTexts(book, dir.file("out.xlsx"), HfPart::CenterHeader),
              (std::vector<std::string>{"&\"Arial\"&12first", "", "&\"Arial\"&12second"}));

    // All worksheets: Text7 is not read, and a failing Option13 counts as true.
    job.log.clear();
    job.onRead = [](const std::string& control) {
        if (control == "Option13") throw std::runtime_error("Option13 cannot be read.");
    };
    // all stays false, so stamping all three sheets can only come from the failed read.
    job.all = false;
    // This entry reads Combo7, Combo8 and Text4 where the center header read Combo9, Combo10 and
    // Text2; three rounds follow for the three worksheets, and Text7 is not among the reads.
    ClearAndUseFooterLeft(&book, job, reporter);
    EXPECT_EQ(reporter.reports, (std::vector<Report>{{"Option13 cannot be read.",
                                                      "in Tessaline2021/08/31.Links.ClearAndUseFooterLeft ", 100}}));
    EXPECT_EQ(job.log, (std::vector<std::string>{"Combo7", "Option13", "Combo8", "Combo7", "Text4", "Combo8", "Combo7",
                                                 "Text4", "Combo8", "Combo7", "Text4"}));
}

// "Every Page": each slot goes into the first-page and even-page texts a sheet prints, each from
// its own current text by the slot's mode; texts a sheet does not print stay as they are, and
// with the option off only the odd text changes.
TEST(Composers, EveryPageStampsTheFirstAndEvenTextsTheSheetPrints) {
    // Sets differentOddEven and differentFirst with odd and even center headers but no first
    // header, so the first-page text starts empty and ends as S alone.
    const std::string flagged =
        "<headerFooter differentOddEven=\"1\" differentFirst=\"1\"><oddHeader>&amp;COdd</oddHeader>"
        "<evenHeader>&amp;CEven</evenHeader></headerFooter>";
    // differentOddEven spelled "true" prints even pages; the first header is stated but
    // differentFirst is not set, so that text is not printed and keeps "First".
    const std::string evenOnly =
        "<headerFooter differentOddEven=\"true\"><oddHeader>&amp;COdd</oddHeader>"
        "<firstHeader>&amp;CFirst</firstHeader></headerFooter>";
    // Neither flag: only the odd text changes, and no even or first text is written.
    const std::string plain = "<headerFooter><oddHeader>&amp;COdd</oddHeader></headerFooter>";
    struct Case {
        std::string name;
        std::string element;
        bool every;
        Mode mode;
        std::string odd, even, first;  // the center header of each page afterwards
        // False when the saved sheet has no such text at all, not merely an empty one.
        bool evenStated, firstStated;  // whether the saved sheet has the text at all
    };
    const std::vector<Case> cases = {
        {"both pages, append", flagged, true, Mode::Append, "Odd" + S, "Even" + S, S, true, true},
        {"both pages, clear and use", flagged, true, Mode::ClearAndUse, S, S, S, true, true},
        {"option off", flagged, false, Mode::Append, "Odd" + S, "Even", "", true, false},
        {"even pages only: the first text not printed stays", evenOnly, true, Mode::Append, "Odd" + S, S, "First", true,
         true},
        {"neither", plain, true, Mode::Append, "Odd" + S, "", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = dir.file("source.xlsx");
        qm::test::makeWorkbook(source, {{.name = "A", .header = "&Cstub"}});
        // Swaps in the raw element; "&amp;" is the XML form of "&".
        qm::test::replaceHeaderFooterElement(source, 1, c.element);
        xl::Application app;
        app.workbooks().Open(source);
        FakeJob job;
        job.slot(Slot::CenterHeader).text = "Page &P";
        job.slot(Slot::CenterHeader).append = c.mode == Mode::Append;
        job.every = c.every;
        RecordingReporter reporter;
        compose(c.mode, Slot::CenterHeader, &app.workbooks().item(1), job, reporter);
        EXPECT_TRUE(reporter.reports.empty());
        app.workbooks().item(1).SaveAs(dir.file("out.xlsx"));
        auto saved = qm::wb::Workbook::open(dir.file("out.xlsx"));
        EXPECT_EQ(saved->headerFooter(1, HfPart::CenterHeader), c.odd);
        EXPECT_EQ(saved->headerFooter(1, HfPart::CenterHeader, HfPage::Even), c.even);
        EXPECT_EQ(saved->headerFooter(1, HfPart::CenterHeader, HfPage::First), c.first);
        const qm::wb::PageTexts texts = saved->pageTexts(1);
        EXPECT_EQ(texts.evenHeader.has_value(), c.evenStated);
        EXPECT_EQ(texts.firstHeader.has_value(), c.firstStated);
        // Only the center header slot is stamped, so no footer texts appear.
        EXPECT_FALSE(texts.evenFooter || texts.firstFooter);
    }
}

// A first-page or even-page text that would grow past Excel's limit is reported like an odd
// one, naming which page's text it is; the odd text is stamped all the same.
TEST(Composers, EveryPageReportsATooLongTextNamingItsPage) {
    TempDir dir;
    const std::string source = dir.file("source.xlsx");
    qm::test::makeWorkbook(source, {{.name = "A", .header = "&Cstub"}});
    // The even footer holds "&R" and 240 letters, 242 characters; the 18-character stamp would
    // push it past the limit, while the odd footer, empty, takes it.
    qm::test::replaceHeaderFooterElement(source, 1,
                                         "<headerFooter differentOddEven=\"1\"><evenFooter>&amp;R" +
                                             std::string(240, 'e') + "</evenFooter></headerFooter>");
    xl::Application app;
    app.workbooks().Open(source);
    FakeJob job;
    job.slot(Slot::RightFooter).text = "Page &P";
    job.every = true;
    RecordingReporter reporter;
    compose(Mode::Append, Slot::RightFooter, &app.workbooks().item(1), job, reporter);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_NE(reporter.reports[0].description.find("The even-page footer of worksheet \"A\""), std::string::npos)
        << reporter.reports[0].description;
    EXPECT_NE(reporter.reports[0].description.find("right footer"), std::string::npos);
    // The odd right footer is stamped despite the report.
    EXPECT_EQ(app.workbooks().item(1).worksheets().item(1).pageSetup().get(HfPart::RightFooter), S);
}

// A slot's picture: &G where the text has it, else right after the font code; a section that
// has a picture already keeps one &G and gets the new picture; Every Page gives the first and
// even sections theirs; a picture that cannot be used is reported and the text stamped.
TEST(Composers, PicturesGoWithTheirCode) {
    TempDir dir;
    const std::string logo = dir.file("logo.png");
    // A 16 by 16 PNG; notes.png holds plain text, to be refused as a picture.
    std::ofstream(logo, std::ios::binary) << qm::test::tinyPng(16, 16);
    std::ofstream(dir.file("notes.png"), std::ios::binary) << "not a picture";
    // The odd left header already shows a picture ("&GOld"); the first-page text "First" has none,
    // and differentFirst makes it printed.
    const std::string withPicture =
        "<headerFooter "
        "differentFirst=\"1\"><oddHeader>&amp;L&amp;GOld</oddHeader><firstHeader>&amp;LFirst</firstHeader>"
        "</headerFooter>";
    struct Case {
        std::string name;
        Mode mode;
        std::string text;
        std::string picture;  // the file, in the folder
        bool every = false;
        std::string odd, first;             // the left header afterwards
        // The ids of the drawing's shapes, one per section with a picture: "LH" for the odd left
        // header, "LHFIRST" for its first-page text.
        std::vector<std::string> sections;  // the drawing's shapes afterwards
        bool reported = false;
    };
    const std::string F = "&\"Arial\"&12";
    // From the cases: &G goes right after the font code unless the text has one; appending to a
    // section with &G adds no second one but swaps the picture; Every Page stamps "First" with its
    // own &G and shape; an unusable picture is reported by file name, the text is stamped and the
    // old picture stays.
    const std::vector<Case> cases = {
        {"after the font code", Mode::ClearAndUse, "Logo", "logo.png", false, F + "&GLogo", "First", {"LH"}},
        {"where the text says", Mode::ClearAndUse, "A &G B", "logo.png", false, F + "A &G B", "First", {"LH"}},
        {"appended to a section with a picture",
         Mode::Append,
         "New",
         "logo.png",
         false,
         "&GOld" + F + "New",
         "First",
         {"LH"}},
        {"every page",
         Mode::Append,
         "New",
         "logo.png",
         true,
         "&GOld" + F + "New",
         "First" + F + "&GNew",
         {"LH", "LHFIRST"}},
        {"not a picture: the text only",
         Mode::ClearAndUse,
         "Logo",
         "notes.png",
         false,
         F + "Logo",
         "First",
         {"LH"},
         true},
        {"missing: the text only", Mode::ClearAndUse, "Logo", "gone.png", false, F + "Logo", "First", {"LH"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A workbook whose left header has a picture already (its drawing made by the engine).
        const std::string source = dir.file("source.xlsx");
        // Rebuilt for each case, since the cases share the folder and each must start from the
        // same source.
        qm::test::makeWorkbook(dir.file("plain.xlsx"), {{.name = "A", .header = "&Lstub"}});
        qm::test::replaceHeaderFooterElement(dir.file("plain.xlsx"), 1, withPicture);
        {
            auto book = qm::wb::Workbook::open(dir.file("plain.xlsx"));
            // The engine writes the existing picture and its drawing; its title "old" is what the
            // final check looks for.
            book->setHeaderFooterPicture(1, HfPart::LeftHeader, HfPage::Odd,
                                         qm::wb::HfImage{"old", qm::test::tinyPng(4, 4), true, 3, 3});
            book->saveAs(source);
        }
        xl::Application app;
        app.workbooks().Open(source);
        FakeJob job;
        job.slot(Slot::LeftHeader).text = c.text;
        job.slot(Slot::LeftHeader).picture = qm::job::SlotPicture{dir.file(c.picture), 100};
        job.every = c.every;
        RecordingReporter reporter;
        compose(c.mode, Slot::LeftHeader, &app.workbooks().item(1), job, reporter);
        ASSERT_EQ(reporter.reports.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_NE(reporter.reports[0].description.find(c.picture), std::string::npos);
        }
        app.workbooks().item(1).SaveAs(dir.file("out.xlsx"));
        auto saved = qm::wb::Workbook::open(dir.file("out.xlsx"));
        EXPECT_EQ(saved->headerFooter(1, HfPart::LeftHeader), c.odd);
        EXPECT_EQ(saved->headerFooter(1, HfPart::LeftHeader, HfPage::First), c.first);
        // at throws if the saved package has no such drawing, failing the case.
        const std::string vml = qm::test::readZip(dir.file("out.xlsx")).at("xl/drawings/vmlDrawing1.vml").data;
        std::vector<std::string> sections;
        // 13 is the length of <v:shape id=" and the id runs to the next quote, so <v:shape id="LH"
        // yields "LH".
        for (size_t at = vml.find("<v:shape id=\""); at != std::string::npos; at = vml.find("<v:shape id=\"", at + 1))
            sections.push_back(vml.substr(at + 13, vml.find('"', at + 13) - at - 13));
        EXPECT_EQ(sections, c.sections);
        // The old picture's title is gone exactly when the new one was used, that is, when nothing
        // was reported.
        const bool replaced = !c.reported;
        EXPECT_EQ(vml.find("o:title=\"old\"") == std::string::npos, replaced) << vml;
    }
}

// A format without pictures says so, naming the workbook, and gets its text.
TEST(Composers, PictureAskedOfABinaryWorkbookIsReported) {
    TempDir dir;
    std::ofstream(dir.file("logo.png"), std::ios::binary) << qm::test::tinyPng(16, 16);
    // A binary workbook from the test corpus; the ASSERT stops the test if it is not there.
    const std::filesystem::path xlsb = qm::test::corpusDir() / "legacy-more" / "sheetjs" / "1904__1904.xlsb";
    ASSERT_TRUE(std::filesystem::exists(xlsb)) << xlsb;
    xl::Application app;
    app.workbooks().Open(xlsb.string());
    FakeJob job;
    job.slot(Slot::LeftHeader).text = "Logo";
    job.slot(Slot::LeftHeader).picture = qm::job::SlotPicture{dir.file("logo.png"), 100};
    RecordingReporter reporter;
    compose(Mode::ClearAndUse, Slot::LeftHeader, &app.workbooks().item(1), job, reporter);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_NE(reporter.reports[0].description.find("not written into .xlsb workbooks"), std::string::npos)
        << reporter.reports[0].description;
    EXPECT_NE(reporter.reports[0].description.find("1904__1904.xlsb"), std::string::npos);
    // The text is stamped even though the picture was refused.
    EXPECT_EQ(app.workbooks().item(1).worksheets().item(1).pageSetup().get(HfPart::LeftHeader), "&\"Arial\"&12Logo");
}

// The engine names the sections as the job's table does: a picture asked for "LH" goes where the
// left header's composer stamps.
TEST(Composers, TheEngineNamesEachSlotsSectionAsTheJobDoes) {
    // For each slot in the job's table, the engine's odd-page section id and the property name of
    // the slot's part must equal the table's entries.
    for (const qm::job::SlotInfo& info : qm::job::kSlotTable) {
        EXPECT_EQ(qm::wb::pictureSectionId(slotPart(info.slot), HfPage::Odd), info.section);
        EXPECT_EQ(propertyName(slotPart(info.slot)), std::string(info.property));
    }
}
