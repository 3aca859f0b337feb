/*
 * Reads and writes the record framing of binary workbook parts: whole-part helpers that step
 * record by record (the sheet list, and the header and footer record taken apart and put back byte
 * for byte), and a push scanner that follows a worksheet part fed in pieces. The scanner runs a
 * small state machine (type bytes, length bytes, data) and calls recordBegins once a head is
 * complete and recordEnds after a record's last byte. Those two track the cell data, custom views
 * and the sheet's end record to settle where the header and footer record lies, or where a new one
 * goes.
 */
#include "workbook/xlsb/biff12.h"
#include "workbook/text/utf16.h"

#include <algorithm>

namespace qm::wb::biff12 {

namespace {

// The count a nullable wide string stores for no string at all.
constexpr uint32_t kNull = 0xFFFFFFFFu;

// Little-endian: the loop starts from the highest byte so each earlier byte ends up lower; bytes
// 01 02 00 00 give 0x0201. The caller makes sure four bytes lie at `at`.
uint32_t le32(std::string_view d, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[at + static_cast<size_t>(i)]);
    return v;
}

// Low byte first, the inverse of le32.
void putLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A wide string (its count of UTF-16 units, then the units) at `at` of `d`, advancing `at`;
// `nullable` lets a count of 0xFFFFFFFF stand for no string. Throws PartFault.
std::optional<std::string> wideString(std::string_view d, size_t& at, bool nullable, const char* what) {
    // Four bytes for the count must remain before it is read.
    if (d.size() - at < 4) throw PartFault(ErrorKind::Damaged, std::string(what) + " is cut short");
    const uint32_t count = le32(d, at);
    if (nullable && count == kNull) {
        at += 4;
        return std::nullopt;
    }
    // Compares in units rather than bytes, so no product is formed from an unchecked count; with 7
    // bytes after the count, 3 units fit, so a count of 4 is refused.
    if ((d.size() - at - 4) / 2 < count) throw PartFault(ErrorKind::Damaged, std::string(what) + " is cut short");
    // Read to be written back: a lone surrogate keeps its code unit.
    std::string text = utf16leToUtf8(d.substr(at + 4, 2 * static_cast<size_t>(count)), true);
    // Moves past the count and the units, so the next field starts right after.
    at += 4 + 2 * static_cast<size_t>(count);
    return text;
}

}  // namespace

std::optional<Record> nextRecord(std::string_view stream, uint64_t& pos) {
    if (pos >= stream.size()) return std::nullopt;
    Record r;
    r.begin = pos;
    auto at = [&](const char* what) -> unsigned char {
        if (pos >= stream.size())
            throw PartFault(ErrorKind::Damaged, "the part ends inside the " + std::string(what) +
                                                    " of the record at byte " + std::to_string(r.begin));
        return static_cast<unsigned char>(stream[pos++]);
    };
    unsigned char b = at("type");
    // Type bytes 0x94 0x01 give 0x14 | 1 << 7 = 148; a second byte with its high bit set would
    // call for a third type byte, which is refused.
    r.type = b & 0x7F;
    if (b & 0x80) {
        b = at("type");
        if (b & 0x80)
            throw PartFault(ErrorKind::Damaged,
                            "the record at byte " + std::to_string(r.begin) + " has a type longer than two bytes");
        r.type |= static_cast<uint32_t>(b) << 7;
    }
    uint64_t size = 0;
    for (int i = 0;; ++i) {
        if (i == 4)
            throw PartFault(ErrorKind::Damaged,
                            "the record at byte " + std::to_string(r.begin) + " has a length longer than four bytes");
        b = at("length");
        // Seven bits per length byte, low first; four bytes cap the length at 2^28 - 1.
        size |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) break;
    }
    // Written as a subtraction so that a huge length cannot wrap a sum of pos and size.
    if (stream.size() - pos < size)
        throw PartFault(ErrorKind::Damaged,
                        "the record at byte " + std::to_string(r.begin) + " runs past the part's end");
    r.data = stream.substr(static_cast<size_t>(pos), static_cast<size_t>(size));
    pos += size;
    return r;
}

