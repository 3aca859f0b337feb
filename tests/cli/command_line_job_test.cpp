// The job on the command line, through the real command: the sections' texts, modes, fonts and
// sizes over a settings file or an empty job, --in-place over a folder tree, worksheets by
// name, the refusals, and the job shown and kept in the window's own settings format.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "support/shell_quote.h"
#include "fixtures/biff8_writer.h"
#include "fixtures/compound_writer.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiny_png.h"
#include "fixtures/xlsb_writer.h"
#include "fixtures/zip_reader.h"
#include "job/stored_job.h"
#include "settings/settings_stores.h"
#include "workbook/workbook.h"

using qm::job::Slot;
using qm::test::TempDir;
using qm::wb::HfPart;
namespace fs = std::filesystem;
namespace b8 = qm::test::biff8;

namespace {

// Exit status and the two captured streams of one run of the command; status stays -1 unless the
// shell exited normally.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Every path, argument and redirect target goes through this before being joined into the one
// string that std::system hands to the shell.
std::string quoted(const std::string& s) { return qm::test::shellQuoted(s); }

// Runs the command in `dir` with these arguments, standard input from `input` (a shell
// pipeline's output) when given.
Ran run(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
    // The command first changes into the temporary folder, so relative names such as "job.ini",
    // "out" and "tree/..." resolve there. A given input pipeline comes after that cd and before
    // the pipe, so a cd of its own runs in the same shell and moves the command too.
    std::string command = "cd " + quoted(dir.path().string()) + " && " + (input.empty() ? "" : input + " | ") +
                          quoted(std::string(QM_BIN_DIR) + "/quillmarch-batch");
    // Each argument is quoted on its own, so an empty value such as the one after --right-header
    // still reaches the command as an argument.
    for (const auto& a : args) command += " " + quoted(a);
    // std::system gives back only the wait status, so both streams go to files in the folder and
    // are read back after the command ends.
    command += " >" + quoted(dir.file("stdout.txt")) + " 2>" + quoted(dir.file("stderr.txt"));
    const int raw = std::system(command.c_str());
    Ran r;
    // The wait status is decoded with the POSIX macros; a command killed by a signal leaves status
    // at -1, which no expectation in these tests matches.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = qm::test::readFile(dir.file("stdout.txt"));
    r.err = qm::test::readFile(dir.file("stderr.txt"));
    // The capture files are removed so the next run starts without them and the folder holds only
    // what the test and the command wrote.
    fs::remove(dir.file("stdout.txt"));
    fs::remove(dir.file("stderr.txt"));
    return r;
}

// Opens the workbook anew on each call and returns one section's text; sheets are counted from 1.
std::string text(const std::string& path, int sheet, HfPart part) {
    return qm::wb::Workbook::open(path)->headerFooter(sheet, part);
}

// The font and size codes the command puts before each stamped text when the job names no other
// font or size: Arial at 12, as --show-settings also reports.
const std::string kStamp = "&\"Arial\"&12";
// The six sections in the order --show-settings lists them, matched index by index with the texts
// of the last check in the first test.
constexpr HfPart kParts[] = {HfPart::LeftHeader, HfPart::CenterHeader, HfPart::RightHeader,
                             HfPart::LeftFooter, HfPart::CenterFooter, HfPart::RightFooter};

// A legacy workbook of these worksheets (Latin-1 names), each with this header and footer.
void makeLegacyWorkbook(const std::string& path, const std::vector<std::string>& names, const std::string& header = "",
                        const std::string& footer = "") {
    // Every worksheet gets the same header and footer; with the defaults both are empty, so the
    // sheets start with no section text.
    std::vector<b8::SheetSpec> sheets;
    for (const std::string& name : names)
        sheets.push_back(
            {.name = name, .header = b8::latin1Text(header), .footer = b8::latin1Text(footer), .rows = 300});
    qm::test::writeFile(path, qm::test::version4File(b8::workbookStream(sheets), std::string(4096, 'o')));
}

// Every file under `folder` with its bytes.
std::map<std::string, std::string> filesUnder(const std::string& folder) {
    // Keyed by full path, so two snapshots compare as whole maps or as sets of names; folders are
    // skipped, and a file that appears or goes away changes the keys.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().string()] = qm::test::readFile(entry.path().string());
    return files;
}

}  // namespace

