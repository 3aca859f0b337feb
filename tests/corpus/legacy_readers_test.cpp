// Every legacy (.xls) and binary (.xlsb) workbook of the corpus that the engine stamps, stamped
// through the six composers (every worksheet, and a sheet list) and read back by two independent
// readers: Apache POI must find exactly the sections the composers give on every worksheet,
// LibreOffice must print their words and show the same cells as in the source
// (tests/oracles/check_xls_outputs.py). One test per format, so that each says which failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "corpus/corpus_support.h"
#include "corpus/stamp_check.h"
#include "corpus/stamped_copy.h"
#include "fixtures/temp_dir.h"
#include "workbook/workbook.h"

namespace qm::test::corpus {
namespace {

namespace fs = std::filesystem;

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Workbooks whose pages LibreOffice is not asked to print; POI still reads their sections and
// LibreOffice still compares their cells.
const char* const kNotPrintedByLibreOffice[] = {
    // It shows no page texts at all for this workbook's sheet, which has no page-setup records
    // (it drops them when it converts the workbook too).
    "calamine/legacy/biff5-rich-text-string.xls",
    // A hundred megabytes of worksheet records: LibreOffice is still laying out its pages after
    // minutes, where its CSV export takes seconds.
    "legacy-more/sheetjs/large_strings.xlsb",
};

bool printedByLibreOffice(const fs::path& path) {
    const std::string name = fs::relative(path, corpusDir()).string();
    for (const char* n : kNotPrintedByLibreOffice)
        if (name == n) return false;
    return true;
}

// Stamps every one of `workbooks` the engine opens with each of `jobs` and has the two readers
// check the outputs, failing the test with every difference they report.
void stampAndReadBack(const std::vector<fs::path>& workbooks,
                      const std::vector<const Job*>& jobs = {&everyWorksheetJob(), &sheetListJob()}) {
    TempDir dir;
    std::string manifest = "[";
    int outputs = 0;
    for (const Job* job : jobs) {
        for (const fs::path& path : workbooks) {
            SCOPED_TRACE(path.string());
            Snapshot before;
            try {
                auto book = wb::Workbook::open(path.string());
                before = snapshot(*book);
            } catch (const std::exception&) {
                continue;  // refused: the corpus suite checks why
            }
            const std::string out =
                dir.file(std::string(job->name) + "-" + std::to_string(outputs) + "-" + path.filename().string());
            const std::optional<Expected> expected = stampAndCheck(*job, path.string(), out, before);
            if (!expected) continue;
            manifest += std::string(outputs++ ? ",\n" : "\n") + "{\"source\": " + jsonString(path.string()) +
                        ", \"output\": " + jsonString(out) +
                        (printedByLibreOffice(path) ? "" : ", \"printed\": false") + ", \"sheets\": [";
            for (size_t p = 0; p < before.names.size(); ++p) {
                manifest +=
                    std::string(p ? ", " : "") + "{\"name\": " + jsonString(before.names[p]) + ", \"sections\": [";
                for (size_t k = 0; k < 6; ++k) manifest += (k ? ", " : "") + jsonString(expected->sheets[p][k]);
                manifest += "]}";
            }
            manifest += "]}";
        }
    }
    manifest += "\n]\n";
    ASSERT_GT(outputs, 0);
    std::ofstream(dir.file("manifest.json")) << manifest;
    const CommandResult r = runCommand(
        "/usr/bin/python3 " + shellQuote(std::string(QM_SOURCE_DIR) + "/tests/oracles/check_xls_outputs.py") + " " +
            shellQuote(dir.file("manifest.json")),
        dir.path());
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 20000);
    std::cout << r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
}

std::vector<fs::path> legacyOf(bool excel95) {
    std::vector<fs::path> out = legacyWorkbooks();
    std::erase_if(out, [excel95](const fs::path& p) { return holdsBiff5(p) != excel95; });
    return out;
}

TEST(LegacyReaders, PoiAndLibreOfficeReadTheSectionsTheComposersGive) { stampAndReadBack(legacyOf(false)); }

// POI reads no Excel 5.0/95 workbook: LibreOffice alone prints their sections and shows their
// cells.
TEST(LegacyReaders, LibreOfficeReadsTheSectionsOfExcel95Workbooks) {
    stampAndReadBack(legacyOf(true), {&codePageJob()});
}

TEST(BinaryReaders, PoiAndLibreOfficeReadTheSectionsTheComposersGive) { stampAndReadBack(binaryWorkbooks()); }

}  // namespace
}  // namespace qm::test::corpus
