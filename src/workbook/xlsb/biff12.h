// The record streams of binary workbooks (.xlsb): the sheets listed by the workbook part, and
// the page header and footer of a worksheet part, found while the part streams past. A record is
// a type (one or two bytes), a length (one to four bytes) and that many bytes of data; the type
// and the length are written seven bits to a byte, low bits first, the high bit saying that
// another byte follows. Internal to the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/ooxml/sheet_scanner.h"

namespace qm::wb::biff12 {

// The record types the engine reads or places its records among.
enum : uint32_t {
    kFrtBegin = 35,
    kEndSheet = 130,
    kBeginCellData = 145,
    kEndCellData = 146,
    kBundleSheet = 156,
    kBeginRowBreaks = 392,
    kBeginColumnBreaks = 394,
    kBeginUserSheetViews = 422,
    kBeginUserSheetView = 423,
    kEndUserSheetView = 424,
    kEndUserSheetViews = 425,
    kMargins = 476,
    kPrintOptions = 477,
    kPageSetup = 478,
    kBeginHeaderFooter = 479,
    kEndHeaderFooter = 480,
    kDrawing = 550,
    kLegacyDrawing = 551,
    kLegacyDrawingHeaderFooter = 552,
    kBeginWebPublishItems = 554,
    kBackgroundPicture = 562,
    kBeginOleObjects = 638,
    kBeginActiveXControls = 643,
    kBeginListParts = 660,
};

// One record of a stream held whole.
struct Record {
    uint32_t type = 0;
    uint64_t begin = 0;  // offset of its type
    std::string_view data;
};
// The record at `pos` of `stream`, advancing `pos` past it; nothing at the stream's end. Throws
// PartFault (Damaged).
std::optional<Record> nextRecord(std::string_view stream, uint64_t& pos);

// A record's type and length as written before its data.
std::string recordHeader(uint32_t type, uint32_t size);

// A sheet as the workbook part lists it.
struct SheetEntry {
    std::string name;   // UTF-8
    std::string relId;  // the relationship that names its part; empty when none
};
// The sheets of a workbook part, in order. Throws PartFault (Damaged: the stream breaks its own framing; what() says
// where).
std::vector<SheetEntry> workbookSheets(std::string_view part);

// The page header and footer record (BrtBeginHeaderFooter) taken apart: its flags, the stored
// bytes of each of its six strings (odd header, odd footer, even header, even footer, first
// header, first footer; each with its length), those strings as UTF-8 (nothing for a null
// string), and any bytes after them.
struct HeaderFooterRecord {
    uint16_t flags = 0;
    std::string stored[6];
    std::optional<std::string> texts[6];
    std::string trailing;
};
// Flags of a record Excel writes anew: scaled with the document and aligned with the margins.
inline constexpr uint16_t kNewHeaderFooterFlags = 0x000C;

// `record` holds the whole record, its type and length included. Throws PartFault (Damaged: the stream breaks its own
// framing; what() says where).
HeaderFooterRecord parseHeaderFooter(std::string_view record);
// A nullable wide string as stored: a null one for nothing (as Excel stores a missing text).
std::string nullableWideString(const std::optional<std::string>& utf8);
// The whole record again, with the stored strings and flags of `r`.
std::string renderHeaderFooter(const HeaderFooterRecord& r);

// The most bytes of a header and footer record held while it streams past: six texts of
// Excel's length come to a few kilobytes.
inline constexpr uint64_t kMaxHeaderFooterRecord = 1u << 20;

// Push scanner over a worksheet part, the record counterpart of SheetScanner: feed it the part
// in pieces of any size, then call finish(). The layout it gives holds in headerFooterBytes the
// bytes of the sheet's own header and footer record (the one outside custom views), and in
// insertAt where a new pair of header and footer records goes: after the print options,
// margins and page setup, before the page breaks, drawings and whatever follows them. Throws
// PartFault (Damaged).
//
// The edit always lies after the cell data: a header and footer record before it is refused,
// and the page setup records before it are not where a new one goes. That is what lets a save
// change nothing but this part: the package's binary index parts (binaryIndex*.bin) hold the
// offsets of row records inside the cell data, which the edit leaves where they are.
class RecordScanner {
public:
    void feed(std::string_view chunk);
    SheetLayout finish();
    // Where the header and footer will be edited, once the bytes fed so far settle it: at the
    // sheet's record, or at the insertion point once the sheet's end record has passed.
    std::optional<uint64_t> editPoint() const {
        if (out_.hasHeaderFooter) return out_.headerFooterBegin;
        if (ended_) return out_.insertAt;
        return std::nullopt;
    }

private:
    void recordBegins();
    void recordEnds();
    [[noreturn]] void fail(const std::string& what) const;

    enum class State { Type, Size, Data };
    State state_ = State::Type;
    uint64_t pos_ = 0;    // offset of the next byte fed
    uint64_t begin_ = 0;  // offset of the current record's type
    uint32_t type_ = 0;
    int typeBytes_ = 0;
    uint64_t size_ = 0;
    int sizeBytes_ = 0;
    uint64_t left_ = 0;  // data bytes of the current record still to come
    bool capturing_ = false;
    std::string head_;                        // the current record's type and length bytes, as stored
    std::string record_;                      // the bytes of the record being captured
    int views_ = 0;                           // custom views open around the current record
    bool ended_ = false;                      // the sheet's end record has passed
    bool inCells_ = false;                    // between the cell data's begin and end records
    bool afterPageSetup_ = false;             // a print options, margins or page setup record has passed
    std::optional<uint64_t> beforeFollower_;  // the first record that follows a header and footer

    SheetLayout out_;
};

}  // namespace qm::wb::biff12