// Each option of a section alone, over a settings file (the command line wins field by field)
// and over an empty job (only the sections named are stamped); and all of them together.
TEST(CommandLineJob, SectionOptionsAloneAndOverTheSettingsFile) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    const std::string a = dir.file("a.xlsx"), out = dir.file("out/a.xlsx");
    // Text1 and Text5 hold the left header and center footer texts and Text8 the output folder.
    // Option9=False with Option10=True makes the center footer replace its text, as the first case
    // shows: the sheet's "Own" is gone from the expected "Conf".
    qm::test::writeFile(dir.file("job.ini"),
                        "[Quillmarch]\nText1=Job L\nText5=Conf\nOption9=False\nOption10=True\n"
                        "Center Footer Font Style=Courier New\nCenter Footer Font Size=9\nText8=out\n");
    // Over the settings file every section is stamped, so the right header gets kStamp alone; the
    // empty job needs --output because it has no Text8 to fall back on.
    const std::vector<std::string> settings = {"--settings", "job.ini"};
    const std::vector<std::string> empty = {"--no-settings", "--output", "out"};
    // The center footer's font and size from the file. A --font or --size option replaces only its
    // own half, so "CF=Verdana" gives "&\"Verdana\"&9" and "CF=14" gives "&\"Courier New\"&14".
    const std::string courier = "&\"Courier New\"&9";
    // Each case expects the left header, center footer and right header of sheet One after the
    // run, starting from a header "&LOld" and a footer "&COwn".
    struct Case {
        std::vector<std::string> base, args;
        std::string leftHeader, centerFooter, rightHeader;
    };
    // In the empty job any option naming a section makes that section stamped, with append, Arial
    // and 12 for whatever is not given: --font LH=Verdana alone turns "Old" into
    // "Old&\"Verdana\"&12", and --mode CF=replace alone leaves only the font codes. A value may
    // also follow its option after "=", as in "--mode=LH=replace".
    const std::vector<Case> cases = {
        {settings, {}, "Old" + kStamp + "Job L", courier + "Conf", kStamp},
        {settings, {"--center-footer", "Page &P of &N"}, "Old" + kStamp + "Job L", courier + "Page &P of &N", kStamp},
        {settings, {"--mode", "CF=append"}, "Old" + kStamp + "Job L", "Own" + courier + "Conf", kStamp},
        {settings, {"--font", "CF=Verdana"}, "Old" + kStamp + "Job L", "&\"Verdana\"&9Conf", kStamp},
        {settings, {"--size", "CF=14"}, "Old" + kStamp + "Job L", "&\"Courier New\"&14Conf", kStamp},
        {settings, {"--left-header", "-- Mine --"}, "Old" + kStamp + "-- Mine --", courier + "Conf", kStamp},
        {settings, {"--mode=LH=replace"}, kStamp + "Job L", courier + "Conf", kStamp},
        {settings, {"--right-header", ""}, "Old" + kStamp + "Job L", courier + "Conf", kStamp},
        {settings,
         {"--center-footer", "&F", "--mode", "CF=append", "--font", "CF=Verdana", "--size", "CF=14"},
         "Old" + kStamp + "Job L",
         "Own&\"Verdana\"&14&F",
         kStamp},
        {empty, {"--center-footer", "Page &P"}, "Old", "Own" + kStamp + "Page &P", ""},
        {empty, {"--mode", "CF=replace"}, "Old", kStamp, ""},
        {empty, {"--font", "LH=Verdana"}, "Old&\"Verdana\"&12", "Own", ""},
        {empty, {"--size", "RH=8"}, "Old", "Own", "&\"Arial\"&8"},
        {empty,
         {"--left-header", "x", "--mode", "LH=replace", "--font", "LH=Verdana", "--size", "LH=20"},
         "&\"Verdana\"&20x",
         "Own",
         ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.base;
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(a);
        // The whole command line goes into the trace, so a failing case can be told from the
        // others.
        std::string trace;
        for (const auto& arg : args) trace += arg + " ";
        SCOPED_TRACE(trace);
        // The source is written afresh for each case; every run writes out/a.xlsx again, so
        // results never build on a previous case.
        qm::test::makeWorkbook(a, {{.name = "One", .header = "&LOld", .footer = "&COwn"}});
        const Ran r = run(dir, args);
        // A failed run stops this test here with the command's stderr shown, since the workbook
        // checks below could only fail after it.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(text(out, 1, HfPart::LeftHeader), c.leftHeader);
        EXPECT_EQ(text(out, 1, HfPart::CenterFooter), c.centerFooter);
        EXPECT_EQ(text(out, 1, HfPart::RightHeader), c.rightHeader);
    }

    // Each section's text option reaches its own section.
    qm::test::makeWorkbook(a, {{.name = "One"}});
    // A sheet with no header or footer, so each section's expected text is kStamp and its own two
    // letters, for example "lh" in the left header.
    const Ran r =
        run(dir, {"--no-settings", "--output", "out", "--left-header", "lh", "--center-header", "ch", "--right-header",
                  "rh", "--left-footer", "lf", "--center-footer", "cf", "--right-footer", "rf", a});
    ASSERT_EQ(r.status, 0) << r.err;
    const char* const texts[] = {"lh", "ch", "rh", "lf", "cf", "rf"};
    // Sections are matched by index: kParts[0] is the left header and texts[0] is "lh".
    for (std::size_t i = 0; i < std::size(kParts); ++i) EXPECT_EQ(text(out, 1, kParts[i]), kStamp + texts[i]);
}