// One type byte below 0x80, else two, the first with its high bit set.
std::string recordHeader(uint32_t type, uint32_t size) {
    std::string out;
    if (type < 0x80) {
        out += static_cast<char>(type);
    } else {
        out += static_cast<char>(0x80 | (type & 0x7F));
        out += static_cast<char>((type >> 7) & 0x7F);
    }
    // Runs at least once, so a length of zero still writes one byte; 300 gives 0xAC (44 with the
    // more bit) then 0x02.
    do {
        const uint32_t low = size & 0x7F;
        size >>= 7;
        out += static_cast<char>(size ? 0x80 | low : low);
    } while (size);
    return out;
}

std::vector<SheetEntry> workbookSheets(std::string_view part) {
    std::vector<SheetEntry> sheets;
    uint64_t pos = 0;
    while (auto r = nextRecord(part, pos)) {
        // Every other record of the workbook part is stepped over.
        if (r->type != kBundleSheet) continue;
        // The sheet's state and tab id (four bytes each), then its relationship id and name.
        if (r->data.size() < 8)
            throw PartFault(ErrorKind::Damaged,
                            "the sheet record at byte " + std::to_string(r->begin) + " is cut short");
        size_t at = 8;
        const std::string where = "the sheet record at byte " + std::to_string(r->begin);
        SheetEntry e;
        // A null relationship id comes back as an empty string; the name is read as non-nullable,
        // so it always has a value to dereference.
        e.relId = wideString(r->data, at, true, where.c_str()).value_or("");
        e.name = *wideString(r->data, at, false, where.c_str());
        sheets.push_back(std::move(e));
    }
    return sheets;
}

HeaderFooterRecord parseHeaderFooter(std::string_view record) {
    uint64_t pos = 0;
    const auto r = nextRecord(record, pos);
    // pos must land exactly on the input's end, so trailing bytes or a second record are refused.
    if (!r || r->type != kBeginHeaderFooter || pos != record.size())
        throw PartFault(ErrorKind::Damaged, "the header and footer record is not one whole record");
    HeaderFooterRecord out;
    const std::string_view d = r->data;
    if (d.size() < 2) throw PartFault(ErrorKind::Damaged, "the header and footer record is cut short");
    // Two flag bytes, low byte first.
    out.flags = static_cast<uint16_t>(static_cast<unsigned char>(d[0]) | (static_cast<unsigned char>(d[1]) << 8));
    size_t at = 2;
    for (size_t k = 0; k < 6; ++k) {
        const size_t from = at;
        out.texts[k] = wideString(d, at, true, "a text of the header and footer record");
        // The raw bytes of each string, count included, so renderHeaderFooter can write an
        // untouched string back exactly as it was read.
        out.stored[k] = std::string(d.substr(from, at - from));
    }
    out.trailing = std::string(d.substr(at));
    return out;
}

std::string nullableWideString(const std::optional<std::string>& utf8) {
    std::string out;
    // An empty text is written as a null string, not as a count of zero.
    if (!utf8 || utf8->empty()) {
        putLe32(out, kNull);
        return out;
    }
    const std::string units = utf8ToUtf16le(*utf8, true);
    // Two bytes per UTF-16 unit, so the count is half the byte length.
    putLe32(out, static_cast<uint32_t>(units.size() / 2));
    return out + units;
}

std::string renderHeaderFooter(const HeaderFooterRecord& r) {
    std::string data;
    data += static_cast<char>(r.flags & 0xFF);
    data += static_cast<char>(r.flags >> 8);
    // Only `stored` is written, never `texts`: a changed text must first be put into `stored`, as
    // nullableWideString gives it.
    for (const auto& s : r.stored) data += s;
    data += r.trailing;
    return recordHeader(kBeginHeaderFooter, static_cast<uint32_t>(data.size())) + data;
}

void RecordScanner::fail(const std::string& what) const { throw PartFault(ErrorKind::Damaged, what); }

// Reads a whole record head (a type of one or two bytes, a length of one to four) at `p`, where
// at least six bytes are at hand; false when it is not a well-formed head, which the byte-by-byte
// path then reports.
static bool wholeHead(const unsigned char* p, uint32_t& type, uint64_t& size, size_t& headBytes, size_t& sizeBytes) {
    // Six bytes cover the longest head, two type bytes and four length bytes, so no index here
    // passes the caller's guarantee.
    size_t h = 0;
    type = p[h] & 0x7F;
    if (p[h++] & 0x80) {
        if (p[h] & 0x80) return false;
        type |= static_cast<uint32_t>(p[h++]) << 7;
    }
    size = 0;
    for (size_t k = 0;; ++k) {
        if (k == 4) return false;
        size |= static_cast<uint64_t>(p[h] & 0x7F) << (7 * k);
        if (!(p[h++] & 0x80)) {
            sizeBytes = k + 1;
            break;
        }
    }
    headBytes = h;
    return true;
}

