// The deflate splice through the engine, checked against Info-ZIP: packages its zip writes
// (streamed from a pipe, stored, Zip64) and its unzip's test of the saves.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "deflate_splice_parts.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zip_builder.h"
#include "fixtures/zip_reader.h"
#include "workbook/workbook.h"

namespace qm::wb {
namespace {

// Through the engine: a large sheet in a package written by libzip, the same package written by
// Info-ZIP's zip streaming from a pipe (data descriptors, sizes only in the central directory),
// one with every entry stored, and one with Zip64 fields.
TEST(DeflateSplice, EngineKeepsTheStoredPrefixOfLargeSheets) {
    test::TempDir dir;
    const std::string xml = sheetXml(60000);
    const std::vector<std::pair<std::string, std::string>> parts = oneSheetPackage(xml);
    test::writeZip(dir.file("libzip.xlsx"), parts);
    // The same parts, zipped by Info-ZIP from a pipe, one entry at a time.
    std::filesystem::create_directories(dir.path() / "tree");
    std::string commands = "cd '" + (dir.path() / "tree").string() + "' && rm -f ../streamed.xlsx";
    for (const auto& [name, data] : parts) {
        std::filesystem::path file = dir.path() / "tree" / name;
        std::filesystem::create_directories(file.parent_path());
        test::writeFile(file.string(), data);
    }
    for (const auto& [name, data] : parts)
        commands += " && { cat '" + name + "' | zip -q -fd ../streamed.xlsx - && printf '@ -\\n@=" + name +
                    "\\n' | zipnote -w ../streamed.xlsx; }";
    // And once with every entry stored uncompressed (no deflate stream to splice at all).
    commands += " && zip -q -0 -X -r ../stored.xlsx '[Content_Types].xml' _rels xl";
    // And with Zip64 extra fields on every entry.
    commands += " && zip -q -fz -X -r ../zip64.xlsx '[Content_Types].xml' _rels xl";
    ASSERT_EQ(std::system(commands.c_str()), 0) << commands;
    // And a small sheet, compressed in one block: kept up to the edit all the same.
    const std::string smallXml = sheetXml(40);
    auto smallParts = parts;
    smallParts.back().second = smallXml;
    test::writeZip(dir.file("small.xlsx"), smallParts);

    for (const char* name : {"libzip.xlsx", "streamed.xlsx", "stored.xlsx", "zip64.xlsx", "small.xlsx"}) {
        SCOPED_TRACE(name);
        const std::string& sheet = std::string_view(name) == "small.xlsx" ? smallXml : xml;
        auto wb = Workbook::open(dir.file(name));
        ASSERT_EQ(wb->worksheetCount(), 1);
        EXPECT_EQ(wb->headerFooter(1, HfPart::LeftHeader), "Old");
        wb->setHeaderFooter(1, HfPart::RightFooter, "Page &P of &N");
        const std::string out = dir.file(std::string("out-") + name);
        wb->saveAs(out);
        auto before = test::readZip(dir.file(name));
        auto after = test::readZip(out);
        const auto& src = before["xl/worksheets/sheet1.xml"];
        const auto& dst = after["xl/worksheets/sheet1.xml"];
        std::string expected = sheet;
        size_t cut = sheet.rfind("<headerFooter>");
        expected.replace(cut, sheet.rfind("</worksheet>") - cut,
                         "<headerFooter><oddHeader>&amp;LOld</oddHeader><oddFooter>&amp;RPage &amp;P of "
                         "&amp;N</oddFooter></headerFooter>");
        EXPECT_TRUE(dst.data == expected) << "the part differs";  // readZip checks the CRC as it reads
        // The bytes in common, but for the last-block flag of a block that is no longer last.
        size_t common = 0;
        while (common < src.compressed.size() && common < dst.compressed.size() &&
               (src.compressed[common] == dst.compressed[common] ||
                (common == 0 && (src.compressed[0] ^ dst.compressed[0]) == 1)))
            ++common;
        EXPECT_GT(common, src.compressed.size() * 9 / 10) << "the stored bytes were not kept";
        EXPECT_EQ(std::system(("unzip -tq '" + out + "' > /dev/null").c_str()), 0);
    }
}

// The block boundaries are kept from a bounded distance before a part's end: with more than
// that after the header and footer (here a long list of page breaks), the part is compressed
// anew while saving, and comes out right; with a little after it, the stored bytes are kept.
TEST(DeflateSplice, EngineCompressesAnewASheetWithMuchAfterItsHeaderAndFooter) {
    test::TempDir dir;
    auto withBreaks = [](int count) {
        std::string breaks =
            "<rowBreaks count=\"" + std::to_string(count) + "\" manualBreakCount=\"" + std::to_string(count) + "\">";
        for (int i = 1; i <= count; ++i)
            breaks += "<brk id=\"" + std::to_string(i * 7) + "\" max=\"16383\" man=\"1\"/>";
        std::string xml = sheetXml(60000);
        xml.insert(xml.rfind("</worksheet>"), breaks + "</rowBreaks>");
        return xml;
    };
    struct Case {
        const char* what;
        int breaks;
        bool keepsStoredBytes;
    };
    for (const Case& c : {Case{"a megabyte of page breaks", 25000, false}, Case{"a few page breaks", 100, true}}) {
        SCOPED_TRACE(c.what);
        const std::string xml = withBreaks(c.breaks);
        // The worksheet deflated by zlib at level 1: compressed anew while saving (at another
        // level), it differs from its first bytes on.
        std::vector<test::RawEntry> entries;
        for (const auto& [name, data] : oneSheetPackage(xml))
            entries.push_back(
                {.name = name,
                 .data = data,
                 .deflated = name == "xl/worksheets/sheet1.xml" ? zlibDeflate(data, 1, Z_DEFAULT_STRATEGY, 0) : ""});
        const std::string path = dir.file(std::to_string(c.breaks) + ".xlsx");
        test::writeFile(path, test::buildZip(entries));
        auto wb = Workbook::open(path);
        wb->setHeaderFooter(1, HfPart::RightFooter, "Page &P of &N");
        const std::string out = dir.file(std::to_string(c.breaks) + "-out.xlsx");
        wb->saveAs(out);
        const auto src = test::readZip(path)["xl/worksheets/sheet1.xml"];
        const auto dst = test::readZip(out)["xl/worksheets/sheet1.xml"];
        std::string expected = xml;
        const size_t from = xml.find("<headerFooter>"), to = xml.find("</headerFooter>") + 15;
        expected.replace(from, to - from,
                         "<headerFooter><oddHeader>&amp;LOld</oddHeader><oddFooter>&amp;RPage &amp;P of "
                         "&amp;N</oddFooter></headerFooter>");
        EXPECT_TRUE(dst.data == expected) << "the part differs";
        size_t common = 0;
        while (common < src.compressed.size() && common < dst.compressed.size() &&
               (src.compressed[common] == dst.compressed[common] ||
                (common == 0 && (src.compressed[0] ^ dst.compressed[0]) == 1)))
            ++common;
        if (c.keepsStoredBytes)
            EXPECT_GT(common, src.compressed.size() * 9 / 10) << "the stored bytes were not kept";
        else
            EXPECT_LT(common, src.compressed.size() / 2)
                << "the part was spliced from a boundary the engine does not keep";
        EXPECT_EQ(std::system(("unzip -tq '" + out + "' > /dev/null").c_str()), 0);
    }
}

}  // namespace
}  // namespace qm::wb
