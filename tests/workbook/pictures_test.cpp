// Header and footer pictures: the size read from a picture's header, and the drawing, the
// relationships and the content types a save writes for them, with every other part kept.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <set>

#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiny_png.h"
#include "fixtures/zip_reader.h"
#include "workbook/picture/image_header.h"
#include "workbook/workbook.h"

namespace qm::wb {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// A JPEG's first segments: SOI, a JFIF APP0 with `units` and density, a baseline frame header.
std::string jpegHeader(uint16_t width, uint16_t height, uint8_t units, uint16_t density) {
    // Builds 39 bytes: SOI, then an APP0 whose length field 0x0010 counts itself and the 14 bytes
    // after it (the JFIF identifier, version 1.2, `units`, two big-endian densities, a 0×0
    // thumbnail), then from offset 20 a baseline SOF0 of length 17. The one `density` goes into
    // both the X and Y fields, so each case has square pixels.
    std::string j("\xFF\xD8", 2);
    j += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x02", 11);
    j += static_cast<char>(units);
    j += static_cast<char>(density >> 8);
    j += static_cast<char>(density & 0xff);
    j += static_cast<char>(density >> 8);
    j += static_cast<char>(density & 0xff);
    j += std::string("\x00\x00", 2);
    // The frame header stores height before width, both big-endian. Three component entries of
    // three bytes each follow, which is why the frame's length is 2 + 1 + 2 + 2 + 1 + 9 = 17.
    j += std::string("\xFF\xC0\x00\x11\x08", 5);
    j += static_cast<char>(height >> 8);
    j += static_cast<char>(height & 0xff);
    j += static_cast<char>(width >> 8);
    j += static_cast<char>(width & 0xff);
    j += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return j;
}

// Every case agrees with points = pixels / DPI × 72 × percent / 100. For example, 48 px at the 96
// DPI default gives 36 pt, and 7559 px/m × 0.0254 ≈ 192 DPI gives 18 pt.
TEST(ImageHeader, SizesInPointsFromPixelsAndResolution) {
    struct Case {
        const char* what;
        std::string bytes;
        double widthPt, heightPt;  // at 100 %
    };
    // The dots/cm case is 118 × 2.54 ≈ 299.7 DPI, so 118 px is one centimetre, 28.35 pt. With
    // units 0 the density is only an aspect ratio, and the 96 DPI default applies.
    const Case cases[] = {
        {"PNG without pHYs: 96 DPI", test::tinyPng(48, 24), 36, 18},
        {"PNG at 7559 px/m (192 DPI)", test::tinyPng(48, 24, 7559), 18.0, 9.0},
        {"JPEG JFIF at 300 DPI", jpegHeader(300, 150, 1, 300), 72, 36},
        {"JPEG JFIF at 118 dots/cm", jpegHeader(118, 236, 2, 118), 28.35, 56.69},
        {"JPEG JFIF aspect only: 96 DPI", jpegHeader(96, 48, 0, 1), 72, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageHeader h = readImageHeader(c.bytes);
        // The 0.02 pt tolerance absorbs the rounding in the dots/cm and px/m conversions.
        EXPECT_NEAR(imagePoints(h.width, h.dpiX, 100), c.widthPt, 0.02);
        EXPECT_NEAR(imagePoints(h.height, h.dpiY, 100), c.heightPt, 0.02);
    }
    // The third argument is the scale in percent: 36 pt at 100 % halves to 18 pt at 50 %.
    EXPECT_NEAR(imagePoints(48, 96, 50), 18, 1e-9);
}

TEST(ImageHeader, RefusesWhatIsNotAWholeHeader) {
    // The PNG signature takes 8 bytes and IHDR's length and type take 8 more, so the width sits at
    // offsets 16 to 19 and the height at 20 to 23.
    const std::string png = test::tinyPng(4, 4);
    std::string zeroWide = png;
    zeroWide[16] = zeroWide[17] = zeroWide[18] = zeroWide[19] = 0;
    const std::string jpeg = jpegHeader(10, 10, 1, 72);
    // Offset 4 is the high byte of APP0's length, which turns 0x0010 into 0xFF10, far past the
    // 39-byte buffer.
    std::string badLength = jpeg;
    badLength[4] = '\xff';  // APP0 longer than the file
    // A 20-byte PNG ends after IHDR's width, before its height. A 22-byte JPEG holds only the SOF0
    // marker and none of its frame.
    const std::pair<const char*, std::string> bad[] = {
        {"empty", ""},
        {"text", "GIF89a not a picture"},
        {"PNG signature only", png.substr(0, 8)},
        {"PNG cut inside IHDR", png.substr(0, 20)},
        {"PNG of zero width", zeroWide},
        {"JPEG cut before its frame", jpeg.substr(0, 22)},
        {"JPEG segment longer than the file", badLength},
        {"JPEG start of image only", std::string("\xFF\xD8\xFF", 3)},
    };
    for (const auto& [what, bytes] : bad) {
        SCOPED_TRACE(what);
        // Each malformed input must raise PartFault rather than give a size, a zero or a read past
        // the end.
        EXPECT_THROW(readImageHeader(bytes), qm::wb::PartFault);
    }
}

std::string writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the full expression, so the file is
    // complete before the path is returned for inline use.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(HeaderFooterImage, LoadingNamesTheFileItRefuses) {
    TempDir dir;
    // At 150 %, 32 px at 96 DPI (24 pt) becomes 36 pt and 16 px becomes 18 pt. The title is the
    // file name without its extension.
    const HfImage logo = loadHeaderFooterImage(writeFile(dir.file("logo.png"), test::tinyPng(32, 16)), 150);
    EXPECT_EQ(logo.title, "logo");
    EXPECT_TRUE(logo.png);
    EXPECT_DOUBLE_EQ(logo.widthPt, 36);
    EXPECT_DOUBLE_EQ(logo.heightPt, 18);
    // One file exists but is not a picture and the other does not exist at all. Both must be
    // refused.
    for (const std::string& path : {writeFile(dir.file("notes.png"), "plain text"), dir.file("missing.png")}) {
        try {
            loadHeaderFooterImage(path);
            ADD_FAILURE() << path << " was taken";
        } catch (const Error& e) {
            // Only the file name is required in the message, not its exact wording.
            EXPECT_NE(std::string(e.what()).find(fs::path(path).filename().string()), std::string::npos) << e.what();
        }
    }
}

// A folder is called what it is (a named pipe and a device: pictures_posix_test.cpp).
TEST(HeaderFooterImage, AFolderIsNoPicture) {
    TempDir dir;
    fs::create_directory(dir.file("folder.png"));
    try {
        loadHeaderFooterImage(dir.file("folder.png"));
        ADD_FAILURE() << "the folder was taken";
    } catch (const Error& e) {
        // Unlike the cases above, the whole sentence is fixed here, full path included.
        EXPECT_EQ(e.what(), "The picture \"" + dir.file("folder.png") + "\" is a folder, not a picture file.");
    }
}

std::string entry(const std::map<std::string, test::ZipEntry>& zip, const std::string& name) {
    // A missing part yields an empty string, so a caller's parse check fails with the part's name
    // instead of an exception stopping the test.
    const auto it = zip.find(name);
    return it == zip.end() ? std::string() : it->second.data;
}

// The shapes of a header and footer drawing by section id, with their picture part resolved
// through the drawing's relationships (from the xl/drawings folder).
std::map<std::string, std::string> shapes(const std::map<std::string, test::ZipEntry>& zip, const std::string& vml) {
    pugi::xml_document d, r;
    const std::string text = entry(zip, vml);
    EXPECT_TRUE(d.load_buffer(text.data(), text.size())) << vml;
    // The relationships part is named after the VML file and sits in xl/drawings/_rels.
    const std::string relsName = "xl/drawings/_rels/" + vml.substr(vml.rfind('/') + 1) + ".rels";
    const std::string rels = entry(zip, relsName);
    EXPECT_TRUE(r.load_buffer(rels.data(), rels.size())) << relsName;
    std::map<std::string, std::string> out;
    for (auto s : d.document_element().children("v:shape")) {
        const std::string relId = s.child("v:imagedata").attribute("o:relid").value();
        EXPECT_TRUE(std::string(s.attribute("o:spid").value()).starts_with("_x0000_s"));
        EXPECT_EQ(std::string(s.attribute("type").value()), "#_x0000_t75");
        const auto rel = r.document_element().find_child_by_attribute("Relationship", "Id", relId.c_str());
        EXPECT_TRUE(rel) << relId;
        std::string target = rel.attribute("Target").value();
        EXPECT_TRUE(target.starts_with("../media/")) << target;
        // Dropping "../" and prefixing "xl/" resolves a target relative to xl/drawings. For
        // example, "../media/image1.png" becomes "xl/media/image1.png".
        target = "xl/" + target.substr(3);
        EXPECT_TRUE(zip.count(target)) << target << " is missing";
        // The map is keyed by the shape's id, which is the section code such as "LH" or "CFFIRST".
        out[s.attribute("id").value()] = target;
    }
    // Any drawing with shapes must also declare the picture shape type that each shape's type
    // attribute points to.
    EXPECT_TRUE(d.document_element().find_child_by_attribute("v:shapetype", "id", "_x0000_t75") || out.empty());
    return out;
}

HfImage pngImage(const std::string& title, uint32_t side) {
    // Width and height are side × 0.75, that is, pixels at 96 DPI in points: 32 px gives 24 pt.
    return HfImage{title, test::tinyPng(side, side), true, side * 0.75, side * 0.75};
}

TEST(HeaderFooterPictures, StampedAsExcelWritesThemAndNothingElseChanges) {
    TempDir dir;
    // A page break puts <rowBreaks> between the header and footer and the drawing element; a
    // long sheet is spliced, a short one written anew: both ways are taken.
    for (const int rows : {3, 20000}) {
        SCOPED_TRACE(rows);
        const std::string in = dir.file("in" + std::to_string(rows) + ".xlsx");
        const std::string out = dir.file("out" + std::to_string(rows) + ".xlsx");
        test::makeWorkbook(in,
                           {{.name = "One", .header = "&CTitle", .rows = rows, .pageBreak = true}, {.name = "Two"}});
        auto book = Workbook::open(in);
        ASSERT_TRUE(book->picturesSupported());
        // The "&G" code goes into the header text, and the picture itself is attached separately
        // just below.
        book->setHeaderFooter(1, HfPart::LeftHeader, "&G");
        book->setHeaderFooterPicture(1, HfPart::LeftHeader, HfPage::Odd, pngImage("logo", 32));
        EXPECT_EQ(book->pictureChanges(1), (std::vector<std::pair<std::string, std::string>>{{"LH", "logo"}}));
        book->saveAs(out);

        const auto before = test::readZip(in);
        const auto after = test::readZip(out);
        // Only these two parts may change. Every other part must keep its exact compressed bytes,
        // so it was copied rather than re-deflated.
        const std::set<std::string> changed = {"xl/worksheets/sheet1.xml", "[Content_Types].xml"};
        for (const auto& [name, e] : before) {
            if (!changed.count(name)) {
                EXPECT_EQ(after.at(name).compressed, e.compressed) << name;
            }
        }
        const std::string sheet = entry(after, "xl/worksheets/sheet1.xml");
        const size_t hf = sheet.find("<headerFooter>"), breaks = sheet.find("<rowBreaks"),
                     drawing = sheet.find("<legacyDrawingHF r:id=\"");
        ASSERT_NE(drawing, std::string::npos) << sheet.substr(sheet.size() - 600);
        EXPECT_LT(hf, breaks);
        EXPECT_LT(breaks, drawing);
        // "&L&G" is prepended to the existing "&CTitle", with each ampersand escaped in the XML.
        EXPECT_NE(sheet.find("<oddHeader>&amp;L&amp;G&amp;CTitle</oddHeader>"), std::string::npos);
        // Everything outside the two elements as it was.
        const std::string old = entry(before, "xl/worksheets/sheet1.xml");
        EXPECT_EQ(sheet.substr(0, hf), old.substr(0, old.find("<headerFooter>")));
        // "</rowBreaks>" is 12 characters long. The tail after the new self-closing element must
        // equal the original tail after the breaks.
        EXPECT_EQ(sheet.substr(sheet.find("/>", drawing) + 2), old.substr(old.find("</rowBreaks>") + 12));

        const std::string sheetRels = entry(after, "xl/worksheets/_rels/sheet1.xml.rels");
        EXPECT_NE(sheetRels.find("relationships/vmlDrawing\" Target=\"../drawings/vmlDrawing1.vml\""),
                  std::string::npos)
            << sheetRels;
        const auto found = shapes(after, "xl/drawings/vmlDrawing1.vml");
        EXPECT_EQ(found, (std::map<std::string, std::string>{{"LH", "xl/media/image1.png"}}));
        EXPECT_EQ(entry(after, "xl/media/image1.png"), test::tinyPng(32, 32));
        const std::string vml = entry(after, "xl/drawings/vmlDrawing1.vml");
        EXPECT_NE(vml.find("width:24pt;height:24pt;z-index:1"), std::string::npos) << vml;
        EXPECT_NE(vml.find("o:title=\"logo\""), std::string::npos);
        const std::string types = entry(after, "[Content_Types].xml");
        EXPECT_NE(
            types.find("Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\""),
            std::string::npos);
        EXPECT_NE(types.find("Extension=\"png\" ContentType=\"image/png\""), std::string::npos);
        // The input sheet had no relationships part, so that part is new too.
        EXPECT_EQ(after.size(),
                  before.size() + 4);  // drawing, its relationships, the picture, the sheet's relationships

        // Stamped again: the same section keeps one shape (the old picture goes), another adds one.
        auto again = Workbook::open(out);
        EXPECT_EQ(again->pageTexts(1).picture, HfPicture::Yes);
        // Replacing the LH picture must not add a second LH shape. CenterFooter on the first page
        // gets the id "CFFIRST".
        again->setHeaderFooterPicture(1, HfPart::LeftHeader, HfPage::Odd, pngImage("second", 16));
        again->setHeaderFooterPicture(1, HfPart::CenterFooter, HfPage::First, pngImage("third", 8));
        again->saveAs(dir.file("twice.xlsx"));
        const auto twice = test::readZip(dir.file("twice.xlsx"));
        const auto both = shapes(twice, "xl/drawings/vmlDrawing1.vml");
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(entry(twice, both.at("LH")), test::tinyPng(16, 16));
        EXPECT_EQ(entry(twice, both.at("CFFIRST")), test::tinyPng(8, 8));
        // The replaced picture's media part is removed rather than left orphaned.
        EXPECT_FALSE(twice.count("xl/media/image1.png"));
        // The sheet already refers to the drawing, so its XML is byte-for-byte that of the first
        // save.
        EXPECT_EQ(entry(twice, "xl/worksheets/sheet1.xml"), sheet);  // the element stays as it was

        // Both removed: the drawing, its parts and the element go.
        auto none = Workbook::open(dir.file("twice.xlsx"));
        none->setHeaderFooterPicture(1, HfPart::LeftHeader, HfPage::Odd, std::nullopt);
        none->setHeaderFooterPicture(1, HfPart::CenterFooter, HfPage::First, std::nullopt);
        none->saveAs(dir.file("none.xlsx"));
        const auto gone = test::readZip(dir.file("none.xlsx"));
        // Once the last picture goes, no drawing or media part may remain.
        for (const auto& [name, e] : gone) {
            EXPECT_FALSE(name.starts_with("xl/drawings/")) << name;
            EXPECT_FALSE(name.starts_with("xl/media/")) << name;
        }
        const std::string plain = entry(gone, "xl/worksheets/sheet1.xml");
        EXPECT_EQ(plain.find("legacyDrawingHF"), std::string::npos);
        EXPECT_EQ(entry(gone, "xl/worksheets/_rels/sheet1.xml.rels").find("vmlDrawing"), std::string::npos);
        // Reopening must read the header and footer as having no picture, confirming that the
        // element and relationship are really gone.
        EXPECT_EQ(Workbook::open(dir.file("none.xlsx"))->pageTexts(1).picture, HfPicture::No);
    }
}

// Removing a picture a sheet does not have adds nothing: no drawing, no relationships.
TEST(HeaderFooterPictures, RemovingWhatIsNotThereAddsNothing) {
    TempDir dir;
    test::makeWorkbook(dir.file("in.xlsx"), {{.name = "One", .header = "&CTitle"}});
    auto book = Workbook::open(dir.file("in.xlsx"));
    book->setHeaderFooterPicture(1, HfPart::RightFooter, HfPage::Even, std::nullopt);
    book->saveAs(dir.file("out.xlsx"));
    const auto before = test::readZip(dir.file("in.xlsx"));
    const auto after = test::readZip(dir.file("out.xlsx"));
    ASSERT_EQ(after.size(), before.size());
    // Uncompressed data is compared, so re-deflating is allowed here but any change of content is
    // not.
    for (const auto& [name, e] : before) EXPECT_EQ(after.at(name).data, e.data) << name;
}

TEST(HeaderFooterPictures, ExistingDrawingKeepsItsOtherShapes) {
    TempDir dir;
    // This drawing already holds LH and CH pictures, both JPEG.
    const fs::path source = test::corpusDir() / "xlsxwriter" / "header_image02.xlsx";  // LH and CH, JPEG
    auto book = Workbook::open(source.string());
    book->setHeaderFooterPicture(1, HfPart::CenterHeader, HfPage::Odd, pngImage("center", 20));
    book->setHeaderFooterPicture(1, HfPart::RightFooter, HfPage::Odd, pngImage("right", 10));
    book->saveAs(dir.file("out.xlsx"));
    const auto before = test::readZip(source.string());
    const auto after = test::readZip(dir.file("out.xlsx"));
    const auto before_shapes = shapes(before, "xl/drawings/vmlDrawing1.vml");
    const auto found = shapes(after, "xl/drawings/vmlDrawing1.vml");
    ASSERT_EQ(found.size(), 3u);
    // The untouched LH shape keeps both its media part and that part's compressed bytes.
    EXPECT_EQ(found.at("LH"), before_shapes.at("LH"));
    EXPECT_EQ(after.at(found.at("LH")).compressed, before.at(before_shapes.at("LH")).compressed);
    EXPECT_EQ(entry(after, found.at("CH")), test::tinyPng(20, 20));
    EXPECT_FALSE(after.count(before_shapes.at("CH")));  // the replaced picture is dropped
    // The sheet already had its drawing relationship, so its relationships part is unchanged.
    EXPECT_EQ(entry(after, "xl/worksheets/_rels/sheet1.xml.rels"),
              entry(before, "xl/worksheets/_rels/sheet1.xml.rels"));
    // PNG's content type has to be added, because the existing pictures are only JPEG.
    EXPECT_NE(entry(after, "[Content_Types].xml").find("Extension=\"png\""), std::string::npos);
}

TEST(HeaderFooterPictures, NotesDrawingIsLeftAlone) {
    TempDir dir;
    const fs::path source = test::corpusDir() / "xlsxwriter" / "comment01.xlsx";
    auto book = Workbook::open(source.string());
    book->setHeaderFooter(1, HfPart::LeftHeader, "&G");
    book->setHeaderFooterPicture(1, HfPart::LeftHeader, HfPage::Odd, pngImage("logo", 32));
    book->saveAs(dir.file("out.xlsx"));
    const auto before = test::readZip(source.string());
    const auto after = test::readZip(dir.file("out.xlsx"));
    // The notes drawing already takes vmlDrawing1, so it must stay byte-identical while the header
    // and footer drawing gets vmlDrawing2.
    EXPECT_EQ(after.at("xl/drawings/vmlDrawing1.vml").compressed, before.at("xl/drawings/vmlDrawing1.vml").compressed);
    EXPECT_EQ(shapes(after, "xl/drawings/vmlDrawing2.vml").size(), 1u);
    const std::string sheet = entry(after, "xl/worksheets/sheet1.xml");
    const size_t notes = sheet.find("<legacyDrawing r:id=\"rId1\"/>");
    ASSERT_NE(notes, std::string::npos) << sheet;
    // The header and footer drawing element must come after the notes drawing element.
    EXPECT_GT(sheet.find("<legacyDrawingHF r:id=\"rId"), notes);
    EXPECT_NE(entry(after, "xl/worksheets/_rels/sheet1.xml.rels").find("comments"), std::string::npos);
}

}  // namespace
}  // namespace qm::wb
