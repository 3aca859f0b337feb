#include "workbook/xls/biff8.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "platform/code_page.h"
#include "workbook/error.h"
#include "workbook/files/source_file.h"
#include "workbook/text/utf16.h"

namespace qm::wb::biff8 {
namespace {

// Record types.
constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kFilePass = 0x002F, kBoundSheet = 0x0085, kIndex = 0x020B,
                   kUncalced = 0x005E, kWsBool = 0x0081, kHeader = 0x0014, kFooter = 0x0015, kDimensions = 0x0200,
                   kUserSViewBegin = 0x01AA, kUserSViewEnd = 0x01AB, kHeaderFooter = 0x089C, kCodePage = 0x0042;
// The BOF records of BIFF2, BIFF3 and BIFF4.
constexpr uint16_t kOldBofs[] = {0x0009, 0x0209, 0x0409};

constexpr uint16_t kBiff8 = 0x0600;
constexpr uint16_t kGlobals = 0x0005, kWorksheet = 0x0010;

// Excel writes no record longer than this; a longer one is not a record.
constexpr uint16_t kMaxRecord = 8224;
// Sheets are counted in 16 bits wherever the workbook refers to them.
constexpr size_t kMaxSheets = 0xFFFF;
constexpr size_t kMaxText = 255;

// The page-setup records that follow HEADER and FOOTER: HCENTER, VCENTER, the four margins,
// Pls and Setup. A missing HEADER or FOOTER goes before the first of them.
bool followsFooter(uint16_t type) {
    switch (type) {
    case 0x0083:
    case 0x0084:
    case 0x0026:
    case 0x0027:
    case 0x0028:
    case 0x0029:
    case 0x004D:
    case 0x00A1: return true;
    default: return false;
    }
}

// What comes after the page-setup block: PrintSize, HeaderFooter, BACKGROUND, the protection
// records, DefColWidth, ColInfo. When a sheet has none of the page-setup records, a missing
// HEADER or FOOTER goes before the first of these (or where the walk stops): the block sits
// between the sheet's own settings (WsBool, page breaks) and these.
bool followsPageSetup(uint16_t type) {
    switch (type) {
    case 0x0033:
    case 0x089C:
    case 0x00E9:
    case 0x0012:
    case 0x00DD:
    case 0x0063:
    case 0x0013:
    case 0x0055:
    case 0x007D: return true;
    default: return false;
    }
}

// Where a worksheet's cell table begins: DIMENSIONS, or a record of the cell table or after it
// (rows, cells, DBCELL, WINDOW2), should DIMENSIONS be missing.
bool endsWalk(uint16_t type) {
    switch (type) {
    case kDimensions:
    case 0x0208: /* ROW */
    case 0x0201: /* BLANK */
    case 0x0203: /* NUMBER */
    case 0x0204: /* LABEL */
    case 0x0205: /* BOOLERR */
    case 0x0006: /* FORMULA */
    case 0x0207: /* STRING */
    case 0x027E: /* RK */
    case 0x00BD: /* MULRK */
    case 0x00BE: /* MULBLANK */
    case 0x00FD: /* LABELSST */
    case 0x00D6: /* RSTRING */
    case 0x00D7: /* DBCELL */
    case 0x0221: /* ARRAY */
    case 0x04BC: /* SHRFMLA */
    case 0x0236: /* TABLE */
    case 0x023E: /* WINDOW2 */ return true;
    default: return false;
    }
}

uint16_t le16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
uint32_t le32(const char* p) { return static_cast<uint32_t>(le16(p)) | static_cast<uint32_t>(le16(p + 2)) << 16; }
void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// `count` characters at p, one byte each (Latin-1) or two (UTF-16LE); a lone surrogate keeps
// its code unit (utf16.h), so that a text written back keeps what it had.
std::string decodeChars(const char* p, size_t count, bool wide) {
    std::string out;
    if (!wide) {
        for (size_t i = 0; i < count; ++i) appendUtf8(out, static_cast<uint8_t>(p[i]));
        return out;
    }
    return utf16leToUtf8(std::string_view(p, 2 * count), true);
}

// A text as a record stores it: its character count, and its flags byte (bit 0: UTF-16LE)
// followed by its characters. Latin-1 when every character fits, UTF-16LE otherwise. nullopt
// when the text is longer than Excel allows.
struct StoredText {
    uint16_t count = 0;
    std::string flaggedChars;
};
std::optional<StoredText> storedText(const std::string& text) {
    const auto points = codePoints(text, true);
    const bool narrow = std::all_of(points.begin(), points.end(), [](uint32_t c) { return c <= 0xFF; });
    std::string chars;
    size_t count = 0;
    for (uint32_t c : points) {
        if (narrow) {
            chars += static_cast<char>(c);
            ++count;
        } else if (c >= 0x10000) {
            put16(chars, static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            put16(chars, static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            count += 2;
        } else {
            put16(chars, static_cast<uint16_t>(c));
            ++count;
        }
    }
    if (count > kMaxText) return std::nullopt;
    return StoredText{static_cast<uint16_t>(count), static_cast<char>(narrow ? 0 : 1) + chars};
}

// The whole record (head and data) of a HEADER or FOOTER holding `text`; an empty text is a
// record of length 0, the form Excel itself writes for none. nullopt when the text is longer
// than Excel allows.
std::optional<std::string> textRecord(uint16_t type, const std::string& text) {
    std::string data;
    if (!text.empty()) {
        const auto stored = storedText(text);
        if (!stored) return std::nullopt;
        put16(data, stored->count);
        data += stored->flaggedChars;
    }
    std::string out;
    put16(out, type);
    put16(out, static_cast<uint16_t>(data.size()));
    return out + data;
}

struct Record {
    uint16_t type = 0;
    RecordPlace place;
};

// Reads records of one stream, refusing with the file's name what is not a record.
class Walker {
public:
    Walker(const StreamReader& stream, const std::string& file) : stream_(stream), file_(file), size_(stream.size()) {}

    uint64_t size() const { return size_; }

    [[noreturn]] void damaged(const std::string& what) const {
        throw Error(ErrorKind::Damaged, file_ + " is damaged: " + what + ".");
    }

    // The record whose head is at `at`, which must end by `limit`.
    Record record(uint64_t at, uint64_t limit, const std::string& where) const {
        if (at + 4 > size_) damaged(where + " ends inside a record head at byte " + std::to_string(at));
        char head[4];
        stream_.read(at, head, 4);
        Record r{le16(head), {at, le16(head + 2)}};
        if (r.place.length > kMaxRecord)
            damaged(where + " has a record of " + std::to_string(r.place.length) + " bytes at byte " +
                    std::to_string(at) + ", longer than a record can be");
        if (r.place.end() > size_)
            damaged(where + " has a record at byte " + std::to_string(at) + " that runs past the end of the stream");
        if (r.place.end() > limit)
            damaged(where + " has a record at byte " + std::to_string(at) + " that runs into the next sheet");
        return r;
    }

    std::string data(const RecordPlace& p) const {
        std::string out(p.length, '\0');
        if (p.length) stream_.read(p.at + 4, out.data(), p.length);
        return out;
    }

private:
    const StreamReader& stream_;
    const std::string& file_;
    uint64_t size_;
};

// A text of a BIFF5 HEADER or FOOTER record: its byte count in one byte, then the bytes, in the
// workbook's code page. nullopt for none.
std::optional<std::string> recordBytes5(const Walker& w, const RecordPlace& p, const std::string& what) {
    if (p.length == 0) return std::nullopt;
    const std::string d = w.data(p);
    const size_t count = static_cast<uint8_t>(d[0]);
    if (count == 0) return std::nullopt;
    if (1 + count > d.size()) w.damaged(what + " holds fewer characters than it claims");
    return d.substr(1, count);
}

// A text of a HEADER or FOOTER record: nullopt for none (no data, or no characters).
std::optional<std::string> recordText(const Walker& w, const RecordPlace& p, const std::string& what) {
    if (p.length == 0) return std::nullopt;
    const std::string d = w.data(p);
    if (d.size() < 2) w.damaged(what + " is cut short");
    const size_t count = le16(d.data());
    // Some writers put a bare count of 0, without the flags byte, for none.
    if (count == 0) return std::nullopt;
    const bool wide = d.size() > 2 && (d[2] & 1);
    if (3 + count * (wide ? 2 : 1) > d.size()) w.damaged(what + " holds fewer characters than it claims");
    return decodeChars(d.data() + 3, count, wide);
}

// Refuses a stream that does not start with the BOF of a BIFF5 or BIFF8 workbook's globals; true
// for BIFF5.
bool checkFirstBof(const Walker& w, const StreamReader& stream, const std::string& file) {
    if (stream.size() < 4) w.damaged("its workbook stream does not start with a BOF record");
    char head[4];
    stream.read(0, head, 4);
    const uint16_t type = le16(head);
    if (std::find(std::begin(kOldBofs), std::end(kOldBofs), type) != std::end(kOldBofs))
        throw Error(ErrorKind::UnsupportedFormat, unsupported(file, "an Excel 2.x, 3.0 or 4.0 worksheet file"));
    if (type != kBof) w.damaged("its workbook stream does not start with a BOF record");
    const Record r = w.record(0, w.size(), "its workbook stream");
    if (r.place.length < 4) w.damaged("its first BOF record is cut short");
    const std::string d = w.data(r.place);
    if (le16(d.data() + 2) != kGlobals) w.damaged("its workbook stream does not start with the workbook's globals");
    // BIFF5 writes 0x0500 there, and a few writers of it less; this BOF record came with BIFF5.
    return le16(d.data()) < kBiff8;
}

// The HeaderFooter record of a sheet: a 12-byte future-record head, the 16-byte id of the view
// it belongs to (zero for the sheet itself), the flags in the low four bits of a 16-bit word,
// the four character counts, then the four strings, each a flags byte (bit 0: UTF-16LE) and its
// characters, and nothing at all for a count of 0. nullopt for a record of a custom view, and
// for one that does not hold what it claims: the record is only read for showing, and the
// workbook stays as stampable as it was without it.
std::optional<Sheet::Pages> pagesRecord(const Walker& w, const RecordPlace& p) {
    const std::string d = w.data(p);
    constexpr size_t kCounts = 12 + 16 + 2, kStrings = kCounts + 8;
    if (d.size() < kStrings) return std::nullopt;
    if (std::any_of(d.begin() + 12, d.begin() + 28, [](char c) { return c != 0; })) return std::nullopt;
    Sheet::Pages out;
    const uint16_t flags = le16(d.data() + 28);
    out.differentOddEven = flags & 1;
    out.differentFirst = flags & 2;
    out.scaleWithDoc = flags & 4;
    out.alignWithMargins = flags & 8;
    std::optional<std::string>* texts[4] = {&out.evenHeader, &out.evenFooter, &out.firstHeader, &out.firstFooter};
    size_t at = kStrings;
    for (size_t k = 0; k < 4; ++k) {
        const size_t count = le16(d.data() + kCounts + 2 * k);
        if (count == 0) continue;
        if (at >= d.size()) return std::nullopt;
        const bool wide = d[at] & 1;
        ++at;
        if (count * (wide ? 2 : 1) > d.size() - at) return std::nullopt;
        *texts[k] = decodeChars(d.data() + at, count, wide);
        at += count * (wide ? 2 : 1);
    }
    return out;
}

// The HeaderFooter record `d` (its data, as pagesRecord accepted it) again, with the texts
// given in `texts` (even header, even footer, first header, first footer) in place of its own:
// the future-record head, the view, the flags, the other texts and anything after the texts
// stay byte for byte. The whole record, head included; or the index of a text longer than
// Excel allows.
struct PagesEdit {
    std::string record;
    std::optional<size_t> tooLong;
};
PagesEdit pagesRecordWith(const std::string& d, const std::array<std::optional<std::string>, 4>& texts) {
    constexpr size_t kCounts = 12 + 16 + 2, kStrings = kCounts + 8;
    std::string counts, strings;
    size_t at = kStrings;
    for (size_t k = 0; k < 4; ++k) {
        const size_t count = le16(d.data() + kCounts + 2 * k);
        const size_t oldBytes = count == 0 ? 0 : 1 + count * ((d[at] & 1) ? 2 : 1);
        if (!texts[k]) {
            put16(counts, static_cast<uint16_t>(count));
            strings += d.substr(at, oldBytes);
        } else if (texts[k]->empty()) {
            put16(counts, 0);
        } else {
            const auto stored = storedText(*texts[k]);
            if (!stored) return {{}, k};
            put16(counts, stored->count);
            strings += stored->flaggedChars;
        }
        at += oldBytes;
    }
    const std::string data = d.substr(0, kCounts) + counts + strings + d.substr(at);
    std::string out;
    put16(out, kHeaderFooter);
    put16(out, static_cast<uint16_t>(data.size()));
    return {out + data, std::nullopt};
}

struct BoundSheet {
    uint64_t record = 0;
    uint32_t bof = 0;
    uint8_t type = 0;
    std::string name;
};

std::string codePointWords(uint32_t c) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
    std::string glyph;
    appendUtf8(glyph, c);
    return "\"" + glyph + "\" (" + hex + ")";
}

}  // namespace

std::string Book::decodeBytes(std::string_view bytes) const {
    if (const Result<std::string> text = platform::fromCodePage(codePage_, bytes)) return *text;
    // Bytes the code page leaves undefined (Windows' 1252 has five) or a code page the system
    // lacks: byte by byte, each one that is not text in it taken as the Latin-1 character of
    // its value, so that it is written back as the same byte.
    std::string out;
    for (char b : bytes) {
        const Result<std::string> one = platform::fromCodePage(codePage_, std::string_view(&b, 1));
        if (one)
            out += *one;
        else
            appendUtf8(out, static_cast<uint8_t>(b));
    }
    return out;
}

namespace {

// `text` in the code page, character by character where the whole does not go: a character
// decodeBytes took from a byte the code page leaves undefined goes back as that byte, and in a
// code page the system does not know, every character up to U+00FF is its own byte (as
// decodeBytes reads it). Otherwise the first character that has no place in it.
struct Encoded {
    std::string bytes;
    std::optional<uint32_t> missing;
};
Encoded encodeText(unsigned codePage, const std::string& text) {
    if (Result<std::string> whole = platform::toCodePage(codePage, text)) return {*whole, std::nullopt};
    Encoded out;
    for (uint32_t c : codePoints(text, true)) {
        std::string one;
        appendUtf8(one, c);
        if (Result<std::string> bytes = platform::toCodePage(codePage, one))
            out.bytes += *bytes;
        else if (c <= 0xFF && (c >= 0x80 || bytes.fault().kind == Fault::Kind::Unsupported))
            out.bytes += static_cast<char>(c);  // as decodeBytes took it, or ASCII in a code page unknown here
        else
            return {{}, c};
    }
    return out;
}

}  // namespace

void Book::checkWritable(const std::string& text, const std::string& what) const {
    if (!biff5_) return;
    const Encoded e = encodeText(codePage_, text);
    if (e.missing)
        throw Error(ErrorKind::NotInCodePage, "The " + what + " cannot hold " + codePointWords(*e.missing) +
                                                  ": an Excel 5.0/95 workbook keeps its texts in a code page, and "
                                                  "this one's (" +
                                                  std::to_string(codePage_) + ") has no such character.");
    if (e.bytes.size() > kMaxText)
        throw Error(ErrorKind::TextTooLong, "The " + what + " would take " + std::to_string(e.bytes.size()) +
                                                " bytes in the workbook's code page (" + std::to_string(codePage_) +
                                                "); an Excel 5.0/95 workbook holds at most 255.");
}

std::optional<std::string> Book::headerRecordBytes(uint16_t type, const std::string& text) const {
    if (!biff5_) return textRecord(type, text);
    std::string data;
    if (!text.empty()) {
        const Encoded e = encodeText(codePage_, text);
        if (e.missing || e.bytes.size() > kMaxText) return std::nullopt;
        data += static_cast<char>(e.bytes.size());
        data += e.bytes;
    }
    std::string out;
    put16(out, type);
    put16(out, static_cast<uint16_t>(data.size()));
    return out + data;
}

Book Book::parse(const StreamReader& stream, const std::string& file, bool decrypted) {
    Book book;
    book.stream_ = &stream;
    book.file_ = file;
    const Walker w(stream, book.file_);
    book.biff5_ = checkFirstBof(w, stream, file);

    // The globals: FILEPASS and the sheets, up to their EOF.
    std::vector<BoundSheet> bound;
    uint64_t at = 0;
    for (;;) {
        const Record r = w.record(at, w.size(), "the workbook's globals");
        at = r.place.end();
        if (r.type == kEof) break;
        if (r.type == kFilePass && !decrypted)
            throw Error(
                ErrorKind::Encrypted,
                file + " is password-protected (encrypted). Remove the password in Excel, save it, and try again.");
        if (r.type == kCodePage && book.biff5_ && r.place.length >= 2) book.codePage_ = le16(w.data(r.place).data());
        if (r.type != kBoundSheet) continue;
        if (bound.size() == kMaxSheets) w.damaged("it lists more sheets than a workbook can hold");
        const std::string d = w.data(r.place);
        if (d.size() < (book.biff5_ ? 7u : 8u))
            w.damaged("a sheet's entry at byte " + std::to_string(r.place.at) + " is cut short");
        BoundSheet b{r.place.at, le32(d.data()), static_cast<uint8_t>(d[5]), {}};
        const size_t count = static_cast<uint8_t>(d[6]);
        // BIFF5: the name's bytes in the code page, decoded once the globals have named it.
        const bool wide = !book.biff5_ && (d[7] & 1);
        const size_t first = book.biff5_ ? 7 : 8;
        if (first + count * (wide ? 2 : 1) > d.size())
            w.damaged("a sheet's name at byte " + std::to_string(r.place.at) + " is cut short");
        b.name = book.biff5_ ? d.substr(first, count) : decodeChars(d.data() + first, count, wide);
        bound.push_back(std::move(b));
    }
    if (book.biff5_)
        for (BoundSheet& b : bound) b.name = book.decodeBytes(b.name);
    const uint64_t globalsEnd = at;

    // Each substream runs from its BOF to the next one's (or the stream's end) at the most, so no
    // walk reads another sheet's records and all of them together read the stream once at most.
    std::map<uint64_t, size_t> starts;
    for (size_t i = 0; i < bound.size(); ++i) {
        const BoundSheet& b = bound[i];
        if (b.bof < globalsEnd || b.bof >= w.size())
            w.damaged("the sheet \"" + b.name + "\" starts at byte " + std::to_string(b.bof) +
                      ", outside the sheets' part of the stream");
        if (!starts.emplace(b.bof, i).second)
            w.damaged("the sheets \"" + bound[starts[b.bof]].name + "\" and \"" + b.name +
                      "\" start at the same place");
    }

    for (const BoundSheet& b : bound) {
        const auto next = starts.upper_bound(b.bof);
        const uint64_t limit = next == starts.end() ? w.size() : next->first;
        const std::string where = "the sheet \"" + b.name + "\"";
        const Record bof = w.record(b.bof, limit, where);
        if (bof.type != kBof || bof.place.length < 4) w.damaged(where + " does not start with a BOF record");
        const uint16_t kind = le16(w.data(bof.place).data() + 2);
        Substream sub{b.record, b.bof, std::nullopt};

        // Anything but a worksheet: only the INDEX, right after the BOF (and Uncalced).
        if (b.type != 0 || kind != kWorksheet) {
            uint64_t p = bof.place.end();
            for (int k = 0; k < 2 && p < limit; ++k) {
                const Record r = w.record(p, limit, where);
                if (r.type == kIndex) sub.index = r.place;
                if (r.type != kUncalced) break;
                p = r.place.end();
            }
            book.substreams_.push_back(sub);
            continue;
        }

        // A worksheet (or a dialog sheet): up to the end of its page-setup block. Embedded
        // charts and custom views have page setups of their own, which stay theirs.
        Sheet sheet;
        sheet.name = b.name;
        sheet.bof = b.bof;
        bool dialog = false;
        std::optional<uint64_t> firstSetup, firstLater;
        // Where the cell table starts. Excel puts the page setup before it, and the walk ends
        // there; a sheet that shows no page setup by then is walked to its end, since some
        // writers put the block after DIMENSIONS or the cells, and a second HEADER would make
        // the sheet unreadable to Excel.
        std::optional<uint64_t> cellTable;
        uint64_t p = bof.place.end();
        for (;;) {
            if (p >= limit) break;  // the next sheet or the stream's end: the sheet ends here
            const Record r = w.record(p, limit, where);
            if (r.type == kEof) {
                cellTable = cellTable.value_or(r.place.at);
                break;
            }
            if (endsWalk(r.type)) {
                cellTable = cellTable.value_or(r.place.at);
                if (sheet.headerRecord || sheet.footerRecord || firstSetup) break;
            }
            p = r.place.end();
            if (r.type == kBof || r.type == kUserSViewBegin) {
                const uint16_t close = r.type == kBof ? kEof : kUserSViewEnd;
                int depth = 1;
                while (depth > 0) {
                    if (p >= limit) w.damaged(where + " holds an embedded chart or custom view that does not end");
                    const Record inner = w.record(p, limit, where);
                    p = inner.place.end();
                    if (r.type == kBof && inner.type == kBof)
                        ++depth;
                    else if (inner.type == close)
                        --depth;
                }
                continue;
            }
            if (r.type == kHeaderFooter && !sheet.pages && !book.biff5_) {
                sheet.pages = pagesRecord(w, r.place);
                if (sheet.pages) sheet.pagesRecord = r.place;
            }
            if (r.type == kIndex && !sub.index)
                sub.index = r.place;
            else if (r.type == kWsBool && r.place.length >= 1)
                dialog = (w.data(r.place)[0] & 0x10) != 0;
            else if (r.type == kHeader || r.type == kFooter) {
                // Readers differ on which of two such records counts: stamping one would leave
                // what prints to the reader.
                auto& seen = r.type == kHeader ? sheet.headerRecord : sheet.footerRecord;
                const char* what = r.type == kHeader ? "HEADER" : "FOOTER";
                if (seen)
                    w.damaged(where + " has two " + what + " records, at bytes " + std::to_string(seen->at) + " and " +
                              std::to_string(r.place.at));
                seen = r.place;
            } else if (followsFooter(r.type) && !firstSetup)
                firstSetup = r.place.at;
            else if (followsPageSetup(r.type) && !firstLater)
                firstLater = r.place.at;
        }
        book.substreams_.push_back(sub);
        if (dialog) continue;
        // After the cell table only a page setup of the sheet's own counts, not the records
        // that follow one.
        if (firstLater && cellTable && *firstLater > *cellTable) firstLater.reset();
        sheet.insertAt = firstSetup.value_or(firstLater.value_or(cellTable.value_or(p)));
        const auto textOf = [&](const RecordPlace& place, const std::string& what) -> std::optional<std::string> {
            if (!book.biff5_) return recordText(w, place, what);
            const std::optional<std::string> bytes = recordBytes5(w, place, what);
            if (!bytes) return std::nullopt;
            return book.decodeBytes(*bytes);
        };
        if (sheet.headerRecord) sheet.header = textOf(*sheet.headerRecord, "the header of " + where);
        if (sheet.footerRecord) sheet.footer = textOf(*sheet.footerRecord, "the footer of " + where);
        book.sheets_.push_back(std::move(sheet));
    }
    return book;
}

std::vector<Book::Piece> Book::edit(const Texts& texts, const PageTexts& pages) const {
    if (texts.size() != sheets_.size())
        throw std::invalid_argument("biff8::Book::edit needs one pair of texts per worksheet");
    if (!pages.empty() && pages.size() != sheets_.size())
        throw std::invalid_argument("biff8::Book::edit needs one set of even and first texts per worksheet");
    const Walker w(*stream_, file_);

    struct Change {
        uint64_t at = 0, oldLength = 0;
        std::string bytes;
        int order = 0;  // HEADER before FOOTER where both go in at one place
    };
    std::vector<Change> changes;
    for (size_t i = 0; i < sheets_.size(); ++i) {
        const Sheet& s = sheets_[i];
        const auto one = [&](const std::optional<std::string>& text, uint16_t type,
                             const std::optional<RecordPlace>& old, uint64_t insertAt, int order, const char* what) {
            if (!text) return;
            const auto bytes = headerRecordBytes(type, *text);
            if (!bytes) {
                checkWritable(*text, std::string(what) + " for the sheet \"" + s.name + "\" of " + file_);
                throw Error(ErrorKind::TextTooLong, "The " + std::string(what) + " for the sheet \"" + s.name +
                                                        "\" of " + file_ + " is longer than Excel's 255 characters.");
            }
            if (old) {
                std::string was(4, '\0');
                stream_->read(old->at, was.data(), 4);
                was += w.data(*old);
                if (was != *bytes) changes.push_back({old->at, 4u + old->length, *bytes, order});
            } else if (!text->empty()) {
                changes.push_back({insertAt, 0, *bytes, order});
            }
        };
        const uint64_t headerAt = s.footerRecord ? s.footerRecord->at : s.insertAt;
        const uint64_t footerAt = s.headerRecord ? s.headerRecord->end() : s.insertAt;
        one(texts[i].first, kHeader, s.headerRecord, headerAt, 0, "header");
        one(texts[i].second, kFooter, s.footerRecord, footerAt, 1, "footer");
        // The even and first texts live in the HeaderFooter record, which keeps its length field
        // in step: a text of another length moves what follows as a HEADER would.
        if (pages.empty() || !s.pagesRecord) continue;
        const auto& given = pages[i];
        if (std::none_of(given.begin(), given.end(), [](const auto& t) { return t.has_value(); })) continue;
        const PagesEdit e = pagesRecordWith(w.data(*s.pagesRecord), given);
        if (e.tooLong) {
            static const char* const kWhat[] = {"even-page header", "even-page footer", "first-page header",
                                                "first-page footer"};
            throw Error(ErrorKind::TextTooLong, "The " + std::string(kWhat[*e.tooLong]) + " for the sheet \"" + s.name +
                                                    "\" of " + file_ + " is longer than Excel's 255 characters.");
        }
        std::string was(4, '\0');
        stream_->read(s.pagesRecord->at, was.data(), 4);
        was += w.data(*s.pagesRecord);
        if (was != e.record) changes.push_back({s.pagesRecord->at, 4u + s.pagesRecord->length, e.record, 2});
    }
    const auto byPlace = [](const Change& a, const Change& b) {
        if (a.at != b.at) return a.at < b.at;
        if ((a.oldLength == 0) != (b.oldLength == 0))
            return a.oldLength == 0;  // an insertion goes before the record there
        return a.order < b.order;
    };
    std::sort(changes.begin(), changes.end(), byPlace);

    // Where an old position lands: moved by every change that ends at or before it (an insertion
    // at a record's place moves that record).
    std::vector<uint64_t> ends;
    std::vector<int64_t> shift;  // the total change of length up to and including each change
    int64_t total = 0;
    for (const Change& c : changes) {
        total += static_cast<int64_t>(c.bytes.size()) - static_cast<int64_t>(c.oldLength);
        ends.push_back(c.at + c.oldLength);
        shift.push_back(total);
    }
    // Positions are 32 bits wide: the new stream must stay within their reach.
    if (static_cast<int64_t>(w.size()) + total > 0xFFFFFFFFLL)
        throw Error(ErrorKind::WriteFailed, file_ + " would grow past what its stream can address.");
    // A position past the stream's end points at nothing and is left as it is.
    const auto moved = [&](uint32_t old) -> uint32_t {
        if (old >= w.size()) return old;
        const auto k = std::upper_bound(ends.begin(), ends.end(), static_cast<uint64_t>(old)) - ends.begin();
        return static_cast<uint32_t>(static_cast<int64_t>(old) + (k ? shift[k - 1] : 0));
    };

    if (total != 0) {
        std::vector<Change> fixes;
        for (const Substream& sub : substreams_) {
            const auto now = moved(static_cast<uint32_t>(sub.bof));
            if (now != sub.bof) {
                std::string bytes(4, '\0');
                put32(bytes.data(), now);
                fixes.push_back({sub.boundSheet + 4, 4, bytes, 0});
            }
            // INDEX: the DEFCOLWIDTH position (at 12; at 8 in BIFF5, whose row numbers take 2
            // bytes) and the DBCELL positions after it, 4 bytes each.
            const size_t positions = biff5_ ? 8 : 12;
            if (!sub.index || sub.index->length < positions + 4) continue;
            std::string d = w.data(*sub.index);
            bool changed = false;
            for (size_t f = positions; f + 4 <= d.size(); f += 4) {
                const uint32_t old = le32(d.data() + f);
                const uint32_t now2 = moved(old);
                if (now2 != old) {
                    put32(d.data() + f, now2);
                    changed = true;
                }
            }
            if (changed)
                fixes.push_back({sub.index->at + 4 + positions, sub.index->length - positions, d.substr(positions), 0});
        }
        changes.insert(changes.end(), fixes.begin(), fixes.end());
        std::stable_sort(changes.begin(), changes.end(), byPlace);
    }

    std::vector<Piece> pieces;
    uint64_t cursor = 0;
    for (const Change& c : changes) {
        if (c.at < cursor) w.damaged("two of its records overlap");
        if (c.at > cursor) pieces.push_back({cursor, c.at - cursor, {}});
        if (!c.bytes.empty()) pieces.push_back({c.at, 0, c.bytes});
        cursor = c.at + c.oldLength;
    }
    if (cursor < w.size()) pieces.push_back({cursor, w.size() - cursor, {}});
    return pieces;
}

EditedStream::EditedStream(const StreamReader& old, std::vector<Book::Piece> pieces)
    : old_(old), pieces_(std::move(pieces)) {
    for (const Book::Piece& p : pieces_) {
        starts_.push_back(size_);
        size_ += p.bytes.empty() ? p.length : p.bytes.size();
    }
}

void EditedStream::read(uint64_t offset, char* out, size_t n) const {
    if (offset > size_ || n > size_ - offset)
        throw Error(ErrorKind::Damaged, "A read of " + std::to_string(n) + " bytes at byte " + std::to_string(offset) +
                                            " runs past the end of the edited workbook stream.");
    size_t k = std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin() - 1;
    while (n > 0) {
        const Book::Piece& p = pieces_[k];
        const uint64_t within = offset - starts_[k];
        const uint64_t length = p.bytes.empty() ? p.length : p.bytes.size();
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, length - within));
        if (p.bytes.empty())
            old_.read(p.from + within, out, take);
        else
            std::memcpy(out, p.bytes.data() + within, take);
        out += take;
        offset += take;
        n -= take;
        ++k;
    }
}

void StringReader::read(uint64_t offset, char* out, size_t n) const {
    if (offset > bytes_.size() || n > bytes_.size() - offset)
        throw Error(ErrorKind::Damaged, "A read of " + std::to_string(n) + " bytes at byte " + std::to_string(offset) +
                                            " runs past the end of the workbook stream.");
    if (n) std::memcpy(out, bytes_.data() + offset, n);
}

std::string readAll(const StreamReader& stream) {
    std::string out(stream.size(), '\0');
    if (!out.empty()) stream.read(0, out.data(), out.size());
    return out;
}

}  // namespace qm::wb::biff8
