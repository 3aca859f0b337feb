// Writes the seed inputs of the fuzz targets into fuzz/seeds/<target>/. Run once by hand
// (build/bin/fuzz_make_seeds fuzz/seeds) when the seeds need to change; the files it writes
// are kept in the repository so that every test build replays the same ones.

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fixtures/biff8_writer.h"
#include "fixtures/compound_writer.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiny_png.h"
#include "fixtures/zip_builder.h"
#include "fixtures/zip_reader.h"

namespace fs = std::filesystem;

namespace {

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A small worksheet part that ends the way real ones do.
std::string sheetXml(int rows, const std::string& headerFooter) {
    std::string xml = "<worksheet xmlns=\"" + kMain + "\"><sheetData>";
    for (int r = 1; r <= rows; ++r)
        xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 37 % 101) +
               "</v></c></row>";
    return xml + "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>" +
           headerFooter + "</worksheet>";
}

// A package written part by part, for layouts libxlsxwriter does not make.
std::vector<std::pair<std::string, std::string>> handMadePackage(const std::string& sheet) {
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
}

void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    qm::test::writeFile(file.string(), bytes);
}

std::string settings(std::initializer_list<int> bytes) {
    std::string s(12, '\0');
    size_t i = 0;
    for (int b : bytes) s[i++] = static_cast<char>(b);
    return s;
}

// Record streams of binary workbooks: a record is its type and length, seven bits a byte, then
// its data.
std::string varint(uint32_t v) {
    std::string out;
    do {
        const uint32_t low = v & 0x7F;
        v >>= 7;
        out += static_cast<char>(v ? 0x80 | low : low);
    } while (v);
    return out;
}
std::string rec(uint32_t type, const std::string& data = {}) {
    return varint(type) + varint(static_cast<uint32_t>(data.size())) + data;
}
std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}
// An ASCII text as a wide string (its count of UTF-16 units, then the units).
std::string wide(const std::string& ascii) {
    std::string s = le32(static_cast<uint32_t>(ascii.size()));
    for (char c : ascii) s += std::string{c, '\0'};
    return s;
}
const std::string kNullString = le32(0xFFFFFFFF);

std::string headerFooterRecord(const std::string& oddHeader) {
    std::string d = std::string("\x0C\x00", 2) + wide(oddHeader) + kNullString + wide("&CEven") + kNullString +
                    kNullString + wide("");
    return rec(479, d) + rec(480);
}

// A worksheet part: its cells, a custom view with its own header and footer, the page setup,
// then `pageEnd`, a drawing and the sheet's end.
std::string sheetRecords(const std::string& pageEnd) {
    std::string cells = rec(145);
    for (int r = 0; r < 4; ++r) cells += rec(0, le32(static_cast<uint32_t>(r)) + std::string(13, '\0')) + rec(2, std::string(12, 'c'));
    cells += rec(146);
    const std::string view = rec(422) + rec(423, std::string(40, '\0')) + rec(476, std::string(48, '\0')) +
                             headerFooterRecord("&CView") + rec(424) + rec(425);
    const std::string setup = rec(477, std::string(2, '\0')) + rec(476, std::string(48, '\0')) + rec(478, std::string(34, '\0'));
    return rec(129) + rec(148, std::string(16, '\0')) + cells + view + setup + pageEnd + rec(550, wide("rId9")) + rec(130);
}

