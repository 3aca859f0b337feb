/*
 * Exercises the Workbook API on .xlsx packages that fixtures build in a temporary folder. Each
 * test opens a workbook, reads or sets header and footer sections by 1-based worksheet position,
 * and saves with saveAs. The output is then checked in one of two ways: by reopening it, or by
 * reading the zip entries and comparing them with the input. Two string helpers cut out, or pick
 * out, the <headerFooter> element of a part's XML, so that the stamped element can be compared
 * apart from the rest. Error tests cover positions outside the workbook, texts over the length
 * limit, cancelled or failing saves, and files that cannot be opened. The last test resolves
 * relationship targets against their source part.
 */
#include "workbook/workbook.h"
#include "workbook/zip/package.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zip_reader.h"

namespace qm::wb {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Returns the text from the first `from` through the end of the first `to` at or after it, both
// markers included. It returns an empty string when either marker is absent. For example,
// between("x<a>1</a>", "<a>", "</a>") gives "<a>1</a>".
std::string between(const std::string& s, const std::string& from, const std::string& to) {
    size_t a = s.find(from);
    if (a == std::string::npos) return {};
    size_t b = s.find(to, a);
    return b == std::string::npos ? std::string{} : s.substr(a, b + to.size() - a);
}

// The part with its <headerFooter> element cut out.
std::string withoutHeaderFooter(std::string xml) {
    // Only the first <headerFooter> is cut. A part without one comes back unchanged.
    size_t a = xml.find("<headerFooter");
    if (a == std::string::npos) return xml;
    size_t b = xml.find("</headerFooter>", a);
    size_t selfClose = xml.find("/>", a);
    // The element is taken as self-closing when no closing tag follows, or when "/>" comes before
    // the first '>' after the start; it then ends just past "/>". Otherwise it ends 15 characters
    // past the start of "</headerFooter>", which is that tag's length. For "<headerFooter/>" at
    // offset 0, selfClose is 13 and the first '>' is 14, so end is 15, the element's whole length.
    size_t end = (b == std::string::npos || selfClose < xml.find('>', a)) ? selfClose + 2 : b + 15;
    return xml.erase(a, end - a);
}

// The fixture puts a chart sheet between two worksheets, so positions count worksheets only and
// position 2 is Notes. After stamping, the test requires three things: the zip has the same
// entries, every unedited entry keeps its compressed bytes and CRC, and the two worksheets differ
// only inside <headerFooter>.
TEST(Workbook, StampsSectionsAndChangesNothingElse) {
    TempDir dir;
    test::makeWorkbook(dir.file("in.xlsx"),
                       {{.name = "Budget", .header = "&LOld left&RPage &P", .rows = 50, .landscape = true},
                        {.name = "Chart", .chart = true},
                        {.name = "Notes", .footer = "&CFoot"}});
    auto wb = Workbook::open(dir.file("in.xlsx"));
    ASSERT_EQ(wb->worksheetCount(), 2);  // the chart sheet is not a worksheet
    EXPECT_EQ(wb->worksheetName(1), "Budget");
    EXPECT_EQ(wb->worksheetName(2), "Notes");
    // Reading splits the stored string into sections and drops each section code. "&LOld
    // left&RPage &P" gives "Old left" as the left header and "Page &P" as the right, and an absent
    // section reads as empty.
    EXPECT_EQ(wb->headerFooter(1, HfPart::LeftHeader), "Old left");
    EXPECT_EQ(wb->headerFooter(1, HfPart::RightHeader), "Page &P");
    EXPECT_EQ(wb->headerFooter(1, HfPart::CenterHeader), "");
    EXPECT_EQ(wb->headerFooter(2, HfPart::CenterFooter), "Foot");

    // The new texts carry font and size codes and Cyrillic text; the last call empties the only
    // section Notes had.
    wb->setHeaderFooter(1, HfPart::LeftHeader, "Old left&\"Arial\"&12Добрый день &D");
    wb->setHeaderFooter(1, HfPart::CenterFooter, "&\"Arial\"&10Page &P of &N");
    wb->setHeaderFooter(2, HfPart::CenterFooter, "");
    wb->saveAs(dir.file("out.xlsx"));

    auto before = test::readZip(dir.file("in.xlsx"));
    auto after = test::readZip(dir.file("out.xlsx"));
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, entry] : before) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(after.count(name));
        // These are the two worksheets that were edited, so they are compared with the element
        // removed rather than byte for byte.
        if (name == "xl/worksheets/sheet1.xml" || name == "xl/worksheets/sheet2.xml") {
            EXPECT_EQ(withoutHeaderFooter(after[name].data), withoutHeaderFooter(entry.data));
        } else {
            EXPECT_EQ(after[name].compressed, entry.compressed);  // copied as stored
            EXPECT_EQ(after[name].crc, entry.crc);
        }
    }
    // The stored header joins the sections in &L, &C, &R order, escapes every ampersand as &amp;
    // and writes the Cyrillic characters as they are.
    const std::string& sheet1 = after["xl/worksheets/sheet1.xml"].data;
    EXPECT_EQ(
        between(sheet1, "<headerFooter", "</headerFooter>"),
        "<headerFooter><oddHeader>&amp;LOld left&amp;\"Arial\"&amp;12Добрый день &amp;D&amp;RPage &amp;P</oddHeader>"
        "<oddFooter>&amp;C&amp;\"Arial\"&amp;10Page &amp;P of &amp;N</oddFooter></headerFooter>");
    // An emptied footer leaves an element with no children.
    EXPECT_NE(after["xl/worksheets/sheet2.xml"].data.find("<headerFooter/>"), std::string::npos);

    // Reopening the output must give back exactly the texts that were set, and the untouched right
    // header as it was.
    auto again = Workbook::open(dir.file("out.xlsx"));
    EXPECT_EQ(again->headerFooter(1, HfPart::LeftHeader), "Old left&\"Arial\"&12Добрый день &D");
    EXPECT_EQ(again->headerFooter(1, HfPart::RightHeader), "Page &P");
    EXPECT_EQ(again->headerFooter(1, HfPart::CenterFooter), "&\"Arial\"&10Page &P of &N");
    EXPECT_EQ(again->oddFooter(2), "");
}

