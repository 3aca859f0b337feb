/* Writes the benchmark's binary workbooks (.xlsb). No library writes them, so this writes the
 * records and the zip itself: the least package LibreOffice and Quillmarch open, with the same
 * cells as qm-bench-gen puts in the .xlsx workloads (the same pseudo-random sequence, the same
 * header and footer on every worksheet), and fixed dates, so two runs make the same files.
 *
 * usage: qm-bench-gen-xlsb small DIR COUNT [ROWS]  COUNT workbooks of three worksheets, a title
 *                                                 row and ROWS rows each
 *        qm-bench-gen-xlsb grid FILE ROWS COLUMNS [SEED]
 *                                                 one worksheet of ROWS x COLUMNS cells,
 *                                                 deflated as it is written (constant memory)
 *
 * The package: [Content_Types].xml, _rels/.rels, xl/workbook.bin and its relationships,
 * xl/styles.bin (one font, fill and border; a plain cell format and one of two decimals), and
 * xl/worksheets/sheetN.bin. Text cells are inline strings, so there is no shared string table.
 * A record is its type and its length, each seven bits to a byte with the high bit saying that
 * another byte follows, then its data; numbers are little-endian and strings UTF-16LE after
 * their count of characters.
 */
#include <zlib.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/* Record types written here. */
enum {
    kRowHeader = 0,
    kCellRk = 2,
    kCellReal = 5,
    kCellString = 6,
    kFont = 43,
    kFill = 45,
    kBorder = 46,
    kXf = 47,
    kStyle = 48,
    kBeginSheet = 129,
    kEndSheet = 130,
    kBeginBook = 131,
    kEndBook = 132,
    kBeginSheetList = 143,
    kEndSheetList = 144,
    kBeginSheetData = 145,
    kEndSheetData = 146,
    kSheetProperties = 147,
    kDimension = 148,
    kSheetEntry = 156,
    kBeginStyleSheet = 278,
    kEndStyleSheet = 279,
    kMargins = 476,
    kPrintOptions = 477,
    kPageSetup = 478,
    kBeginHeaderFooter = 479,
    kEndHeaderFooter = 480,
    kBeginFills = 603,
    kEndFills = 604,
    kBeginFonts = 611,
    kEndFonts = 612,
    kBeginBorders = 613,
    kEndBorders = 614,
    kBeginCellXfs = 617,
    kEndCellXfs = 618,
    kBeginStyles = 619,
    kEndStyles = 620,
    kBeginStyleXfs = 626,
    kEndStyleXfs = 627,
};

static const char kHeader[] = "&LDraft &P&REastgate Ltd.";
static const char kFooter[] = "&L&F&RPrinted &D";

/* The cell format of amounts: the built-in number format "#,##0.00". */
enum { kPlainXf = 0, kMoneyXf = 1, kMoneyFormat = 4 };

/* A fixed 64-bit linear congruential sequence, the one qm-bench-gen draws from. */
static uint64_t g_state;

static void seed(uint64_t s) { g_state = s * 2862933555777941757ULL + 3037000493ULL; }

static uint32_t next_random(void) {
    g_state = g_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (uint32_t)(g_state >> 33);
}

static const char* const kRegions[] = {"North", "South", "East", "West", "Central", "Overseas"};
static const char* const kProducts[] = {"Ledger paper", "Fountain pen", "Ink, blue", "Ink, black",  "Blotter",
                                        "Quill",        "Envelope C5",  "Stamp pad", "Paper clips", "Binder"};

/* --- A growing byte buffer ------------------------------------------------------------------ */

typedef struct {
    unsigned char* data;
    size_t size, capacity;
} Buffer;

static void put(Buffer* b, const void* bytes, size_t n) {
    if (b->size + n > b->capacity) {
        size_t c = b->capacity ? b->capacity : 4096;
        while (c < b->size + n) c *= 2;
        unsigned char* grown = realloc(b->data, c);
        if (!grown) {
            fprintf(stderr, "qm-bench-gen-xlsb: out of memory growing a buffer to %zu bytes\n", c);
            exit(1);
        }
        b->data = grown;
        b->capacity = c;
    }
    memcpy(b->data + b->size, bytes, n);
    b->size += n;
}