// With --no-settings, the sections not named stay as they are, byte for byte: the worksheet XML
// differs only in the footer that holds the section named, whose other sections keep their text,
// and every other part of the package is as it was. A legacy workbook keeps them too.
TEST(CommandLineJob, AnEmptyJobLeavesTheSectionsItDoesNotNameAsTheyAre) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    const std::string a = dir.file("a.xlsx"), b = dir.file("b.xls");
    // The left header carries a font code of its own and the center header a date code, so the
    // checks below see whether untouched sections keep such codes exactly.
    const std::string header = "&L&\"Times New Roman,Bold\"HL&CHC &D&RHR", footer = "&LFL &P&CFC&R&8FR";
    qm::test::makeWorkbook(
        a, {{.name = "One", .header = header, .footer = footer}, {.name = "Two", .header = header, .footer = footer}});
    makeLegacyWorkbook(b, {"One", "Two"}, header, footer);

    // One run over both formats; replace mode with "&P" makes the center footer's new text exactly
    // kStamp + "&P".
    const Ran r = run(dir, {"--no-settings", "--output", "out", "--center-footer", "&P", "--mode", "CF=replace", a, b});
    ASSERT_EQ(r.status, 0) << r.err;

    // readZip gives each package entry by name; the entry count and every name must survive the
    // run.
    const auto before = qm::test::readZip(a), after = qm::test::readZip(dir.file("out/a.xlsx"));
    ASSERT_EQ(before.size(), after.size());
    // Cuts from "<oddFooter>" up to, but not including, "</oddFooter>", so two worksheet parts
    // compare equal when they differ only inside that element; a part lacking either tag becomes a
    // fixed marker.
    const auto withoutOddFooter = [](std::string xml) {
        const auto from = xml.find("<oddFooter>"), to = xml.find("</oddFooter>");
        if (from == std::string::npos || to == std::string::npos) return std::string("(no odd footer)");
        return xml.erase(from, to - from);
    };
    for (const auto& [name, entry] : before) {
        SCOPED_TRACE(name);
        ASSERT_EQ(after.count(name), 1u);
        // Both worksheet parts must have changed, since their footer was rewritten, and must be
        // equal once the footer text is cut; every other entry must be identical byte for byte.
        if (name.starts_with("xl/worksheets/sheet")) {
            EXPECT_NE(after.at(name).data, entry.data);
            EXPECT_EQ(withoutOddFooter(after.at(name).data), withoutOddFooter(entry.data));
        } else {
            EXPECT_EQ(after.at(name).data, entry.data);
        }
    }
    // Both outputs are read back through the workbook library, so the legacy file, which has no
    // package to compare, is checked section by section.
    for (const std::string& out : {dir.file("out/a.xlsx"), dir.file("out/b.xls")}) {
        SCOPED_TRACE(out);
        for (int sheet = 1; sheet <= 2; ++sheet) {
            EXPECT_EQ(text(out, sheet, HfPart::LeftHeader), "&\"Times New Roman,Bold\"HL");
            EXPECT_EQ(text(out, sheet, HfPart::CenterHeader), "HC &D");
            EXPECT_EQ(text(out, sheet, HfPart::RightHeader), "HR");
            EXPECT_EQ(text(out, sheet, HfPart::LeftFooter), "FL &P");
            // Only this section was named; the right footer's own size code "&8" stays in front of
            // its text.
            EXPECT_EQ(text(out, sheet, HfPart::CenterFooter), kStamp + "&P");
            EXPECT_EQ(text(out, sheet, HfPart::RightFooter), "&8FR");
        }
    }
}