// The sheet has a page setup and row breaks but no header or footer, so the element has to be
// inserted. It must land after <pageSetup> and before <rowBreaks>, the order in which the schema
// fixes those children.
TEST(Workbook, CreatesTheElementWhereTheSchemaWantsIt) {
    TempDir dir;
    test::makeWorkbook(dir.file("in.xlsx"), {{.name = "S", .rows = 10, .pageBreak = true, .landscape = true}});
    auto wb = Workbook::open(dir.file("in.xlsx"));
    EXPECT_EQ(wb->oddHeader(1), "");
    wb->setHeaderFooter(1, HfPart::RightHeader, "R");
    wb->saveAs(dir.file("out.xlsx"));
    std::string xml = test::readZip(dir.file("out.xlsx"))["xl/worksheets/sheet1.xml"].data;
    size_t setup = xml.find("<pageSetup"), hf = xml.find("<headerFooter>"), breaks = xml.find("<rowBreaks");
    ASSERT_NE(hf, std::string::npos);
    EXPECT_LT(setup, hf);
    EXPECT_LT(hf, breaks);
    EXPECT_EQ(between(xml, "<headerFooter>", "</headerFooter>"),
              "<headerFooter><oddHeader>&amp;RR</oddHeader></headerFooter>");
}

// The text mixes a CR LF pair, a tab, the three XML specials, a literal in the _xHHHH_ pattern and
// a control character. In the expected XML, CR becomes _x000D_ while LF and tab stay raw. The
// literal's leading underscore becomes _x005F_ so it is not read back as an escape, and the
// control character is written as _x0001_.
TEST(Workbook, EscapesWhatXmlCannotCarry) {
    TempDir dir;
    test::makeThreeSheets(dir.file("in.xlsx"));
    auto wb = Workbook::open(dir.file("in.xlsx"));
    const std::string text = "a\r\nb\tc <&> _x0041_ \x01";
    wb->setHeaderFooter(1, HfPart::CenterHeader, text);
    wb->saveAs(dir.file("out.xlsx"));
    std::string xml = test::readZip(dir.file("out.xlsx"))["xl/worksheets/sheet1.xml"].data;
    EXPECT_EQ(between(xml, "<oddHeader>", "</oddHeader>"),
              "<oddHeader>&amp;Ca_x000D_\nb\tc &lt;&amp;&gt; _x005F_x0041_ _x0001_</oddHeader>");
    // Reading undoes each escape, so the exact original string comes back.
    EXPECT_EQ(Workbook::open(dir.file("out.xlsx"))->headerFooter(1, HfPart::CenterHeader), text);
}