static void put_u8(Buffer* b, unsigned v) {
    const unsigned char c = (unsigned char)v;
    put(b, &c, 1);
}
static void put_u16(Buffer* b, unsigned v) {
    put_u8(b, v & 0xFF);
    put_u8(b, (v >> 8) & 0xFF);
}
static void put_u32(Buffer* b, uint32_t v) {
    put_u16(b, v & 0xFFFF);
    put_u16(b, v >> 16);
}
static void put_f64(Buffer* b, double v) {
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    put_u32(b, (uint32_t)bits);
    put_u32(b, (uint32_t)(bits >> 32));
}
/* A wide string: its count of UTF-16 units, then the units. The texts here are ASCII. */
static void put_wide(Buffer* b, const char* ascii) {
    const size_t n = strlen(ascii);
    put_u32(b, (uint32_t)n);
    for (size_t i = 0; i < n; ++i) put_u16(b, (unsigned char)ascii[i]);
}
static void put_null_wide(Buffer* b) { put_u32(b, 0xFFFFFFFFu); }
static void put_text(Buffer* b, const char* text) { put(b, text, strlen(text)); }

/* --- Records -------------------------------------------------------------------------------- */

static void put_varint(Buffer* b, uint32_t v) {
    do {
        unsigned c = v & 0x7F;
        v >>= 7;
        put_u8(b, v ? c | 0x80 : c);
    } while (v);
}

/* A record of type `type` whose data is `data` (which is emptied for the next record). */
static void record(Buffer* out, uint32_t type, Buffer* data) {
    put_varint(out, type);
    put_varint(out, (uint32_t)data->size);
    if (data->size) put(out, data->data, data->size);
    data->size = 0;
}
static void empty_record(Buffer* out, uint32_t type) {
    Buffer none = {0};
    record(out, type, &none);
}

/* A cell's column and format, as every cell record begins. */
static void put_cell_head(Buffer* d, int column, unsigned xf) {
    put_u32(d, (uint32_t)column);
    put_u32(d, xf & 0xFFFFFF); /* the format's index in 24 bits, no flags */
}

static void string_cell(Buffer* out, Buffer* d, int column, const char* text) {
    put_cell_head(d, column, kPlainXf);
    put_wide(d, text);
    record(out, kCellString, d);
}
static void real_cell(Buffer* out, Buffer* d, int column, double value, unsigned xf) {
    put_cell_head(d, column, xf);
    put_f64(d, value);
    record(out, kCellReal, d);
}
/* A whole number below 2^29 fits the compact form: the number shifted left two bits, the
 * "integer" bit set. */
static void integer_cell(Buffer* out, Buffer* d, int column, uint32_t value) {
    put_cell_head(d, column, kPlainXf);
    put_u32(d, (value << 2) | 2u);
    record(out, kCellRk, d);
}

static void row_header(Buffer* out, Buffer* d, long row, int columns) {
    put_u32(d, (uint32_t)row);
    put_u32(d, 0);   /* the row's format */
    put_u16(d, 300); /* height in twips: 15 points, the default */
    put_u8(d, 0);    /* no extra space above or below, not hidden, no custom height */
    put_u16(d, 0);
    put_u32(d, 1);                       /* one span of columns, */
    put_u32(d, 0);                       /* from the first */
    put_u32(d, (uint32_t)(columns - 1)); /* to the last */
    record(out, kRowHeader, d);
}

/* The records before the cell data. */
static void sheet_begin(Buffer* out, Buffer* d, long rows, int columns) {
    empty_record(out, kBeginSheet);
    /* Sheet properties: the flags Excel writes for a plain sheet, the tab's colour automatic,
     * no synchronised scrolling, no code name. */
    put_u8(d, 0xC9);
    put_u8(d, 0x04);
    put_u8(d, 0x02);
    put_u8(d, 0x00);
    put_u8(d, 0x40); /* the system's foreground colour */
    for (int i = 0; i < 6; ++i) put_u8(d, 0);
    put_u32(d, 0xFFFFFFFFu);
    put_u32(d, 0xFFFFFFFFu);
    put_u32(d, 0);
    record(out, kSheetProperties, d);
    put_u32(d, 0);
    put_u32(d, (uint32_t)(rows - 1));
    put_u32(d, 0);
    put_u32(d, (uint32_t)(columns - 1));
    record(out, kDimension, d);
    empty_record(out, kBeginSheetData);
}

