// The header band as LibreOffice prints it: a workbook whose header and footer have distinct
// words in their left, center and right sections (and the fields &A and &P) is printed to PDF,
// and the words' places on the page are read with pdftotext -bbox. Each section's text must be
// what the band's layout gives for it, with the fields resolved as LibreOffice resolves them
// (the sheet's name, page 1), and each word must lie in the third of the page where the layout
// aligns its section.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "batch/page_band.h"
#include "corpus/corpus_support.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"

namespace qm::test::corpus {
namespace {

namespace fs = std::filesystem;

struct Word {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

// A word as pdftotext's XHTML escapes it, unescaped.
std::string unescaped(std::string text) {
    for (const auto& [entity, c] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""},
                                    std::pair{"&apos;", "'"}, std::pair{"&amp;", "&"}}) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), c);
    }
    return text;
}

// The words of the PDF's first page, and the page's size, from pdftotext -bbox.
struct PrintedPage {
    double width = 0, height = 0;
    std::vector<Word> words;
};

PrintedPage readWords(const fs::path& pdf, const fs::path& scratch) {
    const CommandResult r =
        runCommand("pdftotext -bbox -f 1 -l 1 -enc UTF-8 " + shellQuote(pdf.string()) + " -", scratch);
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
    PrintedPage page;
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""))) {
        page.width = std::stod(m[1]);
        page.height = std::stod(m[2]);
    }
    const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), word); it != std::sregex_iterator(); ++it)
        page.words.push_back(
            {unescaped((*it)[5]), std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return page;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The third of the page a word's middle lies in: 0 left, 1 middle, 2 right.
int thirdOf(const Word& w, double pageWidth) {
    const double middle = (w.xMin + w.xMax) / 2;
    return middle < pageWidth / 3 ? 0 : middle < pageWidth * 2 / 3 ? 1 : 2;
}

int thirdOf(batch::Align align) { return align == batch::Align::Left ? 0 : align == batch::Align::Center ? 1 : 2; }

TEST(PageBandReaders, LibreOfficePrintsEachSectionWhereTheLayoutPutsIt) {
    TempDir dir;
    const fs::path pdf = dir.path() / "pdf";
    fs::create_directory(pdf);
    // The sections, each with words no other section has, styles, the fields &A and &P, "&&" and
    // a code LibreOffice does not know (&Q, which takes its letter along).
    const std::array<std::string, 3> header = {"&BAlpha&B left", "Bravo &A", "&KFF0000Charlie&K000000 &&Co"};
    const std::array<std::string, 3> footer = {"Delta &I&14sized", "Page &P &Qnotes", "Echo &UFoxtrot"};
    const auto joined = [](const std::array<std::string, 3>& s) { return "&L" + s[0] + "&C" + s[1] + "&R" + s[2]; };
    const std::string book = dir.file("sections.xlsx");
    makeWorkbook(book, {{.name = "Ledger", .header = joined(header), .footer = joined(footer), .rows = 2}});
    convert(dir.path(), "pdf", {book}, pdf);
    const PrintedPage page = readWords(pdf / "sections.pdf", dir.path());
    ASSERT_GT(page.width, 0);
    ASSERT_FALSE(page.words.empty());

    // The cells ("1", "row 1", ...) start on the line of the first "row".
    double cellsTop = page.height;
    for (const Word& w : page.words)
        if (w.text == "row") cellsTop = std::min(cellsTop, w.yMin);
    ASSERT_LT(cellsTop, page.height / 2);

    batch::SampleValues samples;
    samples.sheet = "Ledger";
    samples.page = "1";
    const batch::BandLayout bands[2] = {batch::bandLayout(header[0], header[1], header[2], samples),
                                        batch::bandLayout(footer[0], footer[1], footer[2], samples)};
    for (int b = 0; b < 2; ++b) {
        for (const batch::SectionLayout& section : bands[b].sections) {
            const std::vector<std::string> expected = wordsOf(batch::plainText(section.lines));
            ASSERT_FALSE(expected.empty());
            // The printed words of this section: every word in its band (above the cells, or
            // in the page's lower half) and in the third the layout aligns it to, left to right.
            std::vector<std::string> printed;
            for (const Word& w : page.words) {
                const bool inBand = b == 0 ? w.yMax <= cellsTop : w.yMin > page.height / 2;
                if (inBand && thirdOf(w, page.width) == thirdOf(section.align)) printed.push_back(w.text);
            }
            EXPECT_EQ(printed, expected) << (b == 0 ? "header" : "footer") << " section aligned "
                                         << thirdOf(section.align);
        }
    }
}

}  // namespace
}  // namespace qm::test::corpus