TEST(Workbook, RefusesHeadersOverExcelsLimitAndKeepsTheOldText) {
    TempDir dir;
    test::makeWorkbook(dir.file("in.xlsx"), {{.name = "S", .header = "&LKeep"}});
    auto wb = Workbook::open(dir.file("in.xlsx"));
    // "&LKeep" (6) + "&R" (2) + 247 = 255 is allowed, one more is not.
    EXPECT_NO_THROW(wb->setHeaderFooter(1, HfPart::RightHeader, std::string(247, 'x')));
    // The refused call must throw TextTooLong with a message that names the file and the 256
    // characters the whole string would reach.
    try {
        wb->setHeaderFooter(1, HfPart::RightHeader, std::string(248, 'x'));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::TextTooLong);
        EXPECT_NE(std::string(e.what()).find("in.xlsx"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("256 characters"), std::string::npos) << e.what();
    }
    // The refused set leaves both the old left header and the last accepted right header in place.
    EXPECT_EQ(wb->headerFooter(1, HfPart::LeftHeader), "Keep");
    EXPECT_EQ(wb->headerFooter(1, HfPart::RightHeader), std::string(247, 'x'));
    // Characters outside the basic plane count twice, as in Excel.
    EXPECT_THROW(wb->setHeaderFooter(1, HfPart::RightHeader, "😀" + std::string(246, 'x')), Error);
}

// Positions are 1-based and checked against the worksheet count. 0, a negative number and 4 of 3
// all fail with a message that gives the position, the quoted path and the count.
TEST(Workbook, ReportsWorksheetPositionsOutsideTheWorkbook) {
    TempDir dir;
    test::makeThreeSheets(dir.file("b.xlsx"));
    auto wb = Workbook::open(dir.file("b.xlsx"));
    for (int position : {0, -1, 4}) {
        try {
            wb->headerFooter(position, HfPart::LeftHeader);
            FAIL() << position;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::NoSuchWorksheet);
            EXPECT_EQ(std::string(e.what()), "Worksheet " + std::to_string(position) + " does not exist in \"" +
                                                 dir.file("b.xlsx") + "\", which has 3 worksheets.");
        }
    }
}

// After the source path is deleted, setting a footer and saving still reads the untouched parts
// from the opened package. Two saves onto that same path both succeed.
TEST(Workbook, SourceStaysReadableWhenItsPathIsDeletedOrReplaced) {
    TempDir dir;
    test::makeThreeSheets(dir.file("b.xlsx"));
    auto wb = Workbook::open(dir.file("b.xlsx"));
    fs::remove(dir.file("b.xlsx"));
    wb->setHeaderFooter(3, HfPart::LeftFooter, "x");
    wb->saveAs(dir.file("b.xlsx"));  // the output takes the source's place
    wb->setHeaderFooter(2, HfPart::LeftFooter, "y");
    wb->saveAs(dir.file("b.xlsx"));  // and is replaced again while the original is still read
    auto out = Workbook::open(dir.file("b.xlsx"));
    EXPECT_EQ(out->headerFooter(3, HfPart::LeftFooter), "x");
    EXPECT_EQ(out->headerFooter(2, HfPart::LeftFooter), "y");
    // The sheet name comes from the first output, so it was carried through both saves.
    EXPECT_EQ(out->worksheetName(1), "One");
}