/* The records after the cell data: print options, margins, page setup, header and footer. */
static void sheet_end(Buffer* out, Buffer* d) {
    empty_record(out, kEndSheetData);
    put_u16(d, 0);
    record(out, kPrintOptions, d);
    const double margins[] = {0.7, 0.7, 0.75, 0.75, 0.3, 0.3}; /* left, right, top, bottom, header, footer */
    for (int i = 0; i < 6; ++i) put_f64(d, margins[i]);
    record(out, kMargins, d);
    put_u32(d, 9);   /* A4 */
    put_u32(d, 100); /* scale */
    put_u32(d, 600); /* horizontal and vertical resolution */
    put_u32(d, 600);
    put_u32(d, 1);      /* copies */
    put_u32(d, 1);      /* first page number */
    put_u32(d, 1);      /* fit to one page wide */
    put_u32(d, 1);      /* and one page tall */
    put_u16(d, 0x0080); /* no printer settings part */
    put_null_wide(d);
    record(out, kPageSetup, d);
    put_u16(d, 0x000C); /* scaled with the document, aligned with the margins */
    put_wide(d, kHeader);
    put_wide(d, kFooter);
    for (int i = 0; i < 4; ++i) put_null_wide(d); /* even and first pages: none */
    record(out, kBeginHeaderFooter, d);
    empty_record(out, kEndHeaderFooter);
    empty_record(out, kEndSheet);
}

static void workbook_part(Buffer* out, const char* const* names, int sheets) {
    Buffer d = {0};
    empty_record(out, kBeginBook);
    empty_record(out, kBeginSheetList);
    for (int s = 0; s < sheets; ++s) {
        char rel[32];
        snprintf(rel, sizeof rel, "rId%d", s + 1);
        put_u32(&d, 0);                 /* visible */
        put_u32(&d, (uint32_t)(s + 1)); /* the sheet's id */
        put_wide(&d, rel);
        put_wide(&d, names[s]);
        record(out, kSheetEntry, &d);
    }
    empty_record(out, kEndSheetList);
    empty_record(out, kEndBook);
    free(d.data);
}

static void put_color_auto(Buffer* d) {
    put_u8(d, 0x01); /* automatic: the system's foreground colour */
    put_u8(d, 0x40);
    for (int i = 0; i < 6; ++i) put_u8(d, 0);
}

static void put_xf(Buffer* out, Buffer* d, unsigned parent, unsigned format, unsigned applied) {
    put_u16(d, parent);
    put_u16(d, format);
    put_u16(d, 0);      /* font */
    put_u16(d, 0);      /* fill */
    put_u16(d, 0);      /* border */
    put_u8(d, 0);       /* rotation */
    put_u8(d, 0);       /* indent */
    put_u16(d, 0x1010); /* aligned bottom, locked */
    put_u16(d, applied);
    record(out, kXf, d);
}

static void styles_part(Buffer* out) {
    Buffer d = {0};
    empty_record(out, kBeginStyleSheet);
    put_u32(&d, 1);
    record(out, kBeginFonts, &d);
    put_u16(&d, 220); /* 11 points, in twentieths */
    put_u16(&d, 0);   /* not italic, struck out, outlined or shadowed */
    put_u16(&d, 400); /* normal weight */
    put_u16(&d, 0);   /* neither super- nor subscript */
    put_u8(&d, 0);    /* not underlined */
    put_u8(&d, 2);    /* a swiss family */
    put_u8(&d, 0);    /* character set */
    put_u8(&d, 0);
    put_color_auto(&d);
    put_u8(&d, 0); /* no theme font */
    put_wide(&d, "Arial");
    record(out, kFont, &d);
    empty_record(out, kEndFonts);
    put_u32(&d, 2);
    record(out, kBeginFills, &d);
    for (int i = 0; i < 2; ++i) {
        put_u32(&d, i == 0 ? 0 : 0x11); /* none, then the grey pattern every workbook lists second */
        put_color_auto(&d);
        put_color_auto(&d);
        put_u32(&d, 0); /* no gradient */
        for (int k = 0; k < 5; ++k) put_f64(&d, 0);
        put_u32(&d, 0);
        record(out, kFill, &d);
    }
    empty_record(out, kEndFills);
    put_u32(&d, 1);
    record(out, kBeginBorders, &d);
    put_u8(&d, 0);
    for (int side = 0; side < 5; ++side) { /* top, bottom, left, right, diagonal: no line */
        put_u8(&d, 0);
        put_u8(&d, 0);
        put_color_auto(&d);
    }
    record(out, kBorder, &d);
    empty_record(out, kEndBorders);
    put_u32(&d, 1);
    record(out, kBeginStyleXfs, &d);
    put_xf(out, &d, 0xFFFF, 0, 0);
    empty_record(out, kEndStyleXfs);
    put_u32(&d, 2);
    record(out, kBeginCellXfs, &d);
    put_xf(out, &d, 0, 0, 0);
    put_xf(out, &d, 0, kMoneyFormat, 0x0001); /* its number format differs from the style's */
    empty_record(out, kEndCellXfs);
    put_u32(&d, 1);
    record(out, kBeginStyles, &d);
    put_u32(&d, 0); /* the style's format */
    put_u16(&d, 1); /* built in, */
    put_u8(&d, 0);  /* Normal */
    put_u8(&d, 0xFF);
    put_wide(&d, "Normal");
    record(out, kStyle, &d);
    empty_record(out, kEndStyles);
    empty_record(out, kEndStyleSheet);
    free(d.data);
}

