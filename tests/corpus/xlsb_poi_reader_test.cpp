// Every binary workbook (.xlsb) of the corpus stamped and read by Apache POI's binary reader. (The
// round trip of the corpus in every format, the binary workbooks' included, is in
// round_trip_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <utility>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "corpus/corpus_support.h"
#include "fixtures/temp_dir.h"
#include "workbook/error.h"
#include "workbook/workbook.h"

namespace qm::test::corpus {
namespace {

namespace fs = std::filesystem;
using wb::HfPart;

constexpr HfPart kParts[] = {HfPart::LeftHeader, HfPart::CenterHeader, HfPart::RightHeader,
                             HfPart::LeftFooter, HfPart::CenterFooter, HfPart::RightFooter};

// Sets every section of every worksheet and saves.
void stampAll(const std::string& from, const std::string& to, const std::array<std::string, 6>& texts) {
    auto wb = wb::Workbook::open(from);
    for (int p = 1; p <= wb->worksheetCount(); ++p)
        for (size_t k = 0; k < 6; ++k) wb->setHeaderFooter(p, kParts[k], texts[k]);
    wb->saveAs(to);
}

const std::array<std::string, 6> kReplaced = {"Leftword",       "&\"Times New Roman,Bold\"&12Middleword",
                                              "Rightword &N",   "Lowleft",
                                              "Lowmiddle R&&D", "Lowright 四半期"};

// Apache POI's binary reader, which shares nothing with the engine, finds the replaced texts in
// the odd header and footer of every worksheet of every workbook whose source it reads.
TEST(CorpusXlsb, ApachePoiReadsTheStampedTexts) {
    const std::vector<std::string> jars = {
        "poi",           "poi-ooxml",    "poi-ooxml-schemas", "xmlbeans", "commons-collections4", "commons-compress",
        "commons-codec", "commons-math3"};
    std::string classPath;
    for (const auto& j : jars) {
        const fs::path jar = fs::path("/usr/share/java") / (j + ".jar");
        if (!fs::exists(jar)) GTEST_SKIP() << jar << " is not installed (libapache-poi-java)";
        classPath += (classPath.empty() ? "" : ":") + jar.string();
    }
    TempDir dir;
    std::string command = "java -cp " + shellQuote(classPath) + " " +
                          shellQuote((fs::path(QM_SOURCE_DIR) / "tests" / "corpus" / "XlsbHeaderReader.java").string());
    std::map<std::string, std::string> sourceOf;            // output -> source
    std::map<std::string, std::vector<std::string>> names;  // output -> its worksheets
    for (const fs::path& source : binaryWorkbooks()) {
        const std::string out = dir.file(source.filename().string());
        try {
            stampAll(source.string(), out, kReplaced);
            auto wb = wb::Workbook::open(out);
            for (int p = 1; p <= wb->worksheetCount(); ++p) names[out].push_back(wb->worksheetName(p));
            sourceOf[out] = source.string();
            command += " " + shellQuote(source.string()) + " " + shellQuote(out);
        } catch (const wb::Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
    // POI's warnings about number formats go to its error stream, which is left out.
    const CommandResult r = runCommand("(" + command + " 2>/dev/null)", dir.path());
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    // file -> sheet -> label -> text; file -> POI's complaint
    std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> read;
    std::map<std::string, std::string> failed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string c; std::getline(cells, c, '\t');) f.push_back(c);
        if (f.size() < 3) continue;  // the rest of a complaint that spans lines
        if (f[1] == "error")
            failed[f[0]] = f[2];
        else
            read[f[0]][f[1]][f[2]] = f.size() > 3 ? f[3] : "";
    }
    int checked = 0;
    for (const auto& [file, sheets] : names) {
        SCOPED_TRACE(file);
        if (failed.count(sourceOf[file])) {
            std::cout << "POI cannot read the source either: " << sourceOf[file] << ": " << failed[sourceOf[file]]
                      << "\n";
            continue;
        }
        ASSERT_FALSE(failed.count(file)) << failed[file];
        ++checked;
        for (const std::string& sheet : sheets) {
            SCOPED_TRACE(sheet);
            ASSERT_TRUE(read[file][sheet].count("sheet")) << "POI does not list the worksheet";
            const std::string header = read[file][sheet]["header"], footer = read[file][sheet]["footer"];
            // POI splits the text into its left, center and right sections and gives them
            // joined by spaces.
            EXPECT_EQ(header, "Leftword &\"Times New Roman,Bold\"&12Middleword Rightword &N");
            EXPECT_EQ(footer, "Lowleft Lowmiddle R&&D Lowright 四半期");
        }
    }
    EXPECT_GE(checked, 55) << "POI read too few of the workbooks";
}

}  // namespace
}  // namespace qm::test::corpus
