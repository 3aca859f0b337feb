// Worksheets and packages the deflate splice's tests make, and zlib's deflate of a part.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qm::wb {

// Worksheet-like XML: many rows, then the tail a header and footer edit touches.
inline std::string sheetXml(int rows) {
    std::string xml = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    // A fixed seed makes every call with the same row count produce the same XML. Each step is a
    // linear congruential update that wraps modulo 2^32 because the value is a uint32_t.
    uint32_t seed = 12345;
    for (int r = 1; r <= rows; ++r) {
        seed = seed * 1103515245u + 12345u;
        // Each row has two cells from the same seed: column A holds a number below 100000, and
        // column B holds a shared-string index below 37.
        xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
               std::to_string(seed % 100000) + "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" +
               std::to_string(seed % 37) + "</v></c></row>";
    }
    // This is the tail an edit cuts: from the last "<headerFooter>" up to "</worksheet>", with the
    // single oddHeader "&amp;LOld" that tests read back as "Old".
    xml +=
        "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
        "footer=\"0.3\"/>"
        "<headerFooter><oddHeader>&amp;LOld</oddHeader></headerFooter></worksheet>";
    return xml;
}

// Raw deflate with zlib: `flushEvery` > 0 adds a sync flush after every that many bytes.
inline std::string zlibDeflate(const std::string& data, int level, int strategy, size_t flushEvery) {
    z_stream z{};
    // Negative window bits give raw deflate, with no zlib header or Adler-32 trailer, which is the
    // form a zip entry stores.
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy);
    std::string out, buf(1 << 16, '\0');
    // Output is drained while deflate fills the whole 64 KiB buffer, because a full buffer means
    // more output may still be pending.
    auto pump = [&](const char* p, size_t n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            out.append(buf.data(), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    // A flushEvery of 0 means one chunk covering all the data. For example, 20000 bytes with
    // flushEvery 7777 gives chunks of 7777, 7777 and 4446; the first two end in a sync flush and
    // the last finishes the stream.
    size_t step = flushEvery ? flushEvery : data.size();
    // With empty data the loop never runs, so deflate is never called and the result is empty.
    for (size_t pos = 0; pos < data.size(); pos += step) {
        size_t n = std::min(step, data.size() - pos);
        pump(data.data() + pos, n, pos + n == data.size() ? Z_FINISH : Z_SYNC_FLUSH);
    }
    deflateEnd(&z);
    return out;
}

// The parts of a package of one worksheet, `sheet`.
inline std::vector<std::pair<std::string, std::string>> oneSheetPackage(const std::string& sheet) {
    // Target and Id "rId1" match the workbook's r:id, linking the sheet named "Data" to
    // sheet1.xml.
    const std::string rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/></Relationships>";
    // The worksheet is the last pair, so a caller can swap in another sheet through back().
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
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", rels},
        {"xl/worksheets/sheet1.xml", sheet},
    };
}

}  // namespace qm::wb
