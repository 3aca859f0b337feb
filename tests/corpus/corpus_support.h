// Shared pieces of the corpus suites: the list of real-world workbooks, the two jobs they are
// stamped with, the result the composers must give (worked out here on its own), where each
// worksheet part lives in a package, and running external commands.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch/composers.h"
#include "fixtures/zip_reader.h"
#include "job/job_source.h"

namespace qm::test::corpus {

struct CorpusFile {
    std::string name;  // relative to the corpus folder, "calamine/date.xlsx"
    std::filesystem::path path;
    bool schemaValid = false;  // its worksheets validate (MANIFEST column sml_xsd_mce)
};

// Every .xlsx and .xlsm of the corpus (calamine/, xlsxwriter/; not legacy/), by name.
std::vector<CorpusFile> corpusWorkbooks();

// Every legacy workbook (.xls, .xlt, any letter case) anywhere in the corpus, by path.
std::vector<std::filesystem::path> legacyWorkbooks();

// Every binary workbook (.xlsb) of the corpus but those the engine refuses (unreadableWorkbooks),
// by path.
std::vector<std::filesystem::path> binaryWorkbooks();

// Workbooks the engine refuses to open, with what it must say about them.
struct Unreadable {
    const char* name;
    int kind;            // qm::wb::ErrorKind
    const char* phrase;  // a part of the sentence
};
const std::vector<Unreadable>& unreadableWorkbooks();
bool isUnreadable(const std::string& name);

// One slot of a job, and the words of its text that a reader shows as they are.
struct SlotJob {
    batch::Mode mode;
    std::string font;
    std::string size;
    std::string text;
    std::vector<std::string> words;
};

struct Job {
    const char* name;
    bool allSheets;
    std::vector<int> list;  // the positions of the sheet list, in order
    std::string listText;
    std::array<SlotJob, 6> slots;
};

// Every worksheet, the six slots mixed between append and clear-and-use, with Unicode text,
// Excel's codes, "&&" and a double quote.
const Job& everyWorksheetJob();
// Every worksheet, with texts any code page holds (ASCII, Excel's codes, "&&" and a double
// quote): for Excel 5.0/95 workbooks, whose texts are kept in a code page.
const Job& codePageJob();
// The sheet list "2 1 2": the second worksheet is stamped twice, and the texts are measured so
// that a fresh second worksheet reaches exactly 255 characters and is then refused.
const Job& sheetListJob();

// "&\"font\"&size" + text.
std::string stamp(const SlotJob& slot);

// Excel's length of a UTF-8 text: UTF-16 code units.
std::size_t utf16Length(const std::string& utf8);

// The six sections of every worksheet, by position (index 0 is worksheet 1).
using Sections = std::array<std::string, 6>;

struct ExpectedReport {
    job::Slot slot;
    int position;
    bool tooLong;  // otherwise the position does not exist
};

struct Expected {
    std::vector<Sections> sheets;
    std::vector<std::array<bool, 2>> touched;  // a section of the header / of the footer was written
    std::vector<ExpectedReport> reports;
    int refused = 0;             // stamps refused as too long
    int exactlyAtLimit = 0;      // stamps accepted at exactly 255 characters
    int refusedByUnitsOnly = 0;  // refused stamps that are short enough counted in code points
};

// What the composers must leave, worked out from the sections read before stamping.
Expected expectedAfter(const Job& job, const std::vector<Sections>& before);

// The stored header or footer string the engine builds from three sections.
std::string joined(const std::string& left, const std::string& center, const std::string& right);

// The zip entry of each worksheet part, in worksheet order, found by following the package's
// relationships (chart sheets left out). Entry names are matched as Excel does: '\' taken as
// '/', no leading '/', any letter case.
std::vector<std::string> worksheetEntries(const std::map<std::string, ZipEntry>& zip);

std::string shellQuote(const std::string& s);

struct CommandResult {
    int status = -1;
    std::string out;  // stdout and stderr together
};
// Runs a shell command line, its output captured through a file in `scratch`.
CommandResult runCommand(const std::string& command, const std::filesystem::path& scratch);

// Converts the files with LibreOffice headless (its profile under `dir`) into `outdir`, in the
// format `format` ("csv", "pdf"); a failed call fails the test. One call takes up to 200 files:
// LibreOffice 7.4 quietly stops after some 245 files of one call (and still exits with 0).
void convert(const std::filesystem::path& dir, const std::string& format, const std::vector<std::string>& files,
             const std::filesystem::path& outdir);

}  // namespace qm::test::corpus
