// Writes the seed inputs of the fuzz targets into fuzz/seeds/<target>/. Run once by hand
// (build/bin/fuzz_make_seeds fuzz/seeds) when the seeds need to change; the files it writes
// are kept in the repository so that every test build replays the same ones.

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "workbook/crypto/package_cipher.h"
#include "workbook/crypto/stream_cipher.h"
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
        xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
               std::to_string(r * 37 % 101) + "</v></c></row>";
    return xml +
           "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
           "footer=\"0.3\"/>" +
           headerFooter + "</worksheet>";
}

// A package written part by part, for layouts libxlsxwriter does not make.
std::vector<std::pair<std::string, std::string>> handMadePackage(const std::string& sheet) {
    return {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + kMain +
                                "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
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
// UTF-16 units as a wide string, as they are: a lone surrogate stays one.
std::string wide(const std::u16string& units) {
    std::string s = le32(static_cast<uint32_t>(units.size()));
    for (char16_t u : units) s += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return s;
}
const std::string kNullString = le32(0xFFFFFFFF);

// A header and footer record whose odd header is the wide string `oddHeader` as stored.
std::string headerFooterStored(const std::string& oddHeader) {
    std::string d =
        std::string("\x0C\x00", 2) + oddHeader + kNullString + wide("&CEven") + kNullString + kNullString + wide("");
    return rec(479, d) + rec(480);
}
std::string headerFooterRecord(const std::string& oddHeader) { return headerFooterStored(wide(oddHeader)); }

// A worksheet part: its cells, a custom view with its own header and footer, the page setup,
// then `pageEnd`, a drawing and the sheet's end.
std::string sheetRecords(const std::string& pageEnd) {
    std::string cells = rec(145);
    for (int r = 0; r < 4; ++r)
        cells += rec(0, le32(static_cast<uint32_t>(r)) + std::string(13, '\0')) + rec(2, std::string(12, 'c'));
    cells += rec(146);
    const std::string view = rec(422) + rec(423, std::string(40, '\0')) + rec(476, std::string(48, '\0')) +
                             headerFooterRecord("&CView") + rec(424) + rec(425);
    const std::string setup =
        rec(477, std::string(2, '\0')) + rec(476, std::string(48, '\0')) + rec(478, std::string(34, '\0'));
    return rec(129) + rec(148, std::string(16, '\0')) + cells + view + setup + pageEnd + rec(550, wide("rId9")) +
           rec(130);
}

// One sheet of a binary workbook: its name, its relationship's kind ("worksheet" or
// "chartsheet"), its part's name under xl/ and the part's records.
struct BinarySheet {
    std::string name, kind, target, records;
};

// A binary workbook of these sheets, each under its own relationship.
std::vector<std::pair<std::string, std::string>> binaryBook(const std::vector<BinarySheet>& sheets) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string bundles, rels;
    for (uint32_t i = 0; i < sheets.size(); ++i) {
        const std::string id = "rId" + std::to_string(i + 1);
        bundles += rec(156, le32(0) + le32(i + 1) + wide(id) + wide(sheets[i].name));
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel + sheets[i].kind + "\" Target=\"" + sheets[i].target +
                "\"/>";
    }
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"bin\" "
         "ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/></Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel + "officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"},
        {"xl/workbook.bin", rec(131) + rec(143) + bundles + rec(144) + rec(132)},
        {"xl/_rels/workbook.bin.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
             "</Relationships>"},
    };
    for (const BinarySheet& s : sheets) parts.emplace_back("xl/" + s.target, s.records);
    return parts;
}

// A binary workbook of a worksheet with a header and footer (`dataPageEnd` after its page
// setup), a chart sheet and a worksheet without one.
std::vector<std::pair<std::string, std::string>> binaryPackage(
    const std::string& dataPageEnd = headerFooterRecord("&LLeft&RPage &P")) {
    return binaryBook({{"Data", "worksheet", "worksheets/sheet1.bin", sheetRecords(dataPageEnd)},
                       {"Chart", "chartsheet", "chartsheets/sheet1.bin", rec(129) + rec(130)},
                       {"Plain", "worksheet", "worksheets/sheet2.bin", sheetRecords("")}});
}