static void content_types(Buffer* out, int sheets) {
    put_text(out,
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/>"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
    for (int s = 1; s <= sheets; ++s) {
        char line[160];
        snprintf(
            line, sizeof line,
            "<Override PartName=\"/xl/worksheets/sheet%d.bin\" ContentType=\"application/vnd.ms-excel.worksheet\"/>",
            s);
        put_text(out, line);
    }
    put_text(out, "<Override PartName=\"/xl/styles.bin\" ContentType=\"application/vnd.ms-excel.styles\"/></Types>");
}

static const char kRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>";

static void workbook_rels(Buffer* out, int sheets) {
    put_text(out,
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">");
    char line[256];
    for (int s = 1; s <= sheets; ++s) {
        snprintf(line, sizeof line,
                 "<Relationship Id=\"rId%d\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                 "relationships/worksheet\" Target=\"worksheets/sheet%d.bin\"/>",
                 s, s);
        put_text(out, line);
    }
    snprintf(line, sizeof line,
             "<Relationship Id=\"rId%d\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
             "relationships/styles\" Target=\"styles.bin\"/></Relationships>",
             sheets + 1);
    put_text(out, line);
}

/* --- The zip -------------------------------------------------------------------------------- */

/* Members are deflated as they are written; each local header is written first with its sizes
 * left open and filled in once the member ends, so that no member is ever held whole. */
typedef struct {
    FILE* file;
    const char* path;
    Buffer directory; /* the central directory's entries so far */
    int entries;
    /* the member being written */
    char name[64];
    long header_at;
    uint32_t crc;
    uint64_t in_bytes, out_bytes;
    z_stream z;
    unsigned char out[1 << 16];
    int failed;
} Zip;

static void write_bytes(Zip* zip, const void* bytes, size_t n) {
    if (!zip->failed && fwrite(bytes, 1, n, zip->file) != n) {
        fprintf(stderr, "qm-bench-gen-xlsb: cannot write %s: %s\n", zip->path, strerror(errno));
        zip->failed = 1;
    }
}

/* 1980-01-01 00:00, the earliest date a zip entry holds. */
enum { kDosTime = 0, kDosDate = (0 << 9) | (1 << 5) | 1 };

static void member_begin(Zip* zip, const char* name) {
    snprintf(zip->name, sizeof zip->name, "%s", name);
    zip->header_at = ftell(zip->file);
    zip->crc = crc32(0, NULL, 0);
    zip->in_bytes = zip->out_bytes = 0;
    memset(&zip->z, 0, sizeof zip->z);
    if (deflateInit2(&zip->z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        fprintf(stderr, "qm-bench-gen-xlsb: zlib cannot start deflating %s of %s\n", name, zip->path);
        zip->failed = 1;
    }
    Buffer h = {0};
    put_u32(&h, 0x04034b50);
    put_u16(&h, 20);
    put_u16(&h, 0);
    put_u16(&h, 8); /* deflated */
    put_u16(&h, kDosTime);
    put_u16(&h, kDosDate);
    put_u32(&h, 0); /* CRC and sizes, filled in by member_end */
    put_u32(&h, 0);
    put_u32(&h, 0);
    put_u16(&h, (unsigned)strlen(name));
    put_u16(&h, 0);
    put_text(&h, name);
    write_bytes(zip, h.data, h.size);
    free(h.data);
}

static void deflate_some(Zip* zip, const void* bytes, size_t n, int flush) {
    zip->crc = crc32(zip->crc, bytes, (uInt)n);
    zip->in_bytes += n;
    zip->z.next_in = (Bytef*)bytes;
    zip->z.avail_in = (uInt)n;
    int status;
    do {
        zip->z.next_out = zip->out;
        zip->z.avail_out = sizeof zip->out;
        status = deflate(&zip->z, flush);
        const size_t made = sizeof zip->out - zip->z.avail_out;
        write_bytes(zip, zip->out, made);
        zip->out_bytes += made;
    } while (zip->z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
}

/* Deflates what the buffer holds into the member, and empties it. */
static void member_write(Zip* zip, Buffer* b) {
    deflate_some(zip, b->data, b->size, Z_NO_FLUSH);
    b->size = 0;
}

static void member_end(Zip* zip) {
    deflate_some(zip, "", 0, Z_FINISH);
    deflateEnd(&zip->z);
    if (zip->in_bytes > 0xFFFFFFFFu || zip->out_bytes > 0xFFFFFFFFu || zip->header_at > 0xFFFFFFFFL) {
        fprintf(stderr, "qm-bench-gen-xlsb: %s of %s outgrows a zip without 64-bit sizes\n", zip->name, zip->path);
        zip->failed = 1;
        return;
    }
    const long end = ftell(zip->file);
    Buffer h = {0};
    put_u32(&h, zip->crc);
    put_u32(&h, (uint32_t)zip->out_bytes);
    put_u32(&h, (uint32_t)zip->in_bytes);
    if (fseek(zip->file, zip->header_at + 14, SEEK_SET) != 0) zip->failed = 1;
    write_bytes(zip, h.data, h.size);
    if (fseek(zip->file, end, SEEK_SET) != 0) zip->failed = 1;
    free(h.data);

    Buffer* c = &zip->directory;
    put_u32(c, 0x02014b50);
    put_u16(c, 20);
    put_u16(c, 20);
    put_u16(c, 0);
    put_u16(c, 8);
    put_u16(c, kDosTime);
    put_u16(c, kDosDate);
    put_u32(c, zip->crc);
    put_u32(c, (uint32_t)zip->out_bytes);
    put_u32(c, (uint32_t)zip->in_bytes);
    put_u16(c, (unsigned)strlen(zip->name));
    put_u16(c, 0); /* extra */
    put_u16(c, 0); /* comment */
    put_u16(c, 0); /* disk */
    put_u16(c, 0); /* internal attributes */
    put_u32(c, 0); /* external attributes */
    put_u32(c, (uint32_t)zip->header_at);
    put_text(c, zip->name);
    ++zip->entries;
}

static void member_whole(Zip* zip, const char* name, Buffer* b) {
    member_begin(zip, name);
    member_write(zip, b);
    member_end(zip);
}

static int zip_open_file(Zip* zip, const char* path) {
    memset(zip, 0, sizeof *zip);
    zip->path = path;
    zip->file = fopen(path, "wb");
    if (!zip->file) {
        fprintf(stderr, "qm-bench-gen-xlsb: cannot create %s: %s\n", path, strerror(errno));
        return 1;
    }
    return 0;
}

static int zip_close_file(Zip* zip) {
    const long at = ftell(zip->file);
    write_bytes(zip, zip->directory.data, zip->directory.size);
    Buffer e = {0};
    put_u32(&e, 0x06054b50);
    put_u16(&e, 0);
    put_u16(&e, 0);
    put_u16(&e, (unsigned)zip->entries);
    put_u16(&e, (unsigned)zip->entries);
    put_u32(&e, (uint32_t)zip->directory.size);
    put_u32(&e, (uint32_t)at);
    put_u16(&e, 0);
    write_bytes(zip, e.data, e.size);
    free(e.data);
    free(zip->directory.data);
    if (fclose(zip->file) != 0 && !zip->failed) {
        fprintf(stderr, "qm-bench-gen-xlsb: cannot write %s: %s\n", zip->path, strerror(errno));
        zip->failed = 1;
    }
    if (zip->failed) remove(zip->path);
    return zip->failed;
}

/* The parts every workbook has but its worksheets. */
static void package_parts(Zip* zip, const char* const* names, int sheets) {
    Buffer b = {0};
    content_types(&b, sheets);
    member_whole(zip, "[Content_Types].xml", &b);
    put_text(&b, kRels);
    member_whole(zip, "_rels/.rels", &b);
    workbook_part(&b, names, sheets);
    member_whole(zip, "xl/workbook.bin", &b);
    workbook_rels(&b, sheets);
    member_whole(zip, "xl/_rels/workbook.bin.rels", &b);
    styles_part(&b);
    member_whole(zip, "xl/styles.bin", &b);
    free(b.data);
}

/* --- The workloads -------------------------------------------------------------------------- */

/* A sales table: region and product as text, units, unit price and amount. */
static void small_sheet(Zip* zip, int index, int rows) {
    static const char* const kTitles[] = {"Region", "Product", "Units", "Unit price", "Amount"};
    char name[64];
    snprintf(name, sizeof name, "xl/worksheets/sheet%d.bin", index);
    member_begin(zip, name);
    Buffer out = {0}, d = {0};
    sheet_begin(&out, &d, rows + 1, 5);
    row_header(&out, &d, 0, 5);
    for (int c = 0; c < 5; ++c) string_cell(&out, &d, c, kTitles[c]);
    for (int r = 1; r <= rows; ++r) {
        const uint32_t a = next_random(), b = next_random();
        const int units = (int)(a % 500) + 1;
        const double price = (double)(b % 10000) / 100.0;
        row_header(&out, &d, r, 5);
        string_cell(&out, &d, 0, kRegions[a % 6]);
        string_cell(&out, &d, 1, kProducts[b % 10]);
        integer_cell(&out, &d, 2, (uint32_t)units);
        real_cell(&out, &d, 3, price, kMoneyXf);
        real_cell(&out, &d, 4, units * price, kMoneyXf);
    }
    sheet_end(&out, &d);
    member_write(zip, &out);
    member_end(zip);
    free(out.data);
    free(d.data);
}

static int make_small(const char* dir, int count, int rows) {
    if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "qm-bench-gen-xlsb: cannot make the folder %s: %s\n", dir, strerror(errno));
        return 1;
    }
    static const char* const kSheetNames[] = {"Sales", "Returns", "Summary"};
    for (int i = 1; i <= count; ++i) {
        char path[4096];
        snprintf(path, sizeof path, "%s/book%04d.xlsb", dir, i);
        seed((uint64_t)i);
        Zip zip;
        if (zip_open_file(&zip, path)) return 1;
        package_parts(&zip, kSheetNames, 3);
        for (int s = 1; s <= 3; ++s) small_sheet(&zip, s, rows);
        if (zip_close_file(&zip)) return 1;
    }
    return 0;
}

/* ROWS x COLUMNS: a title row, then one text column and numbers, deflated a few rows at a time. */
static int make_grid(const char* path, long rows, int columns, uint64_t variant) {
    static const char* const kName[] = {"Data"};
    seed(((uint64_t)rows * 1000 + (uint64_t)columns) * 31 + variant);
    Zip zip;
    if (zip_open_file(&zip, path)) return 1;
    package_parts(&zip, kName, 1);
    member_begin(&zip, "xl/worksheets/sheet1.bin");
    Buffer out = {0}, d = {0};
    sheet_begin(&out, &d, rows, columns);
    for (long r = 0; r < rows && !zip.failed; ++r) {
        row_header(&out, &d, r, columns);
        for (int c = 0; c < columns; ++c) {
            if (r == 0) {
                char title[32];
                snprintf(title, sizeof title, "Column %d", c + 1);
                string_cell(&out, &d, c, title);
                continue;
            }
            const uint32_t v = next_random();
            if (c == 1)
                string_cell(&out, &d, c, kProducts[v % 10]);
            else if (c % 3 == 0)
                integer_cell(&out, &d, c, v % 100000);
            else
                real_cell(&out, &d, c, (double)(v % 1000000) / 100.0, kPlainXf);
        }
        if (out.size >= (1 << 16)) member_write(&zip, &out);
    }
    sheet_end(&out, &d);
    member_write(&zip, &out);
    member_end(&zip);
    free(out.data);
    free(d.data);
    return zip_close_file(&zip);
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "small") == 0) {
        const int count = atoi(argv[3]);
        const int rows = argc >= 5 ? atoi(argv[4]) : 40;
        if (count > 0 && rows > 0) return make_small(argv[2], count, rows);
    } else if ((argc == 5 || argc == 6) && strcmp(argv[1], "grid") == 0) {
        const long rows = atol(argv[3]);
        const int columns = atoi(argv[4]);
        const uint64_t variant = argc == 6 ? strtoull(argv[5], NULL, 10) : 0;
        if (rows > 0 && rows <= 1048576 && columns > 1 && columns <= 16384)
            return make_grid(argv[2], rows, columns, variant);
    }
    fprintf(stderr,
            "usage: qm-bench-gen-xlsb small DIR COUNT [ROWS]\n"
            "       qm-bench-gen-xlsb grid FILE ROWS COLUMNS [SEED]\n");
    return 2;
}
