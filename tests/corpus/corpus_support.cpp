/*
 * Supplies the corpus tests with their inputs and expected outcomes: lists of corpus workbooks
 * read from a manifest and from directory scans, a table of workbooks that must fail to open, and
 * three fixed header/footer jobs. expectedAfter replays a job over each sheet's six sections to
 * predict the sections, reports and counts that a run should produce, measuring every joined
 * header or footer in UTF-16 units against the 255 limit. worksheetEntries follows the package
 * relationships of an unpacked workbook to list its worksheet entries in sheet order. runCommand
 * and convert drive shell commands and headless LibreOffice batch conversion.
 */
#include "corpus/corpus_support.h"

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fixtures/temp_dir.h"
#include "workbook/error.h"

namespace qm::test::corpus {

namespace fs = std::filesystem;
using batch::Mode;
using wb::ErrorKind;

// The manifest's header row picks the "file" and "sml_xsd_mce" columns; later rows map a file name
// to its validity cell. A row with too few cells for the validity column is skipped, and
// fileColumn stays 0 when no "file" header is found.
std::vector<CorpusFile> corpusWorkbooks() {
    // file -> sml_xsd_mce, from the manifest's header row onwards
    std::map<std::string, std::string> validity;
    std::ifstream manifest(corpusDir() / "MANIFEST.tsv");
    if (!manifest) throw std::runtime_error("the corpus manifest cannot be read");
    std::string line;
    std::vector<std::string> columns;
    std::size_t fileColumn = 0, validColumn = 0;
    for (bool header = true; std::getline(manifest, line); header = false) {
        std::vector<std::string> cells;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, '\t');) cells.push_back(cell);
        if (header) {
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (cells[i] == "file") fileColumn = i;
                if (cells[i] == "sml_xsd_mce") validColumn = i;
            }
            if (validColumn == 0) throw std::runtime_error("the corpus manifest has no sml_xsd_mce column");
            continue;
        }
        if (cells.size() > validColumn) validity[cells[fileColumn]] = cells[validColumn];
    }

    std::vector<CorpusFile> files;
    // Only the top level of each folder is scanned, and the extension check is case-sensitive.
    // Names take the form "folder/filename" so they match the manifest's file column.
    for (const char* folder : {"calamine", "xlsxwriter"}) {
        for (const auto& entry : fs::directory_iterator(corpusDir() / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".xlsx" && ext != ".xlsm")) continue;
            CorpusFile f;
            f.name = std::string(folder) + "/" + entry.path().filename().string();
            f.path = entry.path();
            // operator[] yields an empty string for a file the manifest lacks, so such a file
            // counts as not schema-valid.
            f.schemaValid = validity[f.name] == "ok";
            files.push_back(std::move(f));
        }
    }
    std::sort(files.begin(), files.end(), [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
    return files;
}

// Walks the whole corpus tree. Extensions are lowercased first so the uppercase ".XLS" files also
// match. Unreadable entries are kept here, unlike in binaryWorkbooks. The result is sorted by full
// path.
std::vector<fs::path> legacyWorkbooks() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(corpusDir())) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (e.is_regular_file() && (ext == ".xls" || ext == ".xlt")) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Collects every ".xlsb" file under the corpus, matching the extension case-sensitively, and
// sorted by path.
std::vector<fs::path> binaryWorkbooks() {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(corpusDir())) {
        if (!e.is_regular_file() || e.path().extension() != ".xlsb") continue;
        // The unreadable table holds corpus-relative names with forward slashes, such as
        // "calamine/legacy/pass_protected.xlsb", so the path is converted to that form before
        // lookup.
        if (isUnreadable(fs::relative(e.path(), corpusDir()).generic_string())) continue;
        files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Each entry pairs a corpus-relative path with an ErrorKind stored as an int and a piece of
// expected text. The function-local static is built once, on first use, and returned by reference.
const std::vector<Unreadable>& unreadableWorkbooks() {
    static const std::vector<Unreadable> table = {
        {"calamine/pass_protected.xlsx", int(ErrorKind::Encrypted), "is password-protected"},
        {"calamine/legacy/pass_protected.xlsb", int(ErrorKind::Encrypted), "is password-protected"},
        {"calamine/issue252.xlsx", int(ErrorKind::Damaged), "xl/_rels/workbook.xml.rels fails its CRC check"},
        {"calamine/legacy/too_small.xls", int(ErrorKind::NotAWorkbook), "is not a workbook"},
        {"calamine/legacy/OOM_alloc3.xls", int(ErrorKind::Damaged), "the directory chain runs to sector"},
        {"legacy-more/libxls/fuzz__corpus__xls2csv_ole_ole2_fread_327.xls", int(ErrorKind::Damaged),
         "mini-stream cutoff"},
        {"legacy-more/libxls/fuzz__corpus__xls2csv_ole_read_MSAT_772.xls", int(ErrorKind::Damaged),
         "more allocation-table sectors than the file holds"},
        {"legacy-more/libxls/fuzz__corpus__xls2csv_ole_read_MSAT_body_637.xls", int(ErrorKind::Damaged),
         "more allocation-table sectors than the file holds"},
        {"legacy-more/libxls/fuzz__corpus__xls2csv_ole_read_MSAT_body_687.xls", int(ErrorKind::Damaged),
         "more allocation-table sectors than the file holds"},
        // Bare BIFF2 to BIFF4 records, no compound file.
        {"legacy-more/sheetjs/crlf__CRLFR9_4.XLS", int(ErrorKind::UnsupportedFormat), "an Excel 2.x, 3.0 or 4.0"},
        {"legacy-more/sheetjs/crlf__CRLFX5_2.XLS", int(ErrorKind::UnsupportedFormat), "an Excel 2.x, 3.0 or 4.0"},
        {"legacy-more/sheetjs/crlf__CRLFX5_3.XLS", int(ErrorKind::UnsupportedFormat), "an Excel 2.x, 3.0 or 4.0"},
        {"legacy-more/sheetjs/crlf__CRLFX5_4.XLS", int(ErrorKind::UnsupportedFormat), "an Excel 2.x, 3.0 or 4.0"},
        {"legacy-more/xlrd/samples__biff4_no_format_no_window2.xls", int(ErrorKind::UnsupportedFormat),
         "an Excel 2.x, 3.0 or 4.0"},
        // FILEPASS without a password given: RC4 and CryptoAPI need one (calamine/legacy/issue_385.xls
        // has Excel's default password, which opens it without one), XOR obfuscation is not read.
        {"legacy-more/sheetjs/password_2002_128_enhanced.xls", int(ErrorKind::Encrypted), "is password-protected"},
        {"legacy-more/sheetjs/password_2002_128_enhdss.xls", int(ErrorKind::Encrypted), "is password-protected"},
        {"legacy-more/sheetjs/password_2002_128_enhrsa.xls", int(ErrorKind::Encrypted), "is password-protected"},
        {"legacy-more/sheetjs/password_2002_128_enhrsasc.xls", int(ErrorKind::Encrypted), "is password-protected"},
        {"legacy-more/sheetjs/password_2002_128_strong.xls", int(ErrorKind::Encrypted), "is password-protected"},
        {"legacy-more/sheetjs/password_2002_40_972000.xls", int(ErrorKind::Encrypted), "is password-protected"},
        {"legacy-more/sheetjs/password_2002_40_basecrypto.xls", int(ErrorKind::Encrypted), "is password-protected"},
        {"legacy-more/sheetjs/password_2002_40_dhsc.xls", int(ErrorKind::Encrypted), "is password-protected"},
        {"legacy-more/sheetjs/password_2002_40_dss.xls", int(ErrorKind::Encrypted), "is password-protected"},
        {"legacy-more/sheetjs/password_2002_40_xor.xls", int(ErrorKind::UnsupportedFormat),
         "is password-protected, but it is protected with Excel's old XOR obfuscation"},
        {"legacy-more/sheetjs/biff5__password_2002_40_xor.xls", int(ErrorKind::UnsupportedFormat),
         "is password-protected, but it is protected with Excel's old XOR obfuscation"},
        {"calamine/legacy/pass_protected.ods", int(ErrorKind::UnsupportedFormat), "(.ods)"},
    };
    return table;
}

// Exact, case-sensitive match of the whole relative name, by linear scan over the table.
bool isUnreadable(const std::string& name) {
    const auto& t = unreadableWorkbooks();
    return std::any_of(t.begin(), t.end(), [&](const Unreadable& u) { return name == u.name; });
}

// Six slots in section order, alternating Append and ClearAndUse. The texts use Excel header codes
// such as &P, &N, &D and &F, "&&" for a literal ampersand, and Cyrillic, CJK and emoji characters.
const Job& everyWorksheetJob() {
    static const Job job{
        "every_worksheet",
        true,
        {},
        "",
        {{
            {Mode::Append, "Arial", "12", "Ledgerbook &P of &N", {"Ledgerbook"}},
            {Mode::ClearAndUse,
             "Times New Roman,Bold",
             "14",
             "Квартал 四半期 🙂 Captionline",
             {"Квартал", "Captionline"}},
            {Mode::Append, "Courier New", "9", "Printstamp &D &T", {"Printstamp"}},
            {Mode::ClearAndUse, "Arial", "8", "Filefoot &F / &A", {"Filefoot"}},
            {Mode::Append, "DejaVu Sans", "10", "R&&D \"Draft\" Footnote", {"Footnote", "Draft"}},
            {Mode::ClearAndUse, "Arial,Italic", "11", "Кириллица Endmark", {"Кириллица", "Endmark"}},
        }},
    };
    return job;
}

// Has the same slot layout and modes as everyWorksheetJob, but the section texts are ASCII only.
const Job& codePageJob() {
    static const Job job{
        "code_page",
        true,
        {},
        "",
        {{
            {Mode::Append, "Arial", "12", "Ledgerbook &P of &N", {"Ledgerbook"}},
            {Mode::ClearAndUse, "Times New Roman,Bold", "14", "Quarterly Captionline", {"Quarterly", "Captionline"}},
            {Mode::Append, "Courier New", "9", "Printstamp &D &T", {"Printstamp"}},
            {Mode::ClearAndUse, "Arial", "8", "Filefoot &F / &A", {"Filefoot"}},
            {Mode::Append, "Arial", "10", "R&&D \"Draft\" Footnote", {"Footnote", "Draft"}},
            {Mode::ClearAndUse, "Arial,Italic", "11", "Ledger Endmark", {"Endmark"}},
        }},
    };
    return job;
}

const Job& sheetListJob() {
    // With the stamp "&\"Arial\"&10" (11 characters) the header of a worksheet without one
    // reaches 50 + 2*80 + 41 + 4 = 255 characters after the first right-header stamp; the
    // second is refused at 270 characters although it has only 254 code points (16 emoji).
    static const Job job{
        "sheet_list",
        false,
        {2, 1, 2},
        "2 1 2",
        {{
            {Mode::Append,
             "Arial",
             "10",
             "Longline 🙂🙂🙂🙂🙂🙂🙂 Кириллица 四半期 R&&D \"quoted\" page &P of &N, filed "
             "&F "
             "done",
             {"Longline"}},
            {Mode::ClearAndUse, "Arial", "10", "Midpoint 🎉🎉 日本語 sheet &A on &D at &T ok", {"Midpoint"}},
            {Mode::Append, "Arial", "10", "Tail", {"Tail"}},
            {Mode::ClearAndUse, "Verdana", "7", "Footing &P", {"Footing"}},
            {Mode::Append, "Verdana", "7", "&&Co", {}},
            {Mode::Append, "Verdana", "7", "Ende \"Q\"", {"Ende"}},
        }},
    };
    return job;
}

// Builds Excel's font-and-size prefix followed by the text: font "Arial", size "12" and text "X"
// give &"Arial"&12X.
std::string stamp(const SlotJob& slot) { return "&\"" + slot.font + "\"&" + slot.size + slot.text; }

// Counts UTF-16 code units from UTF-8 without decoding: each lead byte counts one, and a four-byte
// lead (0xF0 and up) counts two. "🙂" (4 bytes) gives 2, and "Кв" (4 bytes) gives 2.
std::size_t utf16Length(const std::string& utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
    }
    return units;
}