// The three-sheet workbook; `large` adds nine megabytes that do not compress, which put the
// package over the size read into memory, so that it is saved through a file on disk.
void makeThreeSheets(const std::string& path, bool large) {
    test::makeThreeSheets(path);
    // Without `large`, the package stays as the fixture wrote it.
    if (!large) return;
    // The package is read back in full and written again with one more entry, since writeZip takes
    // the whole list of entries at once.
    auto parts = test::readZip(path);
    std::vector<std::pair<std::string, std::string>> entries;
    for (auto& [name, e] : parts) entries.emplace_back(name, e.data);
    // 9u << 20 is 9 × 1,048,576 = 9,437,184 bytes, above the 8,388,608 the test below requires of
    // the file.
    std::string noise(9u << 20, '\0');
    // A shift-and-xor generator with a fixed seed fills the buffer with bytes that deflate cannot
    // shrink, and each run writes the same bytes.
    uint64_t x = 88172645463325252ull;
    for (char& c : noise) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    entries.emplace_back("xl/media/noise.bin", std::move(noise));
    test::writeZip(path, entries);
}

// Each pass makes a fresh folder, so the file counts below refer to that pass only.
TEST(Workbook, SavesCompletelyOrNotAtAll) {
    // Small packages are written in memory first, large ones straight to disk: both ways.
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a package read from disk" : "a package read into memory");
        TempDir dir;
        makeThreeSheets(dir.file("b.xlsx"), large);
        if (large) {
            // This confirms the noise kept the package above 8 << 20 bytes, so this pass goes down
            // the on-disk path.
            ASSERT_GT(fs::file_size(dir.file("b.xlsx")), 8u << 20);
        }
        const std::string original = test::readFile(dir.file("b.xlsx"));
        auto wb = Workbook::open(dir.file("b.xlsx"));
        wb->setHeaderFooter(1, HfPart::LeftHeader, "new");

        // Cancelled half-way: the target keeps its old bytes and no temporary file stays behind.
        int calls = 0;
        // The progress callback returns false on its second call, which cancels the save. saveAs
        // must throw, and the target must keep its bytes.
        EXPECT_THROW(wb->saveAs(dir.file("b.xlsx"), [&](double) { return ++calls < 2; }), Error);
        EXPECT_EQ(test::readFile(dir.file("b.xlsx")), original);
        // The only file at this point is b.xlsx.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

        // A folder that does not exist.
        try {
            // A missing parent folder gives WriteFailed, and the message quotes the target path.
            wb->saveAs(dir.file("missing/out.xlsx"));
            FAIL();
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::WriteFailed);
            EXPECT_NE(std::string(e.what()).find("missing/out.xlsx"), std::string::npos) << e.what();
        }
        // A folder in the way.
        fs::create_directory(dir.file("dir.xlsx"));
        EXPECT_THROW(wb->saveAs(dir.file("dir.xlsx")), Error);

        // A new file, and the same file replaced (the permissions each gets:
        // workbook_posix_test.cpp).
        wb->saveAs(dir.file("new.xlsx"));
        wb->saveAs(dir.file("new.xlsx"));
        EXPECT_EQ(Workbook::open(dir.file("new.xlsx"))->headerFooter(1, HfPart::LeftHeader), "new");
        // Nothing else is left in the folder: no temporary files.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
    }
}