// `bytes` with the first (or the last) `what` in it put as `with`.
std::string replaced(std::string bytes, const std::string& what, const std::string& with) {
    return bytes.replace(bytes.find(what), what.size(), with);
}
std::string replacedLast(std::string bytes, const std::string& what, const std::string& with) {
    return bytes.replace(bytes.rfind(what), what.size(), with);
}

// A package laid out by the zip fixture, whose bytes are the same on every run (libzip stamps
// each entry with the time it is written).
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::vector<qm::test::RawEntry> entries;
    for (const auto& [name, data] : parts) entries.push_back({.name = name, .data = data});
    return qm::test::buildZip(entries);
}

// A compound file of version 3 (512-byte sectors), for what the version-4 fixture does not lay
// out: streams under the 4096-byte cutoff, held in the mini stream, and a directory of many
// sectors. In order: the allocation table, the directory, the mini table, the mini stream, then
// each larger stream; the streams hang from the root as a line of right siblings. It keeps where
// its pieces lie, for the seeds that damage one of them.
struct Compound {
    static constexpr uint32_t kSector = 512;
    std::string bytes;
    std::vector<uint32_t> fatSectors, directory, miniFat;
    std::vector<std::vector<uint32_t>> chains;  // each stream's sectors, mini sectors under the cutoff
    static size_t offset(uint32_t sector) { return (static_cast<size_t>(sector) + 1) * kSector; }
    size_t entry(uint32_t id) const { return offset(directory[id / 4]) + id % 4 * 128; }
    size_t fatSlot(uint32_t sector) const { return offset(fatSectors[sector / 128]) + sector % 128 * 4; }
    size_t miniFatSlot(uint32_t mini) const { return offset(miniFat[mini / 128]) + mini % 128 * 4; }
};