// --in-place over a tree of three folders, named through `find -print0` and a relative name:
// each workbook is saved over itself and nothing else appears; one an editor has open is
// reported and left as it is unless --ignore-locks.
TEST(CommandLineJob, InPlaceOverAFolderTreeFromAFindList) {
    TempDir dir;
    // A folder name with a space and one with non-ASCII bytes, so names must pass whole through
    // the NUL-separated list.
    fs::create_directories(dir.file("tree/2024/q 1"));
    fs::create_directories(dir.file("tree/\xc3\xa4rger"));
    // "-b.xlsx" begins with a dash and is still expected to be stamped once, like the other names
    // find lists.
    const std::vector<std::string> books = {"tree/top.xlsx", "tree/2024/q 1/a.xlsx", "tree/2024/q 1/-b.xlsx",
                                            "tree/\xc3\xa4rger/c.xls", "tree/2024/locked.xlsx"};
    for (const std::string& book : books) {
        if (book.ends_with(".xls"))
            makeLegacyWorkbook(dir.file(book), {"One"}, "", "&LOwn");
        else
            qm::test::makeWorkbook(dir.file(book), {{.name = "One", .footer = "&LOwn"}});
    }
    // The lock file beside locked.xlsx is what makes the command refuse that workbook.
    qm::test::writeFile(dir.file("tree/2024/.~lock.locked.xlsx#"), "1,Ann,host,01.12.2026 10:00,file:///x;");
    // Snapshot of every file and its bytes before the run; its names are compared with the tree's
    // after it.
    const auto unchanged = filesUnder(dir.file("tree"));
    const std::string lockedBefore = qm::test::readFile(dir.file("tree/2024/locked.xlsx"));

    // The input's cd runs in the same shell before the pipe, so the command too works inside tree:
    // "top.xlsx" names tree/top.xlsx and the reports carry find's "./" names. "-" makes
    // --files-from read standard input, and -0 splits that list at the NUL bytes -print0 writes.
    const Ran r = run(
        dir, {"--no-settings", "--files-from", "-", "-0", "--in-place", "--left-footer", " CONFIDENTIAL", "top.xlsx"},
        "cd tree && find . -type f \\( -name '*.xlsx' -o -name '*.xls' \\) -print0");
    EXPECT_EQ(r.status, 1);
    // find lists five workbooks and top.xlsx is named once more, making six; only the locked one
    // is not saved, and its refusal is the one report.
    EXPECT_EQ(r.out, "Saved 5 of 6 workbooks; 1 report made.\n");
    EXPECT_NE(r.err.find("./2024/locked.xlsx\" is open in another program"), std::string::npos) << r.err;

    for (const std::string& book : books) {
        SCOPED_TRACE(book);
        const std::string path = dir.file(book);
        // top.xlsx is listed twice, by find and by name: stamped twice, in place both times.
        const std::string once = "Own" + kStamp + " CONFIDENTIAL";
        // The locked workbook keeps its "Own"; top.xlsx, stamped in place twice, carries the stamp
        // twice; every other workbook carries it once.
        const std::string expected = book == "tree/2024/locked.xlsx" ? "Own"
                                     : book == "tree/top.xlsx"       ? once + kStamp + " CONFIDENTIAL"
                                                                     : once;
        EXPECT_EQ(text(path, 1, HfPart::LeftFooter), expected);
    }
    // The refused workbook's bytes are exactly as before the run.
    EXPECT_EQ(qm::test::readFile(dir.file("tree/2024/locked.xlsx")), lockedBefore);
    // Only names are compared, since the stamped files change; equal sets mean no file was added
    // or removed anywhere in the tree.
    std::set<std::string> names, namesBefore;
    for (const auto& [name, bytes] : filesUnder(dir.file("tree"))) names.insert(name);
    for (const auto& [name, bytes] : unchanged) namesBefore.insert(name);
    EXPECT_EQ(names, namesBefore);

    // The locked workbook is named by a path relative to dir and the JSON report is asked for;
    // with --ignore-locks it is saved over itself, and the report echoes the path as given for
    // both file and output.
    const Ran ignored = run(dir, {"--no-settings", "--in-place", "--ignore-locks", "--left-footer", "x", "--report",
                                  "json", "tree/2024/locked.xlsx"});
    EXPECT_EQ(ignored.status, 0) << ignored.err;
    EXPECT_EQ(ignored.out,
              "{\"file\": \"tree/2024/locked.xlsx\", \"output\": \"tree/2024/locked.xlsx\", \"outcome\": \"saved\", "
              "\"reports\": []}\n");
    // The earlier run left this workbook at "Own", so exactly one stamp follows.
    EXPECT_EQ(text(dir.file("tree/2024/locked.xlsx"), 1, HfPart::LeftFooter), "Own" + kStamp + "x");
}