void RecordScanner::feed(std::string_view chunk) {
    size_t i = 0;
    const size_t n = chunk.size();
    while (i < n) {
        // Most heads lie whole inside the piece: read at once, not byte by byte (a sheet holds
        // millions of records).
        if (state_ == State::Type && typeBytes_ == 0 && n - i >= 6) {
            const auto* p = reinterpret_cast<const unsigned char*>(chunk.data()) + i;
            uint32_t type = 0;
            uint64_t size = 0;
            size_t headBytes = 0, sizeBytes = 0;
            // A record skipped here never reaches recordBegins or recordEnds, so records those act
            // on inside the cell data (its end record, and the custom view begin records
            // recordEnds counts) go the long way, as does a record running past the piece.
            if (wholeHead(p, type, size, headBytes, sizeBytes) && inCells_ && views_ == 0 && !capturing_ &&
                type != kEndCellData && type != kBeginUserSheetViews && type != kBeginUserSheetView &&
                size <= n - i - headBytes) {
                // A record of the cell data, whole in the piece: nothing in it matters.
                i += headBytes + static_cast<size_t>(size);
                pos_ += headBytes + size;
                continue;
            }
            // A whole head not skipped reaches the same state the byte-by-byte path would after
            // its last length byte.
            if (wholeHead(p, type, size, headBytes, sizeBytes)) {
                begin_ = pos_;
                type_ = type;
                size_ = size;
                sizeBytes_ = static_cast<int>(sizeBytes);
                // Only the header and footer record keeps its head (recordBegins).
                if (type == kBeginHeaderFooter) head_.assign(chunk.data() + i, headBytes);
                i += headBytes;
                pos_ += headBytes;
                recordBegins();
                left_ = size_;
                // A record with no data ends at once, and the state stays Type for the next head.
                if (left_ == 0)
                    recordEnds();
                else
                    state_ = State::Data;
                continue;
            }
        }
        if (state_ == State::Data) {
            // Data may be split across pieces: this piece's share is taken and left_ carries the
            // rest.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left_, n - i));
            if (capturing_) record_.append(chunk.data() + i, take);
            i += take;
            pos_ += take;
            left_ -= take;
            if (left_ == 0) {
                recordEnds();
                state_ = State::Type;
            }
            continue;
        }
        // Byte-by-byte path: heads split across pieces, heads within six bytes of a piece's end,
        // and malformed heads, whose errors are raised here.
        const unsigned char b = static_cast<unsigned char>(chunk[i++]);
        ++pos_;
        // head_ gathers the head across pieces, so a header and footer record whose head is split
        // is still captured from its first byte.
        if (state_ == State::Type && typeBytes_ == 0) head_.clear();
        head_ += static_cast<char>(b);
        if (state_ == State::Type) {
            if (typeBytes_ == 0) {
                // pos_ has already moved past this byte.
                begin_ = pos_ - 1;
                type_ = b & 0x7F;
                typeBytes_ = 1;
                if (!(b & 0x80)) state_ = State::Size;
            } else {
                if (b & 0x80)
                    fail("the record at byte " + std::to_string(begin_) + " has a type longer than two bytes");
                type_ |= static_cast<uint32_t>(b) << 7;
                state_ = State::Size;
            }
            // Entering the length: its counters start afresh.
            if (state_ == State::Size) sizeBytes_ = 0, size_ = 0;
            continue;
        }
        // State::Size
        if (sizeBytes_ == 4)
            fail("the record at byte " + std::to_string(begin_) + " has a length longer than four bytes");
        // Length bits gather seven at a time, low first, as in nextRecord.
        size_ |= static_cast<uint64_t>(b & 0x7F) << (7 * sizeBytes_);
        ++sizeBytes_;
        if (b & 0x80) continue;
        recordBegins();
        left_ = size_;
        if (left_ == 0) {
            recordEnds();
            state_ = State::Type;
        } else {
            state_ = State::Data;
        }
    }
}

