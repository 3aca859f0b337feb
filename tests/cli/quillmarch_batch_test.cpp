/*
 * Runs the built quillmarch-batch command through the shell against workbooks, settings files,
 * lock files and password files made in a temporary folder, then checks its exit status, the
 * summary on standard output, the report lines on standard error and the header and footer texts
 * read back from what it saved. The helpers build the shell command, capture both streams into
 * files, and phrase expected reports in the command's "quillmarch-batch: FILE: sentence" form,
 * using the library's own exception message where a workbook cannot be opened. The tests expect
 * status 0 when every workbook is saved, 1 when any report is made, and 2 when arguments or
 * settings are refused before any workbook is stamped; --help also ends with 0.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/shell_quote.h"
#include "fixtures/biff8_writer.h"
#include "fixtures/compound_writer.h"
#include "fixtures/fixtures.h"
#include "fixtures/protected_writer.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiny_png.h"
#include "fixtures/zip_reader.h"
#include "workbook/workbook.h"

using qm::test::TempDir;
using qm::wb::HfPart;
namespace fs = std::filesystem;

namespace {

// Exit status and captured streams of one run; status stays -1 unless the shell exited normally.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& s) { return qm::test::shellQuoted(s); }

// Runs the command with these arguments (and environment settings, "NAME=value").
Result run(const TempDir& dir, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // The command runs through env so the given NAME=value settings reach it; no cd is done, so
    // the tests pass absolute paths.
    std::string command = "env";
    for (const auto& e : env) command += " " + quoted(e);
    command += " " + quoted(std::string(QM_BIN_DIR) + "/quillmarch-batch");
    for (const auto& a : args) command += " " + quoted(a);
    // Both streams go to files in the folder and are read back; the files stay and are overwritten
    // by the next run.
    command += " >" + quoted(dir.file("stdout.txt")) + " 2>" + quoted(dir.file("stderr.txt"));
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = qm::test::readFile(dir.file("stdout.txt"));
    r.err = qm::test::readFile(dir.file("stderr.txt"));
    return r;
}

// Returns the library's own message for a workbook it cannot open, so expected report lines follow
// the library's wording; a workbook that opens gives "(opened)", and the expected line built from
// it would then not match.
std::string engineSentence(const std::string& path) {
    try {
        qm::wb::Workbook::open(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(opened)";
}

// A report's line on stderr.
std::string reportLine(const std::string& file, const std::string& sentence) {
    // The form of each report on stderr: program name, the file as given, then the sentence, one
    // line each.
    return "quillmarch-batch: " + file + ": " + sentence + "\n";
}

// Opens the workbook anew on each call; sheets are counted from 1.
std::string text(const std::string& path, int sheet, HfPart part) {
    return qm::wb::Workbook::open(path)->headerFooter(sheet, part);
}

// The font and size codes stamped in front of each text when no other font or size is set.
const std::string kStamp = "&\"Arial\"&12";

}  // namespace

TEST(QuillmarchBatch, StampsTheGoodWorkbooksAndReportsTheOthers) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    const std::string a = dir.file("a.xlsx"), b = dir.file("b.xlsx");
    const std::string missing = dir.file("missing.xlsx"), notes = dir.file("notes.xlsx");
    qm::test::makeWorkbook(a, {{.name = "One", .header = "&LOld&CMid"}, {.name = "Two"}, {.name = "Three"}});
    qm::test::makeThreeSheets(b);
    qm::test::writeFile(notes, "not a workbook");
    // Option1=False with Option2=True makes the left header replace its text, so sheet 1's "Old"
    // is gone below. Text5's "&D" goes to the center footer in Courier New at 9, and Text8 ends in
    // a slash.
    qm::test::writeFile(dir.file("job.ini"),
                        "[Quillmarch]\n"
                        "Text1=Page &P\n"
                        "Option1=False\n"
                        "Option2=True\n"
                        "Text5=&D\n"
                        "Center Footer Font Style=Courier New\n"
                        "Center Footer Font Size=9\n"
                        "Text8=" +
                            dir.file("out") + "/\n");

    // Two good workbooks around one that does not exist and one that is not a workbook.
    const Result r = run(dir, {"--settings", dir.file("job.ini"), a, missing, notes, b});

    // One line for each workbook that cannot be opened: what would follow for it (nothing to
    // stamp, nothing to save) is folded into that cause.
    EXPECT_EQ(r.status, 1);
    // Four workbooks were listed and two saved; the two reports are the two lines expected on
    // stderr.
    EXPECT_EQ(r.out, "Saved 2 of 4 workbooks; 2 reports made.\n");
    EXPECT_EQ(r.err, reportLine(missing, engineSentence(missing)) + reportLine(notes, engineSentence(notes)));

    // All three sheets of both outputs: every section is stamped, even one with no text, so the
    // right footer holds kStamp alone.
    for (const auto& name : {"a.xlsx", "b.xlsx"}) {
        const std::string out = dir.file(std::string("out/") + name);
        for (int sheet = 1; sheet <= 3; ++sheet) {
            SCOPED_TRACE(out + " sheet " + std::to_string(sheet));
            EXPECT_EQ(text(out, sheet, HfPart::LeftHeader), kStamp + "Page &P");
            EXPECT_EQ(text(out, sheet, HfPart::CenterFooter), "&\"Courier New\"&9&D");
            EXPECT_EQ(text(out, sheet, HfPart::RightFooter), kStamp);
        }
    }
    // The job has no center header text, so "Mid" keeps its place and only the font codes follow
    // it.
    EXPECT_EQ(text(dir.file("out/a.xlsx"), 1, HfPart::CenterHeader), "Mid" + kStamp);
    EXPECT_EQ(text(a, 1, HfPart::LeftHeader), "Old");  // the source is left as it was
    EXPECT_FALSE(fs::exists(dir.file("out/missing.xlsx")));
    EXPECT_FALSE(fs::exists(dir.file("out/notes.xlsx")));
}

// A workbook an editor has open (its lock file is beside it) is reported and not saved, in place
// or elsewhere, unless --ignore-locks is given; the dry run says the same.
TEST(QuillmarchBatch, AWorkbookOpenInAnEditorIsNotSavedUnlessLocksAreIgnored) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    const std::string lo = dir.file("lo.xlsx"), xl = dir.file("xl.xls"), free = dir.file("free.xlsx");
    qm::test::makeThreeSheets(lo);
    qm::test::makeThreeSheets(free);
    namespace b8 = qm::test::biff8;
    qm::test::writeFile(
        xl, qm::test::version4File(b8::workbookStream({{.name = "One", .rows = 300}}), std::string(4096, 'o')));
    // One lock file of each kind, beside the workbook it names; lo.xlsx and xl.xls are refused,
    // free.xlsx is not.
    qm::test::writeFile(dir.file(".~lock.lo.xlsx#"), "1,Ann,host,01.12.2026 10:00,file:///lo.xlsx;");
    qm::test::writeFile(dir.file("~$xl.xls"), std::string(165, '\0'));
    qm::test::writeFile(dir.file("job.ini"), "[Quillmarch]\nText2=x\nText8=" + dir.file("out") + "\n");
    const std::string loBefore = qm::test::readFile(lo);
    // Builds the exact refusal sentence from a workbook and the name of its lock file in dir.
    const auto refusal = [&](const std::string& workbook, const std::string& lock) {
        return reportLine(workbook, "The workbook \"" + workbook + "\" is open in another program (its lock file \"" +
                                        dir.file(lock) +
                                        "\" is beside it), so it is not saved. Close it there, or give "
                                        "--ignore-locks to save it all the same.");
    };

    // Once to another folder and once to the sources' own folder, where saving would replace the
    // source: both are refused alike.
    for (const std::string& output : {dir.file("out"), dir.path().string()}) {
        SCOPED_TRACE(output);
        const Result r = run(dir, {"--settings", dir.file("job.ini"), "--output", output, lo, free, xl});
        EXPECT_EQ(r.status, 1);
        // Three workbooks, one saved, and one report for each of the two locked ones.
        EXPECT_EQ(r.out, "Saved 1 of 3 workbooks; 2 reports made.\n");
        EXPECT_EQ(r.err, refusal(lo, ".~lock.lo.xlsx#") + refusal(xl, "~$xl.xls"));
    }
    // Neither run changed the locked source, and neither refused workbook has an output.
    EXPECT_EQ(qm::test::readFile(lo), loBefore);
    EXPECT_FALSE(fs::exists(dir.file("out/lo.xlsx")));
    EXPECT_FALSE(fs::exists(dir.file("out/xl.xls")));
    EXPECT_EQ(text(dir.file("out/free.xlsx"), 1, HfPart::CenterHeader), kStamp + "x");

    const Result dry = run(dir, {"--dry-run", "--settings", dir.file("job.ini"), lo});
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.err, refusal(lo, ".~lock.lo.xlsx#"));

    // No --output here, so the job's Text8 sends both to out; with --ignore-locks the lock files
    // no longer stop the save.
    const Result ignored = run(dir, {"--settings", dir.file("job.ini"), "--ignore-locks", lo, xl});
    EXPECT_EQ(ignored.status, 0) << ignored.err;
    EXPECT_EQ(ignored.out, "Saved 2 of 2 workbooks; 0 reports made.\n");
    EXPECT_EQ(text(dir.file("out/lo.xlsx"), 1, HfPart::CenterHeader), kStamp + "x");
    EXPECT_EQ(text(dir.file("out/xl.xls"), 1, HfPart::CenterHeader), kStamp + "x");
}

TEST(QuillmarchBatch, SheetListOutputFolderAndSavingOverTheSource) {
    TempDir dir;
    fs::create_directory(dir.file("other"));
    const std::string a = dir.file("a.xlsx");
    qm::test::makeThreeSheets(a);
    // The settings' output folder does not exist, but --output replaces it, so the run goes ahead.
    qm::test::writeFile(dir.file("job.ini"), "[Quillmarch]\nText2=x\nText8=/nonexistent-folder\n");

    // "3 1" chooses sheets 3 and 1, listed in any order; sheet 2 is left with no text.
    Result r = run(dir, {"--settings", dir.file("job.ini"), "--sheets", "3 1", "--output", dir.file("other"), a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Saved 1 of 1 workbook; 0 reports made.\n");
    EXPECT_EQ(r.err, "");
    const std::string out = dir.file("other/a.xlsx");
    EXPECT_EQ(text(out, 1, HfPart::CenterHeader), kStamp + "x");
    EXPECT_EQ(text(out, 2, HfPart::CenterHeader), "");
    EXPECT_EQ(text(out, 3, HfPart::CenterHeader), kStamp + "x");

    // The source's own folder as output: the stamped workbook takes the source's place, and
    // a second run appends to what the first one wrote.
    for (int pass = 1; pass <= 2; ++pass) {
        // The output is the source's own folder, so a.xlsx is saved over itself; sheet 9 does not
        // exist and is reported while the workbook is still saved, which makes the status 1.
        r = run(dir, {"--settings", dir.file("job.ini"), "--sheets", "2 9", "--output", dir.path().string(), a});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Saved 1 of 1 workbook; 6 reports made.\n");
        EXPECT_NE(r.err.find(reportLine(a, "There is no worksheet 9 in \"" + a + "\": it has 3 worksheets.")),
                  std::string::npos)
            << r.err;
    }
    // Each pass appended the stamp to sheet 2 of the source; sheet 1 was stamped only in
    // other/a.xlsx, so the source's stays empty.
    EXPECT_EQ(text(a, 2, HfPart::CenterHeader), kStamp + "x" + kStamp + "x");
    EXPECT_EQ(text(a, 1, HfPart::CenterHeader), "");
}

// Saving in place through a symbolic link writes the file the link ends at and keeps the link;
// a workbook and a link to it, both listed, are one workbook listed twice: stamped twice.
TEST(QuillmarchBatch, SavingInPlaceThroughASymbolicLinkKeepsTheLink) {
    namespace b8 = qm::test::biff8;
    // Both formats go through the same steps, each in a folder of its own.
    for (const std::string kind : {".xlsx", ".xls"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        fs::create_directory(dir.file("books"));
        const std::string a = dir.file("books/a" + kind), link = dir.file("books/link" + kind);
        if (kind == ".xlsx")
            qm::test::makeThreeSheets(a);
        else
            qm::test::writeFile(
                a, qm::test::version4File(b8::workbookStream({{.name = "One", .rows = 300}}), std::string(4096, 'o')));
        // The link's target is relative, "a.xlsx" or "a.xls", so read_symlink below must return
        // that same text.
        fs::create_symlink("a" + kind, link);
        qm::test::writeFile(dir.file("job.ini"), "[Quillmarch]\nText2=x\n");
        // The output is the folder holding both names, so each workbook is saved over its source.
        const std::vector<std::string> job = {"--settings", dir.file("job.ini"), "--output", dir.file("books")};

        auto args = job;
        args.push_back(link);
        Result r = run(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        // After the save the link is still a link with its old target, and the file it ends at
        // holds the stamp.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), "a" + kind);
        EXPECT_EQ(text(a, 1, HfPart::CenterHeader), kStamp + "x");

        args = job;
        // The file and its link are listed together: each stamps the same file, on top of the
        // first run's stamp, three stamps in all.
        args.insert(args.end(), {a, link});
        r = run(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Saved 2 of 2 workbooks; 0 reports made.\n");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(text(a, 1, HfPart::CenterHeader), kStamp + "x" + kStamp + "x" + kStamp + "x");
        // Two entries, the file and the link: no extra file was left beside them.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("books")), fs::directory_iterator()), 2);
    }
}

// A sheet entry that names no relationship is said once, and the workbook's worksheets are
// stamped and saved.
TEST(QuillmarchBatch, ASheetEntryWithoutARelationshipIsSaidAndTheWorkbookSaved) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    const std::string a = dir.file("a.xlsx");
    qm::test::makeThreeSheets(a);
    // The package is copied entry by entry, with only the workbook part edited.
    std::vector<std::pair<std::string, std::string>> parts;
    for (auto& [name, e] : qm::test::readZip(a)) {
        parts.emplace_back(name, e.data);
        if (name == "xl/workbook.xml") {
            std::string& xml = parts.back().second;
            // Replaces the 11 characters of r:id="rId2" with an empty id, leaving the sheet "Two"
            // under no relationship, as the expected report says.
            xml.replace(xml.find("r:id=\"rId2\""), 11, "r:id=\"\"");
        }
    }
    qm::test::writeZip(a, parts);
    qm::test::writeFile(dir.file("job.ini"), "[Quillmarch]\nText2=x\n");
    const Result r = run(dir, {"--settings", dir.file("job.ini"), "--output", dir.file("out"), a});
    // One report, for that sheet; the workbook is still saved, and the report alone makes the
    // status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Saved 1 of 1 workbook; 1 report made.\n");
    EXPECT_EQ(r.err, reportLine(a, "\"" + a +
                                       "\" lists the sheet \"Two\" under no relationship, so it is not a worksheet; "
                                       "it is left as it is."));
    EXPECT_EQ(text(dir.file("out/a.xlsx"), 2, HfPart::CenterHeader), kStamp + "x");
}

TEST(QuillmarchBatch, ReadsTheUsersOwnStoreByDefault) {
    TempDir dir;
    fs::create_directories(dir.file("config"));
    fs::create_directory(dir.file("out"));
    qm::test::writeFile(dir.file("config/Varnhold.ini"), "[Quillmarch]\nText3=mine\nText8=" + dir.file("out") + "\n");
    const std::string a = dir.file("a.xlsx");
    qm::test::makeThreeSheets(a);
    // Both XDG_CONFIG_HOME and HOME point inside the folder, so with no --settings the command
    // finds config/Varnhold.ini there; its Text3 shows up in the right header, checked on sheet 2.
    const Result r = run(dir, {a}, {"XDG_CONFIG_HOME=" + dir.file("config"), "HOME=" + dir.path().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text(dir.file("out/a.xlsx"), 2, HfPart::RightHeader), kStamp + "mine");
}

TEST(QuillmarchBatch, RefusesToRunWithoutFilesOrOutputFolder) {
    TempDir dir;
    const std::string a = dir.file("a.xlsx");
    qm::test::makeThreeSheets(a);
    // Its output folder does not exist, which the second case expects to be refused.
    qm::test::writeFile(dir.file("job.ini"), "[Quillmarch]\nText8=" + dir.file("missing") + "\n");
    // A file holding a different section only, and one made unreadable by its permissions.
    qm::test::writeFile(dir.file("other.ini"), "[Elsewhere]\nText1=x\n");
    qm::test::writeFile(dir.file("locked.ini"), "[Quillmarch]\nText1=x\n");
    fs::permissions(dir.file("locked.ini"), fs::perms::none);
    // Root reads a file whatever its permissions say: the unreadable case is then not made.
    const bool rootReadsAnything = std::ifstream(dir.file("locked.ini")).good();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // start of stderr
        std::string out;  // start of stdout
    };
    // Only the start of stderr and stdout is fixed for each case; a workbook given as the settings
    // file is checked only up to its quoted name, and --help is the only case ending with 0 and
    // printing to stdout.
    std::vector<Case> cases = {
        {{"--settings", dir.file("job.ini")}, 2, "quillmarch-batch: No files added.\n", ""},
        {{"--settings", dir.file("job.ini"), a},
         2,
         "quillmarch-batch: The output folder \"" + dir.file("missing") + "\" does not exist.\n",
         ""},
        {{"--settings", dir.file("job.ini"), "--output", a, a},
         2,
         "quillmarch-batch: The output folder \"" + a + "\" is not a folder.\n",
         ""},
        {{"--settings", dir.file("nothing.ini"), a},
         2,
         "quillmarch-batch: The settings file \"" + dir.file("nothing.ini") + "\" does not exist.\n",
         ""},
        {{"--settings", dir.file("other.ini"), a},
         2,
         "quillmarch-batch: The settings file \"" + dir.file("other.ini") + "\" holds no [Quillmarch] section",
         ""},
        {{"--settings", dir.path().string(), a},
         2,
         "quillmarch-batch: The settings file \"" + dir.path().string() + "\" cannot be read",
         ""},
        {{"--settings", a, a}, 2, "quillmarch-batch: The settings file \"" + a + "\"", ""},
        {{"--settings", dir.file("job.ini"), "--sheets", "", a},
         2,
         "quillmarch-batch: The sheet list \"\" names no worksheet",
         ""},
        {{"--settings", dir.file("job.ini"), "--sheets", "0 x", a},
         2,
         "quillmarch-batch: The sheet list \"0 x\" names no worksheet",
         ""},
        {{"--sheet", "1", a}, 2, "quillmarch-batch: Unknown option \"--sheet\".", ""},
        {{"--settings", dir.file("job.ini"), a, "--output"},
         2,
         "quillmarch-batch: The option \"--output\" needs a value.",
         ""},
        {{"--help"}, 0, "", "Usage: quillmarch-batch [--settings FILE] [--sheets \"LIST\"] [--output DIR] WORKBOOK..."},
    };
    if (!rootReadsAnything)
        cases.push_back({{"--settings", dir.file("locked.ini"), a},
                         2,
                         "quillmarch-batch: The settings file \"" + dir.file("locked.ini") + "\" cannot be read",
                         ""});
    for (const Case& c : cases) {
        // std::min keeps the index in range for the one-argument "--help" case, whose trace shows
        // that argument twice.
        SCOPED_TRACE(c.args.front() + " " + c.args[std::min<std::size_t>(1, c.args.size() - 1)]);
        const Result r = run(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
        // Where no stdout is expected, nothing at all may be printed, not just a matching start.
        if (c.out.empty()) {
            EXPECT_EQ(r.out, "");
        }
    }
    // None of the refused runs wrote to the missing folder or stamped the source in place.
    EXPECT_FALSE(fs::exists(dir.file("missing/a.xlsx")));
    EXPECT_EQ(text(a, 1, HfPart::LeftHeader), "");  // nothing was stamped in place either
}

// A stored option the window refuses stops the command before it touches a workbook, with the
// window's sentence; no mode is guessed for the slot.
TEST(QuillmarchBatch, RefusesAStoredValueTheWindowRefuses) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    const std::string a = dir.file("a.xlsx");
    qm::test::makeWorkbook(a, {{.name = "One", .header = "&LOld"}});
    // "0e5" is taken as neither True, False nor a number, so the whole run is refused with status
    // 2.
    qm::test::writeFile(dir.file("job.ini"), "[Quillmarch]\nText1=New\nOption1=0e5\nText8=" + dir.file("out") + "/\n");

    const Result r = run(dir, {"--settings", dir.file("job.ini"), a});

    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "quillmarch-batch: The setting \"Option1\" holds \"0e5\", which is neither True, False nor a number.\n");
    EXPECT_EQ(r.out, "");
    // No output appears and the source keeps its left header.
    EXPECT_FALSE(fs::exists(dir.file("out/a.xlsx")));
    EXPECT_EQ(text(a, 1, HfPart::LeftHeader), "Old");
}

// An Excel 5.0/95 workbook is stamped in its code page: a slot whose text the code page cannot
// hold is reported and left as it was, the other slots are written.
TEST(QuillmarchBatch, AnExcel95WorkbookTakesWhatItsCodePageHolds) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    namespace b8 = qm::test::biff8;
    const std::string book = dir.file("old.xls");
    // A workbook written with code page 1252 whose single sheet has a header and a name stored in
    // that code page.
    qm::test::writeFile(
        book, qm::test::version4File(
                  b8::workbookStream({{.name = "Caf\xE9", .header = b8::byteText("&LOld"), .rows = 300}}, "", 1252),
                  std::string(4096, 'o'), "Book"));
    // The center header's text holds a character that code page lacks; the right footer's text is
    // held by it.
    const Result r = run(dir, {"--no-settings", "--output", dir.file("out"), "--center-header", "\xD0\x9A\xD0\xB2",
                               "--right-footer", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", book});
    // The one report is for the center header; the workbook is saved all the same, so the status
    // is 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Saved 1 of 1 workbook; 1 report made.\n");
    EXPECT_NE(r.err.find("cannot hold \"\xD0\x9A\" (U+041A): an Excel 5.0/95 workbook keeps its texts in a code page, "
                         "and this one's (1252) has no such character."),
              std::string::npos)
        << r.err;
    const std::string out = dir.file("out/old.xls");
    // Unnamed sections keep their text, the refused slot is left empty without even the font
    // codes, the other slot is written, and the sheet name reads back in UTF-8.
    EXPECT_EQ(text(out, 1, HfPart::LeftHeader), "Old");
    EXPECT_EQ(text(out, 1, HfPart::CenterHeader), "");
    EXPECT_EQ(text(out, 1, HfPart::RightFooter), kStamp + "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(qm::wb::Workbook::open(out)->worksheetName(1), "Caf\xC3\xA9");
}

// With "Every Page" off (no key, or the key stored False) the run writes what stamping the odd
// texts alone writes, byte for byte, for workbooks whose sheets print first and even pages too.
TEST(QuillmarchBatch, EveryPageOffWritesWhatTheOddStampAloneWrites) {
    TempDir dir;
    fs::create_directory(dir.file("off"));
    fs::create_directory(dir.file("false"));
    fs::create_directory(dir.file("odd"));
    const std::string xlsx = dir.file("a.xlsx"), xls = dir.file("b.xls");
    qm::test::makeWorkbook(xlsx, {{.name = "One", .header = "&Cstub"}});
    // The package sheet gets first and even headers beside its odd one, with both switches set.
    qm::test::replaceHeaderFooterElement(
        xlsx, 1,
        "<headerFooter differentOddEven=\"1\" differentFirst=\"1\"><oddHeader>&amp;LOdd</oddHeader>"
        "<evenHeader>&amp;LEven</evenHeader><firstHeader>&amp;LFirst</firstHeader></headerFooter>");
    namespace b8 = qm::test::biff8;
    // The legacy sheet gets its even and first texts through an extra record built by the fixture;
    // its odd header is "&LOdd".
    b8::SheetSpec legacy{.name = "One", .header = b8::latin1Text("&LOdd"), .rows = 300};
    legacy.extra =
        b8::record(0x089C, b8::headerFooterData(std::string(16, '\0'), 0x0003, {"&LEven", "", "&LFirst", ""}));
    qm::test::writeFile(xls, qm::test::version4File(b8::workbookStream({legacy}), std::string(4096, 'o')));

    // "off" has no Every Page key and "false" stores it False; each run writes into its own
    // folder.
    for (const char* folder : {"off", "false"}) {
        // folder is a C string, so it is compared through std::string rather than by pointer.
        qm::test::writeFile(dir.file("job.ini"), std::string("[Quillmarch]\nText1=New\n") +
                                                     (folder == std::string("false") ? "Every Page=False\n" : "") +
                                                     "Text8=" + dir.file(folder) + "/\n");
        const Result r = run(dir, {"--settings", dir.file("job.ini"), xlsx, xls});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    for (const std::string& source : {xlsx, xls}) {
        const std::string name = fs::path(source).filename().string();
        auto wb = qm::wb::Workbook::open(source);
        // The run stamps every slot, an empty one with its font code alone.
        for (const HfPart part : {HfPart::LeftHeader, HfPart::CenterHeader, HfPart::RightHeader, HfPart::LeftFooter,
                                  HfPart::CenterFooter, HfPart::RightFooter})
            wb->setHeaderFooter(1, part,
                                wb->headerFooter(1, part) + kStamp + (part == HfPart::LeftHeader ? "New" : ""));
        // Saving through the library gives the exact bytes both runs' outputs must match.
        wb->saveAs(dir.file("odd/" + name));
        const std::string odd = qm::test::readFile(dir.file("odd/" + name));
        EXPECT_TRUE(qm::test::readFile(dir.file("off/" + name)) == odd) << name;
        EXPECT_TRUE(qm::test::readFile(dir.file("false/" + name)) == odd) << name;
        // The even and first texts survive unchanged in the run's output.
        const qm::wb::PageTexts texts = qm::wb::Workbook::open(dir.file("off/" + name))->pageTexts(1);
        EXPECT_EQ(texts.evenHeader, "&LEven") << name;
        EXPECT_EQ(texts.firstHeader, "&LFirst") << name;
    }
}

// The listing in its three formats, over a workbook whose texts need quoting and one that
// cannot be read: that one gets its line on stderr and the listing goes on.
TEST(QuillmarchBatch, ListsEveryWorksheetInEachFormatAndGoesOnPastAnUnreadableWorkbook) {
    TempDir dir;
    const std::string a = dir.file("a.xlsx"), missing = dir.file("missing.xlsx");
    // The header holds a tab, quotes and a comma, which each format must escape or quote in its
    // own way.
    qm::test::makeWorkbook(
        a, {{.name = "One", .header = "&LTab\there&C\"Q\", c", .footer = "&RPage &P"}, {.name = "Two"}});
    struct Case {
        std::vector<std::string> format;
        std::string header, row1, row2;
    };
    // The text format writes the tab as \t; CSV keeps the tab but wraps the field in quotes and
    // doubles each quote; JSON escapes both and gives null for a text the sheet lacks. After the
    // odd header and footer, the six sections follow split apart.
    const std::vector<Case> cases = {
        {{},
         "file\tformat\tsheet\tname\todd_header\t",
         a + "\txlsx\t1\tOne\t&LTab\\there&C\"Q\", c\t&RPage &P\tTab\\there\t\"Q\", c\t\t\t\tPage &P\t",
         a + "\txlsx\t2\tTwo\t\t\t\t\t\t\t\t\t"},
        {{"--format", "csv"},
         "file,format,sheet,name,odd_header,",
         a + ",xlsx,1,One,\"&LTab\there&C\"\"Q\"\", c\",&RPage &P,Tab\there,\"\"\"Q\"\", c\",,,,Page &P,",
         a + ",xlsx,2,Two,,,,,,,,,"},
        {{"--format", "json"},
         "[\n  {\"file\": ",
         "\"odd_header\": \"&LTab\\there&C\\\"Q\\\", c\", \"odd_footer\": \"&RPage &P\"",
         "\"name\": \"Two\", \"odd_header\": null, \"odd_footer\": null"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--list"};
        args.insert(args.end(), c.format.begin(), c.format.end());
        // The missing workbook comes first, so the listing must go on past it to a.xlsx.
        args.push_back(missing);
        args.push_back(a);
        const Result r = run(dir, args);
        SCOPED_TRACE(c.format.empty() ? "text" : c.format[1]);
        // The missing workbook's report makes the status 1 even though a.xlsx is listed.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, reportLine(missing, engineSentence(missing)));
        // rfind from position 0 checks that the output starts with the header row.
        EXPECT_EQ(r.out.rfind(c.header, 0), 0u) << r.out;
        EXPECT_NE(r.out.find(c.row1), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.row2), std::string::npos) << r.out;
    }
    // Listing did not create the missing file.
    EXPECT_FALSE(fs::exists(missing));
    const Result clean = run(dir, {"--list", a});
    EXPECT_EQ(clean.status, 0) << clean.err;
    // --list only reads, so an output folder is refused with status 2.
    const Result wrong = run(dir, {"--list", "--output", dir.path().string(), a});
    EXPECT_EQ(wrong.status, 2);
}

// --picture: the picture goes into the OOXML workbooks (the dry run names it, the listing then
// says the sheet has one), a format without pictures and a picture that cannot be read are
// reported once per workbook, and the texts are stamped all the same.
TEST(QuillmarchBatch, PicturesFromTheCommandLine) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    const std::string a = dir.file("a.xlsx");
    qm::test::makeWorkbook(a, {{.name = "One", .header = "&COld"}});
    // A binary workbook from the test corpus, a format into which the command writes no pictures.
    fs::copy_file(qm::test::corpusDir() / "legacy-more" / "sheetjs" / "1904__1904.xlsb", dir.file("c.xlsb"));
    qm::test::writeFile(dir.file("logo.png"), qm::test::tinyPng(20, 10));
    qm::test::writeFile(dir.file("job.ini"), "[Quillmarch]\nText1=Logo\nText8=" + dir.file("out") + "/\n");
    const std::string picture = "LH=" + dir.file("logo.png");

    // The dry run prints the planned left header, with the picture code &G before the text and the
    // picture's name after it.
    const Result dry = run(dir, {"--dry-run", "--settings", dir.file("job.ini"), "--picture", picture, a});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("LeftHeader: \"\" -> \"&\\\"Arial\\\"&12&GLogo\" (picture: logo)\n"), std::string::npos)
        << dry.out;

    // Both workbooks are saved; the .xlsb one gets its text without &G and one report for the
    // picture.
    const Result r = run(dir, {"--settings", dir.file("job.ini"), "--picture", picture, a, dir.file("c.xlsb")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Saved 2 of 2 workbooks; 1 report made.\n");
    EXPECT_NE(r.err.find("c.xlsb\": pictures in headers and footers are not written into .xlsb workbooks"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(text(dir.file("out/a.xlsx"), 1, HfPart::LeftHeader), kStamp + "&GLogo");
    EXPECT_EQ(text(dir.file("out/c.xlsb"), 1, HfPart::LeftHeader), kStamp + "Logo");
    // The CSV listing of the output shows "yes" for the sheet's picture.
    const Result list = run(dir, {"--list", "--format", "csv", dir.file("out/a.xlsx")});
    EXPECT_NE(list.out.find(",yes"), std::string::npos) << list.out;

    // A picture that is not there: one report for the workbook; "LH=" takes the job's away.
    qm::test::writeFile(dir.file("job.ini"), "[Quillmarch]\nText1=Logo\nLeft Header Picture=" + dir.file("gone.png") +
                                                 "\nText8=" + dir.file("out") + "/\n");
    // The job's picture file does not exist: one line on stderr, and the text is stamped without
    // &G.
    const Result gone = run(dir, {"--settings", dir.file("job.ini"), a});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("gone.png"), std::string::npos) << gone.err;
    EXPECT_EQ(std::count(gone.err.begin(), gone.err.end(), '\n'), 1);
    EXPECT_EQ(text(dir.file("out/a.xlsx"), 1, HfPart::LeftHeader), kStamp + "Logo");
    // "LH=" with nothing after it removes the job's picture, so the run ends with 0.
    const Result cleared = run(dir, {"--settings", dir.file("job.ini"), "--picture", "LH=", a});
    EXPECT_EQ(cleared.status, 0) << cleared.err;

    // An unknown section is refused with status 2 and the list of sections allowed.
    const Result wrong = run(dir, {"--settings", dir.file("job.ini"), "--picture", "XX=" + dir.file("logo.png"), a});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("LH, CH, RH, LF, CF and RF"), std::string::npos) << wrong.err;

    // A named pipe given as the picture is reported at once, in the dry run as in the run (it
    // would otherwise wait for a writer), and the texts are stamped.
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    // The same pipe is given to a dry run and a real run; both report it and end with 1.
    for (const bool dryRun : {true, false}) {
        std::vector<std::string> args = {"--settings", dir.file("job.ini"), "--picture", "LH=" + dir.file("pipe.png"),
                                         a};
        if (dryRun) args.insert(args.begin(), "--dry-run");
        const Result piped = run(dir, args);
        EXPECT_EQ(piped.status, 1) << dryRun;
        EXPECT_NE(piped.err.find("pipe.png\" is a named pipe, not a picture file."), std::string::npos) << piped.err;
    }
    // The real run still stamped the text, without the picture.
    EXPECT_EQ(text(dir.file("out/a.xlsx"), 1, HfPart::LeftHeader), kStamp + "Logo");
}

TEST(QuillmarchBatch, APasswordFileOpensProtectedWorkbooksForARunADryRunAndAListing) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    qm::test::makeThreeSheets(dir.file("plain.xlsx"));
    const std::string a = dir.file("a.xlsx"), b = dir.file("b.xls");
    // a.xlsx opens with "alpha", b.xls with "beta".
    qm::test::protectPackage(dir.file("plain.xlsx"), a, "alpha", true);
    qm::test::writeFile(b, qm::test::protectedLegacyFile({{.name = "S"}}, "beta", true));
    // The file mixes CRLF and LF endings and a blank line, with a wrong password before the right
    // ones; both workbooks still open.
    qm::test::writeFile(dir.file("passwords"), "wrong\r\nalpha\n\nbeta\n");
    // Only blank lines, which the refusals below expect to count as no password.
    qm::test::writeFile(dir.file("empty"), "\n\n");
    const std::vector<std::string> job = {"--no-settings", "--left-footer", "STAMP", "--output", dir.file("out")};
    // Appends the extra arguments to a copy of the job.
    const auto with = [&](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };

    const Result saved = run(dir, with(job, {"--password-file", dir.file("passwords"), a, b}));
    EXPECT_EQ(saved.status, 0) << saved.err;
    // Each output is read back with the password of its source.
    for (const auto& [output, password] :
         {std::pair{dir.file("out/a.xlsx"), "alpha"}, {dir.file("out/b.xls"), "beta"}}) {
        const qm::wb::Passwords passwords({password});
        EXPECT_EQ(qm::wb::Workbook::open(output, &passwords)->headerFooter(1, HfPart::LeftFooter), kStamp + "STAMP");
    }
    const Result dry = run(dir, {"--dry-run", "--password-file", dir.file("passwords"), "--no-settings",
                                 "--left-footer", "X", "--output", dir.file("out"), a});
    EXPECT_EQ(dry.status, 0) << dry.err;
    // The dry run prints its own summary, beginning "Would save".
    EXPECT_NE(dry.out.find("Would save 1 of 1 workbook; 0 reports made."), std::string::npos) << dry.out;
    const Result listed = run(dir, {"--list", "--password-file", dir.file("passwords"), a, b});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The listing shows the legacy sheet "S" in its tab-separated row.
    EXPECT_NE(listed.out.find(b + "\txls\t1\tS\t"), std::string::npos) << listed.out;

    // Without the passwords, each is reported with its sentence; with the wrong ones, another.
    const Result without = run(dir, {"--list", a});
    // Without a password file an encrypted workbook gets one sentence; with only wrong passwords,
    // another.
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(without.err, reportLine(a, "\"" + a +
                                             "\" is password-protected (encrypted). Remove the password in Excel, "
                                             "save it, and try again."));
    qm::test::writeFile(dir.file("wrong"), "wrong\n");
    const Result wrong = run(dir, with(job, {"--password-file", dir.file("wrong"), a}));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find(reportLine(
                  a, "\"" + a + "\" is password-protected (encrypted), and none of the passwords given opens it.")),
              std::string::npos)
        << wrong.err;

    // A password file that cannot be used stops the command before any workbook is touched.
    struct Refusal {
        std::vector<std::string> args;
        std::string err;
    };
    // A missing file, a file of blank lines, and standard input asked for by both the password
    // file and the file list are each refused with status 2.
    const Refusal refusals[] = {
        {{"--password-file", dir.file("missing"), a},
         "quillmarch-batch: The password file \"" + dir.file("missing") + "\" cannot be read: "},
        {{"--password-file", dir.file("empty"), a},
         "quillmarch-batch: The password file \"" + dir.file("empty") + "\" holds no password.\n"},
        {{"--password-file", "-", "--files-from", "-"}, "quillmarch-batch: Standard input (\"-\") can be read once"},
    };
    for (const Refusal& r : refusals) {
        const Result refused = run(dir, with(job, r.args));
        EXPECT_EQ(refused.status, 2);
        // rfind from position 0 checks that stderr starts with the expected sentence.
        EXPECT_EQ(refused.err.rfind(r.err, 0), 0u) << refused.err;
    }
}