// Worksheets chosen by their exact name, non-ASCII ones too, in each format; with
// --sheets, the positions and the names together, each worksheet stamped once. A workbook with
// none of the names (and no position chosen) is reported, naming them, and not saved.
TEST(CommandLineJob, WorksheetsByName) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    // Two non-ASCII worksheet names, given to the command in UTF-8.
    const std::string uber = "\u00dcbersicht", japan = "\u65e5\u672c\u8a9e";
    const std::string a = dir.file("a.xlsx"), b = dir.file("b.xls"), bin = dir.file("c.xlsb");
    const std::string none = dir.file("none.xlsx");
    qm::test::makeWorkbook(a, {{.name = "Summary"}, {.name = uber}, {.name = japan}, {.name = "Data"}});
    // The legacy file keeps this name in one byte per character, yet it must match the UTF-8 name
    // from the command line, as the first case's expectation for b.xls shows.
    makeLegacyWorkbook(b, {"One", std::string(1, '\xdc') + "bersicht"});  // Latin-1 in the file
    // The same worksheets in a binary workbook, their names kept in UTF-16.
    qm::test::xlsb::makeXlsb(
        bin, {{"One", "worksheet", qm::test::xlsb::sheetPart("")}, {uber, "worksheet", qm::test::xlsb::sheetPart("")}});
    // none.xlsx has none of the names any case asks for, so it is saved only when a chosen
    // position exists in it.
    qm::test::makeWorkbook(none, {{.name = "One"}, {.name = "Two"}});
    const std::string x = kStamp + "x";
    const std::string both = "\"" + uber + "\" or \"" + japan + "\"";
    // Per case: the center headers of the four sheets of a.xlsx, one shared expectation for the
    // two-sheet b.xls and c.xlsb, whether none.xlsx is saved, and how the reports list the names.
    struct Case {
        std::vector<std::string> choice;
        std::vector<std::string> a;                 // the center header of each worksheet of a.xlsx
        std::optional<std::vector<std::string>> b;  // of b.xls and c.xlsb; nothing when not saved
        bool noneSaved;
        std::string names;  // as the report on a workbook not saved names them
    };
    // Names match exactly, so "data" misses "Data" and b.xls and c.xlsb, holding neither name, are
    // not saved. With --sheets 1 and the name "Summary", sheet 1 is chosen twice yet stamped once.
    // In the last case position 4 exists only in a.xlsx, so the reports name just the one
    // worksheet name.
    const std::vector<Case> cases = {
        {{"--sheet-name", uber, "--sheet-name", japan}, {"", x, x, ""}, {{"", x}}, false, both},
        {{"--sheet-name", "Summary", "--sheet-name", "data"},
         {x, "", "", ""},
         std::nullopt,
         false,
         "\"Summary\" or \"data\""},
        {{"--sheets", "1", "--sheet-name", "Summary", "--sheet-name", uber}, {x, x, "", ""}, {{x, x}}, true, ""},
        {{"--sheet-name", japan, "--sheets", "4"}, {"", "", x, x}, std::nullopt, false, "\"" + japan + "\""},
    };
    for (const Case& c : cases) {
        // choice[1] is the first name or position given, which differs in every case.
        SCOPED_TRACE(c.choice[1]);
        std::vector<std::string> args = {"--no-settings", "--output", "out", "--center-header", "x"};
        args.insert(args.end(), c.choice.begin(), c.choice.end());
        args.insert(args.end(), {a, b, bin, none});
        // Outputs from the previous case are removed so fs::exists reflects this run alone.
        for (const char* name : {"out/a.xlsx", "out/b.xls", "out/c.xlsb", "out/none.xlsx"}) fs::remove(dir.file(name));
        const Ran r = run(dir, args);
        // Status 0 is expected only when all four workbooks are saved, which happens only in the
        // third case.
        EXPECT_EQ(r.status, c.b && c.noneSaved ? 0 : 1) << r.err;
        for (int sheet = 1; sheet <= 4; ++sheet)
            EXPECT_EQ(text(dir.file("out/a.xlsx"), sheet, HfPart::CenterHeader), c.a[sheet - 1]) << sheet;
        for (const char* name : {"out/b.xls", "out/c.xlsb"}) {
            EXPECT_EQ(fs::exists(dir.file(name)), c.b.has_value()) << name;
            for (int sheet = 1; c.b && sheet <= 2; ++sheet)
                EXPECT_EQ(text(dir.file(name), sheet, HfPart::CenterHeader), (*c.b)[sheet - 1]) << name << sheet;
        }
        EXPECT_EQ(fs::exists(dir.file("out/none.xlsx")), c.noneSaved);
        // For each workbook that can be refused, the report must appear exactly when it was not
        // saved; it names the source path twice and the names as the case lists them.
        for (const auto& [path, saved] :
             {std::pair{b, c.b.has_value()}, std::pair{bin, c.b.has_value()}, std::pair{none, c.noneSaved}}) {
            const std::string report = "quillmarch-batch: " + path + ": \"" + path + "\" has no worksheet named " +
                                       c.names + ", so it is not saved.\n";
            EXPECT_EQ(r.err.find(report) != std::string::npos, !saved) << r.err;
        }
    }

    // A dry run says the same of the workbook without the names.
    const Ran dry = run(dir, {"--dry-run", "--no-settings", "--output", "out", "--center-header", "x", "--sheet-name",
                              "Nowhere", "--sheet-name", "Else", "--sheet-name", "Also", none});
    // Three names are joined with commas and a final "or".
    EXPECT_EQ(dry.status, 1);
    EXPECT_NE(dry.err.find("has no worksheet named \"Nowhere\", \"Else\" or \"Also\", so it is not saved."),
              std::string::npos)
        << dry.err;
}

