// Writes a workbook whose one worksheet part is a given number of bytes of XML (about 1 GB by
// default), for the memory benchmark. The part is made row by row while libzip compresses it,
// so neither this program nor the file system holds it uncompressed. The content depends only
// on the size asked for.
//
// usage: qm-make-big-workbook OUTPUT.xlsx [PART_BYTES]

#include <zip.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
    "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
// The header and footer stand where they usually do: at the very end, after gigabytes of cells.
constexpr char kTail[] =
    "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
    "<pageSetup orientation=\"landscape\"/>"
    "<headerFooter><oddHeader>&amp;LQuarterly &amp;P</oddHeader><oddFooter>&amp;CLast page "
    "&amp;N</oddFooter></headerFooter>"
    "</worksheet>";

// One row: a number, a decimal and a shared-string-free text, from a fixed pseudo-random sequence.
class Rows {
public:
    // Advances a 64-bit linear congruential generator (wrapping modulo 2^64) and takes a from bits
    // 40 up, mod 100000, and b from bits 20 up, mod 10000. Because the seed is fixed, every Rows
    // object yields the same rows in the same order. For example, row 12 with a=3 and b=4 writes
    // cells A12=3, B12="4.03" (b, then a%100) and C12="item 25" ((3*7+4)%5000).
    std::string next() {
        ++row_;
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        const unsigned a = static_cast<unsigned>(state_ >> 40) % 100000;
        const unsigned b = static_cast<unsigned>(state_ >> 20) % 10000;
        char buf[256];
        const int n = std::snprintf(buf, sizeof buf,
                                    "<row r=\"%" PRIu64 "\"><c r=\"A%" PRIu64 "\"><v>%u</v></c><c r=\"B%" PRIu64
                                    "\"><v>%u.%02u</v></c><c r=\"C%" PRIu64
                                    "\" t=\"inlineStr\"><is><t>item %u</t></is></c></row>",
                                    row_, row_, a, row_, b, a % 100, row_, (a * 7 + b) % 5000);
        return std::string(buf, static_cast<std::size_t>(n));
    }
    uint64_t row() const { return row_; }

private:
    uint64_t row_ = 0;
    // The fixed seed is why the part's content depends only on the size asked for.
    uint64_t state_ = 20240531;
};

// The number of rows that brings the part to at least `target` bytes, and the part's size.
void measure(uint64_t target, uint64_t& rows, uint64_t& size) {
    // A fresh generator gives the same rows that SheetSource later replays, so the counted size
    // matches the streamed bytes. Rows are added until the size is at least the target, so it can
    // overshoot by up to one row. A target no larger than head plus tail gives zero rows.
    Rows r;
    size = std::strlen(kHead) + std::strlen(kTail);
    while (size < target) size += r.next().size();
    rows = r.row();
}

// Holds the libzip source's state: rows and size come from measure, pending is the current chunk,
// and offset is how much of that chunk libzip has already taken.
struct SheetSource {
    uint64_t rows = 0, size = 0;
    Rows generator;
    std::string pending;
    std::size_t offset = 0;
    bool headDone = false, tailDone = false;
    zip_error_t error{};

    // Builds the next chunk in the order head, rows, tail. Rows are appended until the chunk
    // reaches 65536 bytes, so it may exceed that by one row. The tail is set only when no rows
    // were added, so it always comes alone after the last row. It returns false only once the tail
    // has been handed out.
    bool refill() {
        pending.clear();
        offset = 0;
        if (!headDone) {
            headDone = true;
            pending = kHead;
        }
        while (pending.size() < (1 << 16) && generator.row() < rows) pending += generator.next();
        if (pending.empty() && !tailDone) {
            tailDone = true;
            pending = kTail;
        }
        return !pending.empty();
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<SheetSource*>(state);
        switch (cmd) {
        // Resetting the generator and flags means a reopened source replays the identical byte
        // stream from the head.
        case ZIP_SOURCE_OPEN:
            self->generator = Rows();
            self->pending.clear();
            self->offset = 0;
            self->headDone = self->tailDone = false;
            return 0;
        case ZIP_SOURCE_READ: {
            // Once the chunk is used up it is refilled; a false refill means all bytes, tail
            // included, are delivered, and returning 0 signals end of data.
            if (self->offset == self->pending.size() && !self->refill()) return 0;
            // At most len bytes are copied; the rest of the chunk waits for the next read.
            const std::size_t n = std::min<std::size_t>(len, self->pending.size() - self->offset);
            std::memcpy(data, self->pending.data() + self->offset, n);
            self->offset += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        // The size reported is the one measure computed before any byte is produced. The fixed
        // mtime keeps the archive's bytes repeatable.
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error);
            if (!st) return -1;
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            st->size = self->size;
            st->mtime = 1700000000;  // fixed, so that the file is the same every time
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error, data, len);
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_SUPPORTS:
            // The -1 ends the command list. Only these commands are offered, so libzip must read
            // the part from start to end.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        // An unsupported command records its error in self->error, which ZIP_SOURCE_ERROR then
        // reports.
        default: zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }
};

bool addText(zip_t* z, const char* name, const char* text) {
    zip_source_t* s = zip_source_buffer(z, text, std::strlen(text), 0);
    if (!s) return false;
    // libzip takes the source only when zip_file_add succeeds, so on failure it is freed here.
    const zip_int64_t i = zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8);
    if (i < 0) {
        zip_source_free(s);
        return false;
    }
    // Same fixed mtime as the worksheet part, so repeated runs write the same file.
    zip_file_set_mtime(z, static_cast<zip_uint64_t>(i), 1700000000, 0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.xlsx [PART_BYTES]\n", argv[0]);
        return 2;
    }
    // The default is 2^30 = 1073741824 bytes. Text that strtoull cannot parse gives 0, which
    // yields a part of head and tail only.
    const uint64_t target = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : (uint64_t(1) << 30);

    SheetSource sheet;
    // The error must be initialised before libzip can invoke the callback, which may set it.
    zip_error_init(&sheet.error);
    // The rows are generated twice: once here to count them, and again while libzip compresses.
    measure(target, sheet.rows, sheet.size);

    int err = 0;
    zip_t* z = zip_open(argv[1], ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // The && chain stops at the first failed add, leaving ok false.
    bool ok =
        addText(z, "[Content_Types].xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                "<Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                "</Types>") &&
        addText(z, "_rels/.rels",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"xl/workbook.xml\"/></Relationships>") &&
        addText(z, "xl/workbook.xml",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>") &&
        addText(z, "xl/_rels/workbook.xml.rels",
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet1.xml\"/></Relationships>");
    // The source points at sheet, which lives in main until after zip_close, where the callback is
    // actually driven.
    zip_source_t* s = ok ? zip_source_function(z, &SheetSource::callback, &sheet) : nullptr;
    zip_int64_t index = s ? zip_file_add(z, "xl/worksheets/sheet1.xml", s, ZIP_FL_ENC_UTF_8) : -1;
    // A failed add leaves the source with us, so it is freed here. After a successful add, libzip
    // owns it.
    if (s && index < 0) zip_source_free(s);
    // zip_close is where the part is pulled through the callback, compressed and written. On
    // failure, zip_discard drops the archive without writing.
    if (index < 0 || zip_close(z) != 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[1], zip_strerror(z));
        zip_discard(z);
        return 1;
    }
    std::printf("%s: worksheet part of %" PRIu64 " bytes in %" PRIu64 " rows\n", argv[1], sheet.size, sheet.rows);
    return 0;
}