Compound version3File(const std::vector<std::pair<std::string, std::string>>& streams) {
    using qm::test::putLe32;
    constexpr uint32_t kSector = Compound::kSector, kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kCutoff = 4096;
    auto units = [](size_t bytes, size_t unit) { return static_cast<uint32_t>((bytes + unit - 1) / unit); };
    uint32_t miniSectors = 0, largeSectors = 0;
    for (const auto& [name, data] : streams) {
        if (data.size() < kCutoff)
            miniSectors += units(data.size(), 64);
        else
            largeSectors += units(data.size(), kSector);
    }
    const uint32_t dirSectors = units(streams.size() + 1, 4), miniFatSectors = units(miniSectors, 128),
                   miniStreamSectors = units(miniSectors * 64, kSector);
    const uint32_t others = dirSectors + miniFatSectors + miniStreamSectors + largeSectors;
    uint32_t fatCount = 1;
    while (fatCount * 128 < fatCount + others) ++fatCount;

    Compound c;
    std::vector<uint32_t> fat(fatCount * 128, kFree), miniFat(miniFatSectors * 128, kFree);
    uint32_t next = 0, nextMini = 0;
    auto link = [](std::vector<uint32_t>& table, const std::vector<uint32_t>& chain) {
        for (size_t i = 0; i < chain.size(); ++i) table[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : kEnd;
    };
    auto take = [&](uint32_t count) {
        std::vector<uint32_t> chain;
        while (chain.size() < count) chain.push_back(next++);
        link(fat, chain);
        return chain;
    };
    for (uint32_t i = 0; i < fatCount; ++i) c.fatSectors.push_back(next), fat[next++] = 0xFFFFFFFD;
    c.directory = take(dirSectors);
    c.miniFat = take(miniFatSectors);
    const std::vector<uint32_t> miniStream = take(miniStreamSectors);
    for (const auto& [name, data] : streams) {
        if (data.size() >= kCutoff) {
            c.chains.push_back(take(units(data.size(), kSector)));
            continue;
        }
        std::vector<uint32_t> chain;
        while (chain.size() < units(data.size(), 64)) chain.push_back(nextMini++);
        link(miniFat, chain);
        c.chains.push_back(chain);
    }

    c.bytes.assign(Compound::offset(next), '\0');
    std::string& f = c.bytes;
    const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    f.replace(0, 8, reinterpret_cast<const char*>(sig), 8);
    f[0x18] = 0x3E, f[0x1A] = 3, f[0x1C] = '\xFE', f[0x1D] = '\xFF', f[0x1E] = 9, f[0x20] = 6;
    putLe32(f, 0x2C, fatCount);
    putLe32(f, 0x30, c.directory[0]);
    putLe32(f, 0x38, kCutoff);
    putLe32(f, 0x3C, c.miniFat.empty() ? kEnd : c.miniFat[0]);
    putLe32(f, 0x40, miniFatSectors);
    putLe32(f, 0x44, kEnd);
    for (uint32_t i = 0; i < 109; ++i) putLe32(f, 0x4C + 4 * i, i < fatCount ? c.fatSectors[i] : kFree);
    for (uint32_t s = 0; s < fat.size(); ++s) putLe32(f, c.fatSlot(s), fat[s]);
    for (uint32_t m = 0; m < miniFat.size(); ++m) putLe32(f, c.miniFatSlot(m), miniFat[m]);

    // The directory: unused entries point nowhere, the root's child is the first stream.
    for (uint32_t id = 0; id < dirSectors * 4; ++id)
        for (size_t field : {68, 72, 76}) putLe32(f, c.entry(id) + field, kFree);
    auto entry = [&](uint32_t id, const std::string& name, char type, uint32_t child, uint32_t right, uint32_t start,
                     uint32_t size) {
        const size_t at = c.entry(id);
        for (size_t i = 0; i < name.size(); ++i) f[at + 2 * i] = name[i];
        f[at + 64] = static_cast<char>(2 * name.size() + 2);
        f[at + 66] = type, f[at + 67] = 1;
        putLe32(f, at + 72, right), putLe32(f, at + 76, child);
        putLe32(f, at + 116, start), putLe32(f, at + 120, size);
    };
    entry(0, "Root Entry", 5, streams.empty() ? kFree : 1, kFree, miniStream.empty() ? kEnd : miniStream[0],
          miniSectors * 64);
    for (uint32_t i = 0; i < streams.size(); ++i) {
        const std::string& data = streams[i].second;
        const std::vector<uint32_t>& chain = c.chains[i];
        entry(i + 1, streams[i].first, 2, kFree, i + 1 < streams.size() ? i + 2 : kFree,
              chain.empty() ? kEnd : chain[0], static_cast<uint32_t>(data.size()));
        const bool mini = data.size() < kCutoff;
        const size_t unit = mini ? 64 : kSector;
        for (size_t k = 0; k < chain.size(); ++k) {
            const size_t at = mini ? Compound::offset(miniStream[chain[k] * 64 / kSector]) + chain[k] * 64 % kSector
                                   : Compound::offset(chain[k]);
            const std::string piece = data.substr(k * unit, unit);
            f.replace(at, piece.size(), piece);
        }
    }
    return c;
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
    qm::test::makeWorkbook((wb / "headers.xlsx").string(), {{.name = "Budget",
                                                             .header = "&LOld left&RPage &P",
                                                             .footer = "&C&\"Arial,Bold\"&12Foot && more",
                                                             .rows = 5,
                                                             .pageBreak = true,
                                                             .landscape = true},
                                                            {.name = "Chart", .chart = true},
                                                            {.name = "Notes", .footer = "&L&D &T&R&F/&A"}});
    qm::test::TempDir tmp;
    qm::test::writeZip(
        tmp.file("hand.xlsx"),
        handMadePackage(sheetXml(4,
                                 "<headerFooter differentFirst=\"1\"><oddHeader>&amp;LA&amp;CB</oddHeader>"
                                 "<firstHeader>&amp;CFirst</firstHeader></headerFooter><rowBreaks count=\"1\"/>")));
    put(wb / "hand_made.xlsx", qm::test::readFile(tmp.file("hand.xlsx")));
    qm::test::writeZip(tmp.file("none.xlsx"), handMadePackage(sheetXml(2, "")));
    put(wb / "no_header_footer.xlsx", qm::test::readFile(tmp.file("none.xlsx")));
    // A sheet with a header picture: its drawing element, the drawing (which a save given a
    // picture reads and rewrites), its relationships and the picture.
    {
        const std::string rNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        std::string sheet = sheetXml(3,
                                     "<headerFooter><oddHeader>&amp;L&amp;G&amp;CTitle</oddHeader></headerFooter>"
                                     "<legacyDrawing r:id=\"rId2\"/><legacyDrawingHF r:id=\"rId1\"/>");
        sheet.insert(sheet.find('>'), " xmlns:r=\"" + rNs + "\"");
        auto package = handMadePackage(sheet);
        package[0].second.insert(
            package[0].second.find("<Override"),
            "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"
            "<Default Extension=\"png\" ContentType=\"image/png\"/>");
        const std::string rels =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        package.push_back(
            {"xl/worksheets/_rels/sheet1.xml.rels", rels + "<Relationship Id=\"rId1\" Type=\"" + rNs +
                                                        "/vmlDrawing\" Target=\"../drawings/vmlDrawing1.vml\"/>"
                                                        "<Relationship Id=\"rId2\" Type=\"" +
                                                        rNs +
                                                        "/vmlDrawing\" Target=\"../drawings/vmlDrawing2.vml\"/>"
                                                        "</Relationships>"});
        package.push_back(
            {"xl/drawings/vmlDrawing1.vml",
             "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
             "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>"
             "<v:shapetype id=\"_x0000_t75\" coordsize=\"21600,21600\" o:spt=\"75\"/>"
             "<v:shape id=\"LH\" o:spid=\"_x0000_s1025\" type=\"#_x0000_t75\" style=\"width:24pt;height:12pt\">"
             "<v:imagedata o:relid=\"rId1\" o:title=\"logo\"/></v:shape></xml>"});
        package.push_back({"xl/drawings/_rels/vmlDrawing1.vml.rels",
                           rels + "<Relationship Id=\"rId1\" Type=\"" + rNs +
                               "/image\" Target=\"../media/image1.png\"/></Relationships>"});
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
    // Binary workbooks whose first worksheet has two header and footer records, or a header with
    // lone surrogates; a binary workbook of 256 worksheets.
    const std::string twoRecords = headerFooterRecord("&LOne") + headerFooterRecord("&RTwo");
    const std::string loneSurrogate = headerFooterStored(wide(u"&L\xD83Dx&R\xDE00"));
    std::vector<BinarySheet> many;
    for (int i = 1; i <= 256; ++i)
        many.push_back({"Sheet" + std::to_string(i), "worksheet", "worksheets/sheet" + std::to_string(i) + ".bin",
                        rec(129) + rec(130)});
    const auto manySheets = binaryBook(many);
    put(wb / "two_header_records.xlsb", zipOf(binaryPackage(twoRecords)));
    put(wb / "lone_surrogate.xlsb", zipOf(binaryPackage(loneSurrogate)));
    put(wb / "many_sheets.xlsb", zipOf(manySheets));

    // Binary worksheet parts; the first byte sets the size of the pieces, as for the XML ones.
    const fs::path rs = root / "record_scanner_fuzz";
    const std::string withRecord = sheetRecords(headerFooterRecord("&LLeft&C&\"Arial\"&10Mid"));
    const std::string without = sheetRecords("");
    const std::vector<std::pair<std::string, std::string>> streams = {
        {"with_record.bin", withRecord},
        {"without.bin", without},
        {"no_page_setup.bin", rec(129) + rec(145) + rec(146) + rec(551, wide("rId1")) + rec(130)},
        {"cut_short.bin", withRecord.substr(0, withRecord.size() - 5)},
        {"workbook_part.bin", binaryPackage()[2].second},
        // Heads longer than any record has: a cell's length in five bytes, the margins' type in
        // three.
        {"length_five_bytes.bin", replaced(without, rec(2, std::string(12, 'c')),
                                           std::string("\x02\x8C\x80\x80\x80\x00", 6) + std::string(12, 'c'))},
        {"type_three_bytes.bin", replacedLast(without, rec(476, std::string(48, '\0')),
                                              std::string("\xDC\x83\x00\x30", 4) + std::string(48, '\0'))},
        // A header and footer record whose first text claims 0x7FFFFFFF units; two of them at
        // the sheet's level; a header with a high surrogate before a letter and a low one at its
        // end.
        {"header_length_7fffffff.bin", sheetRecords(headerFooterStored(le32(0x7FFFFFFF) + std::string("&\0C\0", 4)))},
        {"two_header_records.bin", sheetRecords(twoRecords)},
        {"lone_surrogate.bin", sheetRecords(loneSurrogate)},
        // The workbook part of a workbook of many sheets.
        {"many_bundles.bin", manySheets[2].second},
    };
    char pieceSize = 3;
    for (const auto& [name, part] : streams) put(rs / name, std::string(1, pieceSize += 17) + part);

    // Worksheet parts; the first byte sets the size of the pieces they are fed in.
    const fs::path sc = root / "sheet_scanner_fuzz";
    const std::string ws = "<worksheet xmlns=\"" + kMain + "\">";
    const std::vector<std::pair<std::string, std::string>> sheets = {
        {"plain.xml", sheetXml(3, "<headerFooter><oddHeader>&amp;LLeft&amp;RPage &amp;P</oddHeader></headerFooter>")},
        {"none.xml", ws + "<sheetData/><pageSetup/><drawing r:id=\"x\"/></worksheet>"},
        {"prefixed.xml", "<x:worksheet xmlns:x=\"" + kMain +
                             "\"><x:sheetData><x:row r=\"1\"/></x:sheetData>"
                             "<x:headerFooter><x:oddFooter>F</x:oddFooter></x:headerFooter></x:worksheet>"},
        {"strict.xml",
         "<worksheet xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><sheetData/><tableParts/></worksheet>"},
        {"markup.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- <headerFooter> -->" + ws +
                           "<sheetData><row><c t=\"inlineStr\" "
                           "s=\"a>b\"><is><t><![CDATA[</sheetData><rowBreaks/>]]></t></is></c></row>"
                           "</sheetData><!-- <rowBreaks/> --><?pi <drawing/>?><headerFooter/></worksheet>"},
        {"alternate.xml",
         "<worksheet xmlns=\"" + kMain +
             "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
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
    put(xl / "mixed.bin",
        b8::workbookStream(
            {{.name = "Data", .header = b8::latin1Text("&LOld &P"), .footer = b8::utf16Text(u"&C\u20AC"), .rows = 3},
             {.name = "Chart", .listedType = 2, .bofType = 0x0020},
             {.name = "Dialog", .dialog = true, .rows = 1},
             {.name = "Bare", .setup = false, .rows = 2}}));
    put(xl / "nested_chart.bin",
        b8::workbookStream({{.name = "N", .footer = b8::latin1Text("f"), .chartBeforeDimensions = true, .rows = 2}}));
    put(xl / "no_index.bin",
        b8::workbookStream({{.name = "A", .index = false, .header = std::string(), .dimensions = false, .rows = 0},
                            {.name = "B", .listedType = 1, .bofType = 0x0040}}));
    put(xl / "filepass.bin", b8::workbookStream({{.name = "A"}}, b8::record(0x002F, std::string(10, '\x11'))));
    put(xl / "biff5.bin", b8::bof(0x0005, 0x0500) + b8::record(0x000A, ""));
    // Excel 5.0/95 streams: texts as bytes in the code page (1252, 437, none, one the system
    // does not know), INDEX with 2-byte row numbers, a chart sheet.
    put(xl / "biff5_sheets.bin",
        b8::workbookStream(
            {{.name = "Caf\xE9", .header = b8::byteText("&LOld \x80"), .footer = b8::byteText("f"), .rows = 5},
             {.name = "Chart", .listedType = 2, .bofType = 0x0020}},
            "", 1252));
    put(xl / "biff5_cp437.bin",
        b8::workbookStream({{.name = "\x80", .header = b8::byteText("\x9B"), .rows = 2}}, "", 437));
    put(xl / "biff5_no_code_page.bin",
        b8::workbookStream({{.name = "A", .footer = b8::byteText("x"), .rows = 1}}, "", 0));
    put(xl / "biff5_unknown_code_page.bin",
        b8::workbookStream({{.name = "A\xFF", .header = b8::byteText("\xFE\xFF"), .rows = 1}}, "", 12345));
    const std::string cut = b8::workbookStream({{.name = "A", .header = b8::latin1Text("cut")}});
    put(xl / "cut.bin", cut.substr(0, 90));
    // Records not to be trusted: a HEADER whose length runs 100 bytes past the stream's end, a
    // HEADER whose text goes on in a CONTINUE record, a sheet with two HEADER records, a sheet
    // listed at an offset inside another record, and a workbook of 256 sheets.
    {
        const std::string runsOn = b8::record(0x0014, b8::latin1Text("&LRuns on"));
        std::string past = b8::workbookStream({{.name = "A", .rows = 2, .extra = runsOn}});
        const size_t at = past.find(runsOn);
        past.replace(at + 2, 2, b8::le16(static_cast<uint16_t>(past.size() - at - 4 + 100)));
        put(xl / "header_past_end.bin", past);
        const std::string continued = b8::record(0x0014, b8::le16(14) + std::string(1, '\0') + "&LFirst ") +
                                      b8::record(0x003C, std::string(1, '\0') + "second");
        put(xl / "continue_after_header.bin",
            b8::workbookStream({{.name = "A", .footer = b8::latin1Text("&Cfoot"), .extra = continued}}));
        put(xl / "two_headers.bin", b8::workbookStream({{.name = "A",
                                                         .header = b8::latin1Text("&CSecond"),
                                                         .extra = b8::record(0x0014, b8::latin1Text("&CFirst"))},
                                                        {.name = "B", .header = b8::latin1Text("&COne")}}));
        // The sheet list follows BOF and CodePage; B is listed 26 bytes into A, inside its INDEX.
        std::string inside =
            b8::workbookStream({{.name = "A", .header = b8::latin1Text("&LA")}, {.name = "B", .rows = 1}});
        const size_t first = b8::bof(0x0005).size() + 6, second = first + 4 + b8::get16(inside, first + 2);
        inside.replace(second + 4, 4, b8::le32(b8::get32(inside, first + 4) + 26));
        put(xl / "sheet_offset_mid_record.bin", inside);
        std::vector<b8::SheetSpec> sheets;
        for (int i = 1; i <= 256; ++i)
            sheets.push_back({.name = "S" + std::to_string(i),
                              .index = false,
                              .header = b8::latin1Text("&C" + std::to_string(i)),
                              .setup = false,
                              .dimensions = false,
                              .rows = 0});
        put(xl / "many_sheets.bin", b8::workbookStream(sheets));
    }
    // A whole legacy workbook for the workbook target: the Workbook stream in a compound file.
    const std::string legacy = b8::workbookStream({{.name = "Data", .header = b8::latin1Text("&LOld"), .rows = 120},
                                                   {.name = "Chart", .listedType = 2, .bofType = 0x0020},
                                                   {.name = "Bare", .setup = false, .rows = 4}});
    const std::string legacyFile = qm::test::version4File(legacy, std::string(4096, 'o'));
    put(wb / "legacy.xls", legacyFile);
    // The same file damaged one way each: the Workbook stream's chain comes round on itself,
    // runs past the file's end, or runs one sector past the stream into the directory (a shape
    // other readers open); the directory's chain comes round; the header names sectors of 2^16
    // bytes or of a shift no file has; the Workbook stream claims 4 GB, or ends inside a record.
    {
        using qm::test::putLe32;
        constexpr size_t kSector = 4096, kFat = kSector, kWorkbookEntry = 2 * kSector + 128;
        const auto lastOfWorkbook = static_cast<uint32_t>(2 + (legacy.size() - 1) / kSector);
        const auto pastEnd = static_cast<uint32_t>(legacyFile.size() / kSector - 1);
        auto damaged = [&](const char* name, const auto& damage) {
            std::string f = legacyFile;
            damage(f);
            put(wb / name, f);
        };
        damaged("fat_loop.xls", [&](std::string& f) { putLe32(f, kFat + 4 * lastOfWorkbook, 2); });
        damaged("chain_past_end.xls", [&](std::string& f) { putLe32(f, kFat + 4 * lastOfWorkbook, pastEnd); });
        damaged("chain_into_directory.xls", [&](std::string& f) { putLe32(f, kFat + 4 * lastOfWorkbook, 1); });
        damaged("directory_loop.xls", [&](std::string& f) { putLe32(f, kFat + 4, 1); });
        damaged("sector_shift_16.xls", [&](std::string& f) { f[0x1E] = 16; });
        damaged("sector_shift_huge.xls", [&](std::string& f) { f[0x1E] = f[0x1F] = '\xFF'; });
        damaged("stream_size_4gb.xls",
                [&](std::string& f) { putLe32(f, kWorkbookEntry + 120, 0), putLe32(f, kWorkbookEntry + 124, 1); });
        damaged("stream_ends_in_record.xls",
                [&](std::string& f) { putLe32(f, kWorkbookEntry + 120, static_cast<uint32_t>(legacy.size() - 10)); });
    }
    // Files of version 3 with a small Workbook stream in the mini stream: its chain in the mini
    // table comes round on itself; the DIFAT's sector names itself as the next (the header claims
    // 237 allocation-table sectors, and the file is padded to hold that many: its 109 and the
    // DIFAT sector's 127 fall one short, so the chain is followed round); a directory of 256
    // entries, the Workbook stream the last sibling.
    {
        using qm::test::putLe32;
        const std::string small = b8::workbookStream({{.name = "Data", .header = b8::latin1Text("&LOld"), .rows = 4}});
        Compound loop = version3File({{"Workbook", small}});
        putLe32(loop.bytes, loop.miniFatSlot(loop.chains[0].back()), loop.chains[0].front());
        put(wb / "mini_fat_loop.xls", loop.bytes);
        std::string difat = version3File({{"Workbook", small}}).bytes;
        constexpr uint32_t kSelf = 236;
        difat.resize(Compound::offset(kSelf + 1), '\0');
        putLe32(difat, 0x2C, 237), putLe32(difat, 0x44, kSelf), putLe32(difat, 0x48, 2);
        for (uint32_t i = 0; i < 127; ++i) putLe32(difat, Compound::offset(kSelf) + 4 * i, 0xFFFFFFFF);
        putLe32(difat, Compound::offset(kSelf) + 4 * 127, kSelf);
        put(wb / "difat_loop.xls", difat);
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 1; i <= 254; ++i) entries.emplace_back("Stream " + std::to_string(i), "");
        entries.emplace_back("Workbook", small);
        put(wb / "many_directory_entries.xls", version3File(entries).bytes);
    }
    // Picture headers: PNG with and without a resolution, JPEG with a JFIF density, and cut short.
    const fs::path ih = root / "image_header_fuzz";
    const std::string png = qm::test::tinyPng(12, 6, 3780);
    put(ih / "plain.png", qm::test::tinyPng(8, 4));
    put(ih / "phys.png", png);
    put(ih / "cut.png", png.substr(0, 30));
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x02\x01\x01\x2C\x01\x2C\x00\x00", 20) +
                             std::string(
                                 "\xFF\xC0\x00\x11\x08\x00\x20\x00\x40\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
                                 "\xFF\xD9",
                                 21);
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
    // Encryption headers: a package's (Agile, Standard) and a legacy workbook's FILEPASS data
    // (RC4, RC4 through CryptoAPI, XOR), each whole and cut short; the first byte chooses.
    const fs::path ei = root / "encryption_info_fuzz";
    const auto agile = qm::wb::crypto::PackageCipher::make(true, "password");
    const auto standard = qm::wb::crypto::PackageCipher::make(false, "password");
    const std::string agileInfo = agile->encryptionInfo(std::string(64, '\x5a'));
    const std::string standardInfo = standard->encryptionInfo("");
    put(ei / "agile.bin", std::string(1, '\0') + agileInfo);
    put(ei / "agile_cut.bin", std::string(1, '\0') + agileInfo.substr(0, agileInfo.size() / 2));
    put(ei / "standard.bin", std::string(1, '\0') + standardInfo);
    put(ei / "standard_cut.bin", std::string(1, '\0') + standardInfo.substr(0, 40));
    const std::string rc4 = qm::wb::crypto::StreamCipher::make(false, 128, "password")->filePass();
    const std::string cryptoApi = qm::wb::crypto::StreamCipher::make(true, 40, "password")->filePass();
    put(ei / "rc4.bin", "\x01" + rc4);
    put(ei / "rc4_cryptoapi.bin", "\x01" + cryptoApi);
    put(ei / "rc4_cryptoapi_cut.bin", "\x01" + cryptoApi.substr(0, 30));
    put(ei / "xor.bin", std::string("\x01\x00\x00\x7a\x14\xaf\x83", 7));
    std::cout << "Seeds written to " << root.string() << "\n";
    return 0;
}