// A binary workbook of a worksheet with a header and footer, a chart sheet and a worksheet
// without one.
std::vector<std::pair<std::string, std::string>> binaryPackage() {
    std::string bundles;
    const char* names[] = {"Data", "Chart", "Plain"};
    for (uint32_t i = 0; i < 3; ++i)
        bundles += rec(156, le32(0) + le32(i + 1) + wide("rId" + std::to_string(i + 1)) + wide(names[i]));
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/></Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"},
        {"xl/workbook.bin", rec(131) + rec(143) + bundles + rec(144) + rec(132)},
        {"xl/_rels/workbook.bin.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.bin\"/>"
         "<Relationship Id=\"rId2\" Type=\"" + rel + "chartsheet\" Target=\"chartsheets/sheet1.bin\"/>"
         "<Relationship Id=\"rId3\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet2.bin\"/></Relationships>"},
        {"xl/worksheets/sheet1.bin", sheetRecords(headerFooterRecord("&LLeft&RPage &P"))},
        {"xl/chartsheets/sheet1.bin", rec(129) + rec(130)},
        {"xl/worksheets/sheet2.bin", sheetRecords("")},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: fuzz_make_seeds <seed folder>\n";
        return 2;
    }
    const fs::path root = argv[1];

    // Workbooks: made by libxlsxwriter, by hand, and two that are not workbooks at all.
    const fs::path wb = root / "workbook_fuzz";
    fs::create_directories(wb);
    qm::test::makeThreeSheets((wb / "three_sheets.xlsx").string());
    qm::test::makeWorkbook((wb / "headers.xlsx").string(),
                           {{.name = "Budget", .header = "&LOld left&RPage &P", .footer = "&C&\"Arial,Bold\"&12Foot && more",
                             .rows = 5, .pageBreak = true, .landscape = true},
                            {.name = "Chart", .chart = true},
                            {.name = "Notes", .footer = "&L&D &T&R&F/&A"}});
    qm::test::TempDir tmp;
    qm::test::writeZip(tmp.file("hand.xlsx"),
                       handMadePackage(sheetXml(4, "<headerFooter differentFirst=\"1\"><oddHeader>&amp;LA&amp;CB</oddHeader>"
                                                   "<firstHeader>&amp;CFirst</firstHeader></headerFooter><rowBreaks count=\"1\"/>")));
    put(wb / "hand_made.xlsx", qm::test::readFile(tmp.file("hand.xlsx")));
    qm::test::writeZip(tmp.file("none.xlsx"), handMadePackage(sheetXml(2, "")));
    put(wb / "no_header_footer.xlsx", qm::test::readFile(tmp.file("none.xlsx")));
    // A sheet with a header picture: its drawing element, the drawing (which a save given a
    // picture reads and rewrites), its relationships and the picture.
    {
        const std::string rNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        std::string sheet = sheetXml(3, "<headerFooter><oddHeader>&amp;L&amp;G&amp;CTitle</oddHeader></headerFooter>"
                                        "<legacyDrawing r:id=\"rId2\"/><legacyDrawingHF r:id=\"rId1\"/>");
        sheet.insert(sheet.find('>'), " xmlns:r=\"" + rNs + "\"");
        auto package = handMadePackage(sheet);
        package[0].second.insert(package[0].second.find("<Override"),
                                 "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"
                                 "<Default Extension=\"png\" ContentType=\"image/png\"/>");
        const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        package.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                           rels + "<Relationship Id=\"rId1\" Type=\"" + rNs + "/vmlDrawing\" Target=\"../drawings/vmlDrawing1.vml\"/>"
                                  "<Relationship Id=\"rId2\" Type=\"" + rNs + "/vmlDrawing\" Target=\"../drawings/vmlDrawing2.vml\"/>"
                                  "</Relationships>"});
        package.push_back({"xl/drawings/vmlDrawing1.vml",
                           "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
                           "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>"
                           "<v:shapetype id=\"_x0000_t75\" coordsize=\"21600,21600\" o:spt=\"75\"/>"
                           "<v:shape id=\"LH\" o:spid=\"_x0000_s1025\" type=\"#_x0000_t75\" style=\"width:24pt;height:12pt\">"
                           "<v:imagedata o:relid=\"rId1\" o:title=\"logo\"/></v:shape></xml>"});
        package.push_back({"xl/drawings/_rels/vmlDrawing1.vml.rels",
                           rels + "<Relationship Id=\"rId1\" Type=\"" + rNs + "/image\" Target=\"../media/image1.png\"/></Relationships>"});
        package.push_back({"xl/drawings/vmlDrawing2.vml", "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\"/>"});
        package.push_back({"xl/media/image1.png", qm::test::tinyPng(32, 16)});
        qm::test::writeZip(tmp.file("drawing.xlsx"), package);
        put(wb / "header_drawing.xlsx", qm::test::readFile(tmp.file("drawing.xlsx")));
    }
    const std::string three = qm::test::readFile((wb / "three_sheets.xlsx").string());
    put(wb / "cut_short.xlsx", three.substr(0, three.size() / 2));
    put(wb / "not_a_zip.xlsx", "Name,Amount\nA,1\n");
    qm::test::writeZip(tmp.file("binary.xlsb"), binaryPackage());
    put(wb / "binary.xlsb", qm::test::readFile(tmp.file("binary.xlsb")));

    // Binary worksheet parts; the first byte sets the size of the pieces, as for the XML ones.
    const fs::path rs = root / "record_scanner_fuzz";
    const std::string withRecord = sheetRecords(headerFooterRecord("&LLeft&C&\"Arial\"&10Mid"));
    const std::vector<std::pair<std::string, std::string>> streams = {
        {"with_record.bin", withRecord},
        {"without.bin", sheetRecords("")},
        {"no_page_setup.bin", rec(129) + rec(145) + rec(146) + rec(551, wide("rId1")) + rec(130)},
        {"cut_short.bin", withRecord.substr(0, withRecord.size() - 5)},
        {"workbook_part.bin", binaryPackage()[2].second},
    };
    char pieceSize = 3;
    for (const auto& [name, part] : streams) put(rs / name, std::string(1, pieceSize += 17) + part);

    // Worksheet parts; the first byte sets the size of the pieces they are fed in.
    const fs::path sc = root / "sheet_scanner_fuzz";
    const std::string ws = "<worksheet xmlns=\"" + kMain + "\">";
    const std::vector<std::pair<std::string, std::string>> sheets = {
        {"plain.xml", sheetXml(3, "<headerFooter><oddHeader>&amp;LLeft&amp;RPage &amp;P</oddHeader></headerFooter>")},
        {"none.xml", ws + "<sheetData/><pageSetup/><drawing r:id=\"x\"/></worksheet>"},
        {"prefixed.xml", "<x:worksheet xmlns:x=\"" + kMain + "\"><x:sheetData><x:row r=\"1\"/></x:sheetData>"
                         "<x:headerFooter><x:oddFooter>F</x:oddFooter></x:headerFooter></x:worksheet>"},
        {"strict.xml", "<worksheet xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><sheetData/><tableParts/></worksheet>"},
        {"markup.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- <headerFooter> -->" + ws +
                           "<sheetData><row><c t=\"inlineStr\" s=\"a>b\"><is><t><![CDATA[</sheetData><rowBreaks/>]]></t></is></c></row>"
                           "</sheetData><!-- <rowBreaks/> --><?pi <drawing/>?><headerFooter/></worksheet>"},
        {"alternate.xml", "<worksheet xmlns=\"" + kMain + "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                          "<sheetData/><mc:AlternateContent><mc:Choice Requires=\"x14\"><legacyDrawingHF/></mc:Choice>"
                          "</mc:AlternateContent><extLst/></worksheet>"},
        {"doctype.xml", "<!DOCTYPE worksheet [<!ENTITY a \"b\">]>" + ws + "<sheetData/></worksheet>"},
    };
    char piece = 1;
    for (const auto& [name, xml] : sheets) put(sc / name, std::string(1, piece += 13) + xml);

    // Header and footer strings with every kind of code.
    const fs::path hf = root / "header_footer_fuzz";
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"sections.txt", "&LLeft&CCenter&RRight"},
        {"pages.txt", "Page &P of &N"},
        {"font.txt", "&\"Arial,Bold\"&12Title && Co"},
        {"codes.txt", "&L&\"Times New Roman,Italic\"&KFF0000Red&C&D &T&R&F/&A&Z&G"},
        {"open_endings.txt", "&Lab&&C&\"open font&Rtail&"},
        {"repeated.txt", "before&Lone&Ccentre&Ltwo&R&B&I&U&S&X&Y"},
        {"utf8.txt", "&CДобрый день &P \xF0\x9F\x98\x80&R\xE2\x82\xAC&\xC3\xA9"},
    };
    for (const auto& [name, text] : texts) put(hf / name, text);

    // Splice inputs: twelve bytes of settings, then the payload (see the target).
    const fs::path ds = root / "deflate_splice_fuzz";
    const std::string part = sheetXml(30, "<headerFooter><oddHeader>&amp;LOld</oddHeader></headerFooter>");
    // Level 6 made from a sheet repeated, the cut near its end; with fixed codes and sync
    // flushes; with stored blocks; closing the block at the cut.
    put(ds / "level6_end.bin", settings({6, 0, 0, 8, 0xF0, 0x00, 20, 30, 40, 27, 0x01}) + part);
    put(ds / "fixed_flushes.bin", settings({6, 4 + 5 * 7, 0x41, 2, 0xE0, 0x00, 5, 70, 255, 3, 0x05}) + part);
    put(ds / "stored_inside.bin", settings({0, 0, 0, 1, 0x80, 0x00, 12, 12, 8, 255, 0x34}) + part);
    put(ds / "huffman_only.bin", settings({9, 2, 0x13, 40, 0xFF, 0xF0, 2, 0, 2, 111, 0x07}) + part);
    put(ds / "rle_partial.bin", settings({1, 3, 0x2A, 5, 0x70, 0x10, 70, 9, 100, 9, 0x0E}) + part);
    // A stored stream taken as it is: zlib's own, and one with a damaged block type.
    const std::string stream = qm::test::rawDeflate(part + part, 6);
    put(ds / "raw_stream.bin", settings({230, 0, 0, 0, 0xF8, 0x00, 10, 20, 30, 77, 0x05}) + stream);
    std::string damaged = stream;
    damaged[0] = static_cast<char>(damaged[0] | 0x06);
    put(ds / "raw_damaged.bin", settings({250, 0, 0, 0, 0x80, 0x00, 0, 0, 0, 1, 0x01}) + damaged);

    // Workbook streams of legacy workbooks, written record by record: sheets of every kind, texts
    // in Latin-1 and UTF-16, an embedded chart before DIMENSIONS, and three that are refused.
    namespace b8 = qm::test::biff8;
    const fs::path xl = root / "biff8_fuzz";
    put(xl / "mixed.bin", b8::workbookStream({{.name = "Data", .header = b8::latin1Text("&LOld &P"), .footer = b8::utf16Text(u"&C\u20AC"), .rows = 3},
                                              {.name = "Chart", .listedType = 2, .bofType = 0x0020},
                                              {.name = "Dialog", .dialog = true, .rows = 1},
                                              {.name = "Bare", .setup = false, .rows = 2}}));
    put(xl / "nested_chart.bin", b8::workbookStream({{.name = "N", .footer = b8::latin1Text("f"), .chartBeforeDimensions = true, .rows = 2}}));
    put(xl / "no_index.bin", b8::workbookStream({{.name = "A", .index = false, .header = std::string(), .dimensions = false, .rows = 0},
                                                 {.name = "B", .listedType = 1, .bofType = 0x0040}}));
    put(xl / "filepass.bin", b8::workbookStream({{.name = "A"}}, b8::record(0x002F, std::string(10, '\x11'))));
    put(xl / "biff5.bin", b8::bof(0x0005, 0x0500) + b8::record(0x000A, ""));
    const std::string cut = b8::workbookStream({{.name = "A", .header = b8::latin1Text("cut")}});
    put(xl / "cut.bin", cut.substr(0, 90));
    // A whole legacy workbook for the workbook target: the Workbook stream in a compound file.
    const std::string legacy = b8::workbookStream({{.name = "Data", .header = b8::latin1Text("&LOld"), .rows = 120},
                                                   {.name = "Chart", .listedType = 2, .bofType = 0x0020},
                                                   {.name = "Bare", .setup = false, .rows = 4}});
    put(root / "workbook_fuzz" / "legacy.xls", qm::test::version4File(legacy, std::string(4096, 'o')));
    // Picture headers: PNG with and without a resolution, JPEG with a JFIF density, and cut short.
    const fs::path ih = root / "image_header_fuzz";
    const std::string png = qm::test::tinyPng(12, 6, 3780);
    put(ih / "plain.png", qm::test::tinyPng(8, 4));
    put(ih / "phys.png", png);
    put(ih / "cut.png", png.substr(0, 30));
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x02\x01\x01\x2C\x01\x2C\x00\x00", 20) +
                             std::string("\xFF\xC0\x00\x11\x08\x00\x20\x00\x40\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
                                         "\xFF\xD9", 21);
    put(ih / "jfif.jpg", jpeg);
    put(ih / "progressive.jpg", std::string(jpeg).replace(21, 1, "\xC2"));
    put(ih / "cut.jpg", jpeg.substr(0, 24));

    // Zip layouts for the direct writer: a workbook as libxlsxwriter lays it out, the same laid
    // out by hand in every way the writer copies (data descriptors with and without their
    // signature, extra fields, comments, a stored entry, a name that is not UTF-8, entries in
    // another order than their records), and layouts it declines.
    const fs::path zl = root / "zip_layout_fuzz";
    fs::create_directories(zl);
    const std::string made = qm::test::readFile((wb / "three_sheets.xlsx").string());
    put(zl / "three_sheets.xlsx", made);
    std::vector<qm::test::RawEntry> laid;
    for (auto& [name, data] : qm::test::entriesInOrder((wb / "three_sheets.xlsx").string())) {
        qm::test::RawEntry e{.name = name, .data = data};
        e.descriptor = laid.size() % 2 == 0;
        e.descriptorSignature = laid.size() % 4 == 0;
        e.localExtra = qm::test::extraField(0x5455, std::string("\x01\x10\x20\x30\x40", 5));
        e.centralExtra = e.localExtra + qm::test::extraField(0xcafe, "abc");
        e.comment = laid.size() % 3 == 0 ? "about " + name : "";
        e.stored = name == "docProps/app.xml";
        laid.push_back(e);
    }
    laid.push_back({.name = "xl/media/caf\xe9.bin", .data = "not referenced", .stored = true});
    std::vector<size_t> reversed;
    for (size_t i = laid.size(); i-- > 0;) reversed.push_back(i);
    const std::string handLaid = qm::test::buildZip(laid, "Packed by hand", reversed);
    put(zl / "hand_laid.xlsx", handLaid);
    put(wb / "hand_laid.xlsx", handLaid);
    std::vector<qm::test::RawEntry> small = {{.name = "a.xml", .data = std::string(300, 'a')},
                                             {.name = "b.xml", .data = "bbbb", .stored = true}};
    put(zl / "two.zip", qm::test::buildZip(small, "note"));
    small[0].zip64 = true;
    put(zl / "zip64.zip", qm::test::buildZip(small));
    small[0].zip64 = false;
    small[1].flags = 1;
    put(zl / "encrypted.zip", qm::test::buildZip(small));
    put(zl / "empty.zip", qm::test::buildZip({}));
    std::cout << "Seeds written to " << root.string() << "\n";
    return 0;
}