// Called once a record's head is complete, with begin_, type_, size_ and head_ set, before any of
// its data arrives.
void RecordScanner::recordBegins() {
    typeBytes_ = 0;
    capturing_ = false;
    // After the sheet's end record and inside custom views nothing more is tracked.
    if (ended_ || views_ > 0) return;
    if (type_ == kBeginCellData) {
        if (out_.hasHeaderFooter)
            fail("the header and footer record at byte " + std::to_string(out_.headerFooterBegin) +
                 " comes before the cell data");
        // What came before the cell data is no place for the header and footer.
        inCells_ = true;
        // Page setup records and followers seen before the cell data are forgotten; insertAt is 0
        // until a later record sets it.
        afterPageSetup_ = false;
        beforeFollower_.reset();
        out_.insertAt = 0;
        return;
    }
    if (inCells_) {
        if (type_ == kEndCellData) inCells_ = false;
        return;
    }
    if (type_ == kBeginHeaderFooter && out_.hasHeaderFooter)
        // Readers differ on which of two counts: stamping one would leave what prints to the reader.
        fail("the sheet has two header and footer records, at bytes " + std::to_string(out_.headerFooterBegin) +
             " and " + std::to_string(begin_));
    if (type_ == kBeginHeaderFooter) {
        // Refused before any of its bytes are held, since the whole record is kept in memory.
        if (size_ > kMaxHeaderFooterRecord)
            fail("the header and footer record at byte " + std::to_string(begin_) + " is " + std::to_string(size_) +
                 " bytes long, longer than any workbook writes");
        out_.hasHeaderFooter = true;
        out_.headerFooterBegin = begin_;
        capturing_ = true;
        // The capture starts with the head bytes, so headerFooterBytes holds the whole record as
        // parseHeaderFooter takes it.
        record_ = head_;
        return;
    }
    if (type_ == kLegacyDrawingHeaderFooter) out_.hasHeaderFooterPicture = true;
    // kEndSheet is among these, so whenever the end record reaches recordEnds past its checks,
    // beforeFollower_ has been set here.
    switch (type_) {
    case kEndSheet:
    case kBeginRowBreaks:
    case kBeginColumnBreaks:
    case kBackgroundPicture:
    case kDrawing:
    case kLegacyDrawing:
    case kLegacyDrawingHeaderFooter:
    case kBeginOleObjects:
    case kBeginActiveXControls:
    case kBeginWebPublishItems:
    case kBeginListParts:
    case kFrtBegin:
        if (!beforeFollower_) beforeFollower_ = begin_;
        break;
    default: break;
    }
}

void RecordScanner::recordEnds() {
    if (capturing_) {
        capturing_ = false;
        // Just past the record's last byte, so headerFooterBegin to headerFooterEnd spans the
        // record whole.
        out_.headerFooterEnd = pos_;
        out_.headerFooterBytes = std::move(record_);
        record_.clear();
    }
    // Custom views hold their own print settings and header and footer: none of them is the sheet's.
    if (type_ == kBeginUserSheetViews || type_ == kBeginUserSheetView) {
        // Counted at the end of the begin record: it is seen outside the view, the records after
        // it inside.
        ++views_;
        return;
    }
    if (type_ == kEndUserSheetViews || type_ == kEndUserSheetView) {
        // An end record without its begin leaves the count at zero.
        if (views_ > 0) --views_;
        return;
    }
    if (ended_ || views_ > 0 || inCells_) return;
    if (type_ == kPrintOptions || type_ == kMargins || type_ == kPageSetup) {
        afterPageSetup_ = true;
        // The latest of these records wins: margins at byte 1000 with a two-byte head and 48 data
        // bytes set insertAt to 1050.
        out_.insertAt = pos_;
    }
    if (type_ == kEndSheet) {
        ended_ = true;
        if (!afterPageSetup_) out_.insertAt = *beforeFollower_;
    }
}

SheetLayout RecordScanner::finish() {
    // A part must end between records; each state names where it was cut.
    if (state_ == State::Type && typeBytes_ > 0)
        fail("the part ends inside the type of the record at byte " + std::to_string(begin_));
    if (state_ == State::Size) fail("the part ends inside the length of the record at byte " + std::to_string(begin_));
    if (state_ == State::Data) fail("the record at byte " + std::to_string(begin_) + " runs past the part's end");
    if (pos_ == 0) fail("the part holds no records");
    // With neither the end record nor a page setup record seen, the new record goes before the
    // first follower, else at the part's end.
    if (!ended_ && !afterPageSetup_) out_.insertAt = beforeFollower_.value_or(pos_);
    out_.size = pos_;
    return std::move(out_);
}

}  // namespace qm::wb::biff12