// A wrong value of the new options stops the command with exit status 2 and a sentence naming
// the option, before any workbook is touched.
TEST(CommandLineJob, RefusalsNameTheOptionAndTouchNothing) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    const std::string a = dir.file("a.xlsx");
    qm::test::makeWorkbook(a, {{.name = "One", .footer = "&COwn"}});
    // A settings file with an output folder, so a run would go ahead if the option under test were
    // accepted.
    qm::test::writeFile(dir.file("job.ini"), "[Quillmarch]\nText8=out\n");
    const std::string before = qm::test::readFile(a);
    // One sentence for every size that is not a whole number from 1 to 409: 0, 410 and 1000 fall
    // outside, while "9x", "9&R", "" and "-9" are not plain whole numbers.
    const std::string size = "The option \"--size\" takes a whole number from 1 to 409 after the section";
    struct Case {
        std::vector<std::string> args;
        std::string sentence;  // the start of the line on standard error, after "quillmarch-batch: "
    };
    // Section names are matched as written: "cf=append" is refused like "XX=append".
    const std::vector<Case> cases = {
        {{"--mode", "XX=append"}, "The option \"--mode\" takes SECTION=append or SECTION=replace, with SECTION one"},
        {{"--mode", "CF"}, "The option \"--mode\" takes SECTION=append or SECTION=replace"},
        {{"--mode", "CF=merge"}, "The option \"--mode\" takes append or replace after the section, not \"CF=merge\"."},
        {{"--mode", "cf=append"}, "The option \"--mode\" takes SECTION=append"},
        {{"--font", "LX=Arial"}, "The option \"--font\" takes SECTION=NAME, with SECTION one of LH, CH, RH, LF, CF"},
        {{"--font", "CF="}, "The option \"--font\" needs a font's name after the section"},
        {{"--size", "RR=9"}, "The option \"--size\" takes SECTION=N"},
        {{"--size", "CF=0"}, size},
        {{"--size", "CF=410"}, size},
        {{"--size", "CF=9x"}, size},
        {{"--size", "CF=9&R"}, size},
        {{"--size", "CF=1000"}, size},
        {{"--size", "CF="}, size},
        {{"--size", "CF=-9"}, size},
        {{a, "--center-footer"}, "The option \"--center-footer\" needs a value."},
        {{a, "--mode"}, "The option \"--mode\" needs a value."},
        {{a, "--sheet-name"}, "The option \"--sheet-name\" needs a value."},
        {{"--sheet-name", ""}, "The option \"--sheet-name\" needs a worksheet's name"},
        {{"--in-place", "--output", "out"}, "The option \"--in-place\" saves each workbook over itself"},
        {{"--no-settings", "--in-place"}, "The option \"--no-settings\" starts from an empty job, so it does not go"},
        {{"--save-settings", "kept.ini", "--dry-run"}, "The option \"--save-settings\" writes a file"},
        {{"--list", "--in-place"}, "The option \"--list\" only reads workbooks"},
        {{"--list", "--sheet-name", "One"}, "The option \"--list\" only reads workbooks"},
        {{"--list", "--center-footer", "x"}, "The option \"--list\" only reads workbooks"},
        {{"--center-foter", "x"}, "Unknown option \"--center-foter\"."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--settings", "job.ini"};
        // The --list cases leave out --settings, so the refusal can only come from the option
        // given beside --list.
        if (c.args.front() == "--list") args.clear();
        args.insert(args.end(), c.args.begin(), c.args.end());
        // An option that needs a value must be the last argument to be missing it, so the workbook
        // is not appended after those three.
        if (c.args.back() != "--center-footer" && c.args.back() != "--mode" && c.args.back() != "--sheet-name")
            args.push_back(a);
        SCOPED_TRACE(c.sentence);
        const Ran r = run(dir, args);
        EXPECT_EQ(r.status, 2);
        // Only the start of the line is fixed; some sentences go on past what is matched.
        EXPECT_TRUE(r.err.starts_with("quillmarch-batch: " + c.sentence)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // An empty job has no output folder to fall back on; nothing is run.
    const Ran noOutput = run(dir, {"--no-settings", "--center-footer", "x", a});
    // No settings, no --output and no --in-place: exit status 2 and the one sentence.
    EXPECT_EQ(noOutput.status, 2);
    EXPECT_EQ(noOutput.err,
              "quillmarch-batch: The job of \"--no-settings\" has no output folder: give \"--output DIR\", or "
              "\"--in-place\" to save each workbook over itself.\n");
    // After every refusal above, the source is unchanged, out is still empty, and "--save-settings
    // kept.ini" with --dry-run wrote no file.
    EXPECT_EQ(qm::test::readFile(a), before);
    EXPECT_TRUE(fs::is_empty(dir.file("out")));
    EXPECT_FALSE(fs::exists(dir.file("kept.ini")));
}

// --show-settings prints the job in effect, the command line's values over the file's, and
// touches no workbook.
TEST(CommandLineJob, ShowSettingsPrintsTheJobInEffectAndRunsNothing) {
    TempDir dir;
    const std::string a = dir.file("a.xlsx");
    qm::test::makeWorkbook(a, {{.name = "One"}});
    const std::string before = qm::test::readFile(a);
    qm::test::writeFile(dir.file("logo.png"), qm::test::tinyPng(4, 4));
    // Option3=False with Option4=True shows up as "replace" for the center header; the picture's
    // scale, 50, comes from the file while its name comes from the command line.
    qm::test::writeFile(dir.file("job.ini"),
                        "[Quillmarch]\nText1=Job L\nOption3=False\nOption4=True\nText5=cf\nText8=out\n"
                        "Center Header Font Size=9\nLeft Header Picture Scale=50\n");

    // The left footer's quotes come back escaped as \" in the output, and "Courier New" replaces
    // only the left footer's font.
    Ran r =
        run(dir, {"--settings", "job.ini", "--left-footer", "Page \"&P\"", "--font", "LF=Courier New", "--picture",
                  "LH=logo.png", "--sheets", "1 3", "--sheet-name", "Summary", "--every-page", "--show-settings", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "settings: \"job.ini\"\n"
              "LH left header: append \"Job L\", font \"Arial\", size 12\n"
              "CH center header: replace \"\", font \"Arial\", size 9\n"
              "RH right header: append \"\", font \"Arial\", size 12\n"
              "LF left footer: append \"Page \\\"&P\\\"\", font \"Courier New\", size 12\n"
              "CF center footer: append \"cf\", font \"Arial\", size 12\n"
              "RF right footer: append \"\", font \"Arial\", size 12\n"
              "LH picture: \"logo.png\", 50%\n"
              "sheets: positions \"1 3\"; named \"Summary\"\n"
              "output: \"out\"\n"
              "every page: yes\n");

    // No workbook is named, and the run still ends with 0: --show-settings alone needs none.
    r = run(dir,
            {"--no-settings", "--in-place", "--center-footer", "&P", "--sheet-name", "Summary", "--show-settings"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With --no-settings every section no option names shows "not stamped", and the output line
    // follows --in-place.
    EXPECT_EQ(r.out,
              "settings: none\n"
              "LH left header: not stamped\n"
              "CH center header: not stamped\n"
              "RH right header: not stamped\n"
              "LF left footer: not stamped\n"
              "CF center footer: append \"&P\", font \"Arial\", size 12\n"
              "RF right footer: not stamped\n"
              "sheets: named \"Summary\"\n"
              "output: each workbook over itself\n"
              "every page: no\n");
    // Neither run touched a.xlsx, and the first did not create the output folder "out" its job
    // names.
    EXPECT_EQ(qm::test::readFile(a), before);
    EXPECT_FALSE(fs::exists(dir.file("out")));
}

// --save-settings keeps the job in effect in the window's format: the window's own store reads
// the same job back, a later run over that file shows the same job, and a file that is there
// keeps its other sections and keys.
TEST(CommandLineJob, SavedSettingsAreTheJobTheWindowReadsBack) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    qm::test::writeFile(dir.file("logo.png"), qm::test::tinyPng(4, 4));
    // The file's output folder is absolute, and that same path must come back from the kept file.
    qm::test::writeFile(dir.file("job.ini"),
                        "[Quillmarch]\nText2=from the file\nOption3=False\nOption4=True\nText6=rf\n"
                        "Right Footer Font Style=Georgia\nText8=" +
                            dir.file("out") + "\n");
    {
        // The window's store writes two keys and is destroyed at the end of this block, before the
        // file is read and extended below.
        qm::app::IniSettingsStore window(dir.file("kept.ini"));
        window.write("Last Export Folder", "/somewhere");
        window.write("Text1", "the window's old text");
    }
    // A second section the command does not own, which must survive the save.
    qm::test::writeFile(dir.file("kept.ini"), qm::test::readFile(dir.file("kept.ini")) + "\n[Other]\nkey=value\n");
    // A semicolon, quotes, a comma, a backslash, non-ASCII bytes and a page code in one text,
    // which must come back from the store unchanged.
    const std::string confidential = "@Confidential; \"internal\", \xc3\xbc\\ &P";
    const std::vector<std::string> job = {
        "--settings",         "job.ini", "--left-header", confidential,      "--mode", "LH=replace", "--font",
        "LH=Times New Roman", "--size",  "LH=9",          "--center-footer", " &D ",   "--picture",  "CF=logo.png",
        "--sheets",           "1 3",     "--every-page"};
    std::vector<std::string> args = job;
    args.insert(args.end(), {"--save-settings", "kept.ini"});
    // Only --save-settings and no workbook: the job is written and nothing is printed.
    const Ran saved = run(dir, args);
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.out, "");

    // The job is read back through the window's own store, not through the command.
    qm::app::IniSettingsStore window(dir.file("kept.ini"));
    EXPECT_EQ(window.read("Last Export Folder", ""), "/somewhere");
    qm::job::StoredJob read(window, {}, "/desktop/");
    ASSERT_TRUE(read.readAll().ok());
    struct SlotValues {
        Slot slot;
        bool append;
        std::string text, font, size;
    };
    // The left header comes from the command line in replace mode; the center header and the right
    // footer's font come from the file; the center footer's text keeps its spaces; everything else
    // is append with Arial 12.
    const std::vector<SlotValues> slots = {
        {Slot::LeftHeader, false, confidential, "Times New Roman", "9"},
        {Slot::CenterHeader, false, "from the file", "Arial", "12"},
        {Slot::RightHeader, true, "", "Arial", "12"},
        {Slot::LeftFooter, true, "", "Arial", "12"},
        {Slot::CenterFooter, true, " &D ", "Arial", "12"},
        {Slot::RightFooter, true, "rf", "Georgia", "12"},
    };
    for (const SlotValues& s : slots) {
        SCOPED_TRACE(qm::job::slotInfo(s.slot).words);
        EXPECT_EQ(read.appendOption(s.slot), s.append);
        EXPECT_EQ(read.text(s.slot), s.text);
        EXPECT_EQ(read.fontName(s.slot), s.font);
        EXPECT_EQ(read.fontSize(s.slot), s.size);
        // Only the center footer has a picture, kept under the name as given and at 100 since no
        // scale was given.
        EXPECT_EQ(read.picture(s.slot),
                  s.slot == Slot::CenterFooter ? std::optional<qm::job::SlotPicture>({"logo.png", 100}) : std::nullopt);
    }
    EXPECT_TRUE(read.everyPage());
    EXPECT_EQ(read.sheetList(), "1 3");
    EXPECT_EQ(read.outputFolder(), dir.file("out"));
    const std::string file = qm::test::readFile(dir.file("kept.ini"));
    // The [Other] section is kept whole, while the window's earlier Text1 was replaced by the
    // job's left header.
    EXPECT_NE(file.find("\n[Other]\nkey=value\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("the window's old text"), std::string::npos) << file;

    // The same job, shown from the kept file and from the options it was made of.
    args = job;
    // The same options, now only shown, give the reference the kept file must match.
    args.push_back("--show-settings");
    const Ran fromOptions = run(dir, args);
    // The kept file, given with the same sheet list, must show the job the options made.
    const Ran fromFile = run(dir, {"--settings", "kept.ini", "--sheets", "1 3", "--show-settings"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    // Output from the first newline on, because the first line names the settings file, which
    // differs between the two runs.
    const auto afterFirstLine = [](const std::string& s) { return s.substr(s.find('\n')); };
    EXPECT_EQ(afterFirstLine(fromFile.out), afterFirstLine(fromOptions.out));

    // Kept and run at once: the job is kept, then the workbooks are stamped.
    const std::string a = dir.file("a.xlsx");
    qm::test::makeWorkbook(a, {{.name = "One"}});
    // Saving and stamping in one run: both the workbook and the file are written, and the output
    // folder is kept as given, "out", not made absolute.
    const Ran both =
        run(dir, {"--no-settings", "--output", "out", "--right-footer", "rf", "--save-settings", "empty.ini", a});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(text(dir.file("out/a.xlsx"), 1, HfPart::RightFooter), kStamp + "rf");
    qm::app::IniSettingsStore empty(dir.file("empty.ini"));
    EXPECT_EQ(empty.read("Text6", ""), "rf");
    EXPECT_EQ(empty.read("Text8", ""), "out");
}