namespace {

// Counts code points as the bytes that are not UTF-8 continuation bytes, so every emoji counts 1
// here, where utf16Length counts 2.
std::size_t codePoints(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// Empty sections are left out along with their &L, &C or &R code: left "a", empty center and right
// "b" give "&La&Rb".
std::string joined(const std::string& left, const std::string& center, const std::string& right) {
    std::string out;
    if (!left.empty()) out += "&L" + left;
    if (!center.empty()) out += "&C" + center;
    if (!right.empty()) out += "&R" + right;
    return out;
}

// Starts from the given sections and applies the six slots in order, each over all positions, so a
// later slot sees the values accepted by earlier ones. Every sheet is taken when allSheets is set;
// otherwise job.list is used as given, repeats included.
Expected expectedAfter(const Job& job, const std::vector<Sections>& before) {
    Expected e;
    e.sheets = before;
    const int count = static_cast<int>(before.size());
    e.touched.assign(before.size(), {false, false});
    std::vector<int> positions = job.list;
    if (job.allSheets) {
        positions.clear();
        for (int p = 1; p <= count; ++p) positions.push_back(p);
    }
    // job.slots must hold six entries: indices 0 to 2 are the header sections, and 3 to 5 are the
    // footer sections.
    for (std::size_t k = 0; k < 6; ++k) {
        const SlotJob& slot = job.slots[k];
        for (int p : positions) {
            // An out-of-range position adds a report with false and changes nothing.
            if (p < 1 || p > count) {
                e.reports.push_back({job::kSlots[k], p, false});
                continue;
            }
            Sections& s = e.sheets[static_cast<std::size_t>(p - 1)];
            // Append keeps the current section text and adds the stamp after it; ClearAndUse
            // replaces the section with the stamp.
            const std::string value = (slot.mode == Mode::Append ? s[k] : std::string()) + stamp(slot);
            // The limit applies to the whole header or footer, so the candidate value is joined
            // with the two other sections of the same group before it is measured.
            const std::size_t first = k < 3 ? 0 : 3;
            std::array<std::string, 3> three = {s[first], s[first + 1], s[first + 2]};
            three[k - first] = value;
            const std::string whole = joined(three[0], three[1], three[2]);
            const std::size_t length = utf16Length(whole);
            // A value over 255 UTF-16 units is refused and its section is left as it was.
            // refusedByUnitsOnly counts the refusals that 255 code points would still have
            // allowed, as with text heavy in emoji.
            if (length > 255) {
                e.reports.push_back({job::kSlots[k], p, true});
                ++e.refused;
                if (codePoints(whole) <= 255) ++e.refusedByUnitsOnly;
                continue;
            }
            if (length == 255) ++e.exactlyAtLimit;
            s[k] = value;
            // touched records per sheet whether the header (index 0) or the footer (index 1)
            // changed.
            e.touched[static_cast<std::size_t>(p - 1)][k < 3 ? 0 : 1] = true;
        }
    }
    return e;
}

// --- worksheet parts -----------------------------------------------------------------------

namespace {

struct Relationship {
    std::string id, type, target;
};

// Makes part lookup ignore backslashes, leading slashes and ASCII case, so "/XL/Workbook.xml" and
// "xl/workbook.xml" compare equal.
std::string normalised(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

// Returns the text up to and including the last slash, or an empty string for a root-level part.
std::string folderOf(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship target, relative to the folder of its source part, as a part name.
std::string resolve(const std::string& folder, const std::string& target) {
    // A target beginning with '/' is taken from the package root; any other target is appended to
    // the folder. Empty and "." segments are dropped, and ".." removes the previous segment but
    // never goes above the root. For example, folder "xl/" with target "../docProps/app.xml" gives
    // "docProps/app.xml".
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
    std::vector<std::string> segments;
    std::stringstream in(path);
    for (std::string seg; std::getline(in, seg, '/');) {
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(seg);
    }
    std::string out;
    for (const auto& seg : segments) out += (out.empty() ? "" : "/") + seg;
    return out;
}

// Drops any namespace prefix, so "r:id" gives "id"; a name without a colon is returned whole.
std::string_view local(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Reads parts from the entry map by normalised name. It holds a reference to the map, so the map
// must outlive the view.
class PackageView {
public:
    explicit PackageView(const std::map<std::string, ZipEntry>& zip) : zip_(zip) {
        // Maps each normalised name to the real entry name. When two names normalise alike, the
        // later one in map order wins.
        for (const auto& [name, entry] : zip) index_[normalised(name)] = name;
    }

    std::optional<std::string> entryName(const std::string& part) const {
        auto it = index_.find(normalised(part));
        if (it == index_.end()) return std::nullopt;
        return it->second;
    }

    // Throws when the part is missing or its bytes do not parse as XML.
    pugi::xml_document load(const std::string& part) const {
        const auto name = entryName(part);
        if (!name) throw std::runtime_error("the package has no part " + part);
        pugi::xml_document doc;
        const std::string& data = zip_.at(*name).data;
        if (!doc.load_buffer(data.data(), data.size())) throw std::runtime_error("part " + part + " is not XML");
        return doc;
    }

    // The relationships of part "a/b.xml" are read from "a/_rels/b.xml.rels"; for the empty part
    // name this gives the package's "_rels/.rels". A missing rels part throws through load.
    std::vector<Relationship> relationships(const std::string& part) const {
        const auto slash = part.rfind('/');
        const std::string relsPart =
            folderOf(part) + "_rels/" + part.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
        std::vector<Relationship> out;
        const pugi::xml_document doc = load(relsPart);
        // Only elements whose local name is Relationship are kept, whatever their prefix.
        for (auto r : doc.document_element().children())
            if (local(r.name()) == "Relationship")
                out.push_back({r.attribute("Id").value(), r.attribute("Type").value(), r.attribute("Target").value()});
        return out;
    }

private:
    const std::map<std::string, ZipEntry>& zip_;
    std::map<std::string, std::string> index_;
};

}  // namespace

// Returns the real entry names of the worksheets, in the order the main part's sheets element
// lists them. Sheets whose relationship is not a worksheet relationship are skipped.
std::vector<std::string> worksheetEntries(const std::map<std::string, ZipEntry>& zip) {
    const PackageView package(zip);
    std::string main;
    // Relationship types are matched by their suffix, so any namespace URI ending in
    // "/officeDocument" counts. If several match, the last one is used.
    for (const auto& r : package.relationships(""))
        if (endsWith(r.type, "/officeDocument")) main = resolve("", r.target);
    if (main.empty()) throw std::runtime_error("the package names no main part");

    std::map<std::string, std::string> worksheetTargets;  // relationship id -> part
    for (const auto& r : package.relationships(main))
        if (endsWith(r.type, "/worksheet")) worksheetTargets[r.id] = resolve(folderOf(main), r.target);

    std::vector<std::string> entries;
    const pugi::xml_document doc = package.load(main);
    for (auto sheets : doc.document_element().children()) {
        if (local(sheets.name()) != "sheets") continue;
        for (auto sheet : sheets.children()) {
            if (local(sheet.name()) != "sheet") continue;
            for (auto a : sheet.attributes()) {
                const std::string_view name = a.name();
                // Only a prefixed attribute with the local name "id" (such as r:id) links a sheet
                // to its relationship; an unprefixed "id" is ignored.
                if (local(name) != "id" || name.find(':') == std::string_view::npos) continue;
                const auto target = worksheetTargets.find(a.value());
                if (target == worksheetTargets.end()) continue;
                const auto entry = package.entryName(target->second);
                // A worksheet relationship whose target is not in the package is an error rather
                // than a skip.
                if (!entry) throw std::runtime_error("the worksheet part " + target->second + " is missing");
                entries.push_back(*entry);
            }
        }
    }
    return entries;
}

// --- commands ------------------------------------------------------------------------------

std::string shellQuote(const std::string& s) {
    // Wraps the string in single quotes and writes each embedded quote as '\'' , so "it's" becomes
    // 'it'\''s' for a POSIX shell.
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

CommandResult runCommand(const std::string& command, const fs::path& scratch) {
    const fs::path log = scratch / "command-output.txt";
    // Both stdout and stderr go to one log in the scratch folder, which is overwritten on every
    // call.
    const int raw = std::system((command + " >" + shellQuote(log.string()) + " 2>&1").c_str());
    CommandResult r;
    // The status is the exit code for a normal exit, and -1 when the shell ended in another way,
    // such as by a signal.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readFile(log.string());
    return r;
}

void convert(const std::filesystem::path& dir, const std::string& format, const std::vector<std::string>& files,
             const std::filesystem::path& outdir) {
    // Files are converted in batches of 200 per soffice call, and each call uses a profile under
    // dir/lo.
    constexpr std::size_t kPerCall = 200;
    for (std::size_t first = 0; first < files.size(); first += kPerCall) {
        std::string command = "soffice --headless --norestore -env:UserInstallation=file://" + dir.string() +
                              "/lo --convert-to " + format + " --outdir " + shellQuote(outdir.string());
        for (std::size_t i = first; i < std::min(files.size(), first + kPerCall); ++i)
            command += " " + shellQuote(files[i]);
        const CommandResult r = runCommand(command, dir);
        // ASSERT_EQ returns from convert on failure, so later batches are not run; the message
        // shows at most 2000 characters of the command output.
        ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    }
}

}  // namespace qm::test::corpus
