// Every binary workbook (.xlsb) of the corpus stamped twice (appending to the sections, then
// replacing them), read back by the engine, compared record by record with its source, and read
// by Apache POI's binary reader.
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
#include "fixtures/zip_reader.h"
#include "workbook/xlsb/biff12.h"
#include "workbook/error.h"
#include "workbook/workbook.h"

namespace qm::test::corpus {
namespace {

namespace fs = std::filesystem;
namespace b = wb::biff12;
using wb::HfPart;

constexpr HfPart kParts[] = {HfPart::LeftHeader, HfPart::CenterHeader, HfPart::RightHeader,
                             HfPart::LeftFooter, HfPart::CenterFooter, HfPart::RightFooter};

// A worksheet part's records with the sheet's own header and footer record (and the end record
// right after it) taken out, as raw bytes; and that record.
struct Stripped {
    std::string rest;
    std::optional<std::string> headerFooter;
};

Stripped strip(const std::string& part) {
    Stripped s;
    uint64_t pos = 0;
    int views = 0;
    bool ended = false, dropEnd = false;
    while (auto r = b::nextRecord(part, pos)) {
        const std::string raw = part.substr(r->begin, pos - r->begin);
        if (std::exchange(dropEnd, false) && r->type == b::kEndHeaderFooter) continue;
        if (r->type == b::kBeginUserSheetViews || r->type == b::kBeginUserSheetView) ++views;
        if ((r->type == b::kEndUserSheetViews || r->type == b::kEndUserSheetView) && views > 0) --views;
        if (!ended && views == 0 && r->type == b::kBeginHeaderFooter && !s.headerFooter) {
            s.headerFooter = raw;
            dropEnd = true;
            continue;
        }
        if (views == 0 && r->type == b::kEndSheet) ended = true;
        s.rest += raw;
    }
    return s;
}

// The source and its stamped copy differ only in the worksheet parts, and there only in the
// sheet's header and footer record, whose flags and even and first-page texts are kept.
void expectOnlyHeadersChanged(const std::string& source, const std::string& stamped) {
    const auto before = readZip(source);
    const auto after = readZip(stamped);
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, e] : before) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(after.count(name));
        const ZipEntry& a = after.at(name);
        if (a.compressed == e.compressed) continue;
        ASSERT_NE(name.find("worksheets/"), std::string::npos) << "a part other than a worksheet changed";
        const Stripped x = strip(e.data), y = strip(a.data);
        EXPECT_EQ(x.rest, y.rest) << "the worksheet changed outside its header and footer";
        ASSERT_TRUE(y.headerFooter);
        const b::HeaderFooterRecord n = b::parseHeaderFooter(*y.headerFooter);
        if (x.headerFooter) {
            const b::HeaderFooterRecord o = b::parseHeaderFooter(*x.headerFooter);
            EXPECT_EQ(n.flags, o.flags);
            for (size_t k = 2; k < 6; ++k) EXPECT_EQ(n.stored[k], o.stored[k]) << k;
            EXPECT_EQ(n.trailing, o.trailing);
        } else {
            EXPECT_EQ(n.flags, b::kNewHeaderFooterFlags);
            for (size_t k = 2; k < 6; ++k) EXPECT_FALSE(n.texts[k]) << k;
        }
    }
}

using Sections = std::vector<std::array<std::string, 6>>;

Sections readSections(const std::string& path) {
    auto wb = wb::Workbook::open(path);
    Sections out(static_cast<size_t>(wb->worksheetCount()));
    for (int p = 1; p <= wb->worksheetCount(); ++p)
        for (size_t k = 0; k < 6; ++k) out[static_cast<size_t>(p - 1)][k] = wb->headerFooter(p, kParts[k]);
    return out;
}

// Sets every section of every worksheet (`append`: the text after what is there) and saves.
Sections stampAll(const std::string& from, const std::string& to, const std::array<std::string, 6>& texts,
                  bool append) {
    auto wb = wb::Workbook::open(from);
    Sections expected(static_cast<size_t>(wb->worksheetCount()));
    for (int p = 1; p <= wb->worksheetCount(); ++p)
        for (size_t k = 0; k < 6; ++k) {
            std::string text = (append ? wb->headerFooter(p, kParts[k]) : "") + texts[k];
            wb->setHeaderFooter(p, kParts[k], text);
            expected[static_cast<size_t>(p - 1)][k] = text;
        }
    wb->saveAs(to);
    return expected;
}

const std::array<std::string, 6> kAppended = {"&\"Arial\"&9Quire &P", "Ledgerline",  "&D Stampmark",
                                              "Кириллица Footmark",   "&F Pagefold", "Tailnote 🙂"};
const std::array<std::string, 6> kReplaced = {"Leftword",       "&\"Times New Roman,Bold\"&12Middleword",
                                              "Rightword &N",   "Lowleft",
                                              "Lowmiddle R&&D", "Lowright 四半期"};

TEST(CorpusXlsb, StampedTwiceChangingOnlyTheHeadersAndFooters) {
    const auto files = binaryWorkbooks();
    ASSERT_GE(files.size(), 50u) << "the corpus's binary workbooks are missing";
    TempDir dir;
    int sheets = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string source = files[i].string();
        SCOPED_TRACE(source);
        const std::string once = dir.file(std::to_string(i) + "_once.xlsb");
        const std::string twice = dir.file(std::to_string(i) + "_twice.xlsb");
        try {
            const Sections appended = stampAll(source, once, kAppended, true);
            EXPECT_EQ(readSections(once), appended);
            expectOnlyHeadersChanged(source, once);
            const Sections replaced = stampAll(once, twice, kReplaced, false);
            EXPECT_EQ(readSections(twice), replaced);
            expectOnlyHeadersChanged(once, twice);
            sheets += static_cast<int>(replaced.size());
        } catch (const wb::Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
    std::cout << files.size() << " binary workbooks, " << sheets << " worksheets stamped twice\n";
}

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
            stampAll(source.string(), out, kReplaced, false);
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