// Each case is a path that open must refuse with a given error kind and with given words in the
// message. The message must also start with the quoted path.
TEST(Workbook, TellsWhatIsWrongWithFilesItCannotOpen) {
    TempDir dir;
    test::writeFile(dir.file("empty.xlsx"), "");
    test::writeFile(dir.file("text.xlsx"), "just some text, not a workbook\n");
    // A compound file's signature with nothing behind it.
    test::writeFile(dir.file("hollow.xls"),
                    std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
    test::writeZip(dir.file("plain.zip"), {{"readme.txt", "hello"}});
    // A zip whose only entry is an OpenDocument mimetype is reported as an unsupported format, not
    // as "not a workbook".
    test::writeZip(dir.file("odf.ods"), {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}});
    // A workbook whose worksheet part is cut short.
    test::makeThreeSheets(dir.file("src.xlsx"));
    // sheet2.xml is cut to half its length, so the package opens but that part's XML ends early.
    std::vector<std::pair<std::string, std::string>> parts;
    for (auto& [name, e] : test::readZip(dir.file("src.xlsx")))
        parts.emplace_back(name, name == "xl/worksheets/sheet2.xml" ? e.data.substr(0, e.data.size() / 2) : e.data);
    test::writeZip(dir.file("cut.xlsx"), parts);

    // Two cases use corpus files: one encrypted, and one whose workbook relationships part fails
    // its CRC check.
    const auto corpus = test::corpusDir() / "calamine";
    struct Case {
        std::string path;
        ErrorKind kind;
        std::string words;
    };
    const std::vector<Case> cases = {
        {dir.file("nothing.xlsx"), ErrorKind::Missing, "does not exist"},
        {dir.path().string(), ErrorKind::Missing, "is a folder"},
        {dir.file("empty.xlsx"), ErrorKind::NotAWorkbook, "empty"},
        {dir.file("text.xlsx"), ErrorKind::NotAWorkbook, "neither a zip package nor an Excel file"},
        {dir.file("plain.zip"), ErrorKind::NotAWorkbook, "not a workbook"},
        {dir.file("hollow.xls"), ErrorKind::Damaged, "is damaged: its header"},
        {dir.file("odf.ods"), ErrorKind::UnsupportedFormat, "(.ods)"},
        {(corpus / "pass_protected.xlsx").string(), ErrorKind::Encrypted, "password-protected"},
        {(corpus / "issue252.xlsx").string(), ErrorKind::Damaged, "/xl/_rels/workbook.xml.rels fails its CRC check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            Workbook::open(c.path);
            FAIL() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
            // rfind from position 0 matches only at the start, so this checks that the message
            // begins with the quoted path.
            EXPECT_EQ(std::string(e.what()).rfind("\"" + c.path + "\"", 0), 0u) << e.what();
        }
    }
    // The damaged worksheet is found when it is read, and named; reading ahead leaves the
    // fault for the call that needs the sheet.
    auto wb = Workbook::open(dir.file("cut.xlsx"));
    // preload must not throw for the damaged part. Sheet 1 stays readable, and the fault surfaces
    // only when position 2 is read.
    EXPECT_NO_THROW(wb->preload());
    EXPECT_EQ(wb->headerFooter(1, HfPart::LeftHeader), "");
    try {
        wb->headerFooter(2, HfPart::LeftHeader);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::MalformedXml);
        EXPECT_NE(std::string(e.what()).find("/xl/worksheets/sheet2.xml is not well-formed XML"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace qm::wb

// A relationship's target, as producers write it, resolved against the part that holds it.
TEST(PartNames, TargetsResolveAgainstTheirSourcePart) {
    // Each case gives a source part, a target as written and the expected part name. Relative
    // targets resolve from the source's folder, and absolute ones start at the root. Backslashes
    // act as slashes, '.' and empty segments drop out, and percent escapes decode. '..' stops at
    // the root, and a source without a leading slash is treated as rooted. An empty target gives
    // the source's folder with no trailing slash.
    const struct {
        const char* source;
        const char* target;
        const char* part;
    } cases[] = {
        {"/xl/workbook.xml", "worksheets/sheet1.xml", "/xl/worksheets/sheet1.xml"},
        {"/xl/worksheets/sheet1.xml", "../drawings/vmlDrawing1.vml", "/xl/drawings/vmlDrawing1.vml"},
        {"/xl/workbook.xml", "/xl/worksheets/sheet2.xml", "/xl/worksheets/sheet2.xml"},
        {"/xl/workbook.xml", "./worksheets//sheet3.xml", "/xl/worksheets/sheet3.xml"},
        {"/xl/workbook.xml", "worksheets\\sheet4.xml", "/xl/worksheets/sheet4.xml"},
        {"/xl/workbook.xml", "\\xl\\sheet5.xml", "/xl/sheet5.xml"},
        {"/xl/workbook.xml", "worksheets/sheet%201.xml", "/xl/worksheets/sheet 1.xml"},
        {"/xl/workbook.xml", "../../../../a.xml", "/a.xml"},
        {"/_rels/.rels", "xl/workbook.xml", "/_rels/xl/workbook.xml"},
        {"/", "xl/workbook.xml", "/xl/workbook.xml"},
        {"workbook.xml", "sheet.xml", "/sheet.xml"},
        {"/xl/workbook.xml", "..", "/"},
        {"/xl/workbook.xml", "", "/xl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::wb::resolvePartName(c.source, c.target), c.part) << c.source << " + " << c.target;
}
