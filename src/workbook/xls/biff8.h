// The record layer of legacy .xls/.xlt workbooks (BIFF8, and the BIFF5 of Excel 5.0/95): finds the
// worksheets of the workbook stream and their odd-page header and footer, and describes a new
// stream in which only those records (and the stream positions that point past them) differ from
// the old one. BIFF5 keeps its texts as bytes in the code page of the workbook's CODEPAGE record
// (Windows' ANSI code page 1252 where it has none), BIFF8 as Latin-1 or UTF-16.
//
// Reading never walks a worksheet's cell table: each worksheet is read from its BOF record up to
// the end of its page-setup block (DIMENSIONS, the first row or cell record, or its EOF), so the
// work and the memory do not grow with the size of the sheets. Every record's length is checked
// against the stream, every walk only moves forward, and a damaged stream is refused with a
// sentence naming the file.
//
// Editing never copies the stream: it returns pieces (ranges of the old stream and new bytes)
// which EditedStream reads as one stream, for the compound-file layer to write.
// Internal to the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::wb::biff8 {

// Random access to the bytes of the Workbook stream as stored.
class StreamReader {
public:
    virtual ~StreamReader() = default;
    virtual uint64_t size() const = 0;
    // Reads n bytes at offset, all inside [0, size()); throws qm::wb::Error on failure.
    virtual void read(uint64_t offset, char* out, size_t n) const = 0;
};

// Where a record lies in the stream: its 4-byte head at `at`, then `length` bytes of data.
struct RecordPlace {
    uint64_t at = 0;
    uint16_t length = 0;
    uint64_t end() const { return at + 4 + length; }
};

// One worksheet (not a dialog, chart, macro or VBA sheet), in workbook order.
struct Sheet {
    std::string name;                           // UTF-8
    std::optional<std::string> header, footer;  // UTF-8; nullopt when there is no record or no text

    // The sheet's own HeaderFooter record (Excel 2007 and later write one): the even and first
    // page texts and the flags. Nothing when the sheet has none; an edit may give its texts new
    // values, never its flags.
    struct Pages {
        bool differentOddEven = false, differentFirst = false, scaleWithDoc = false, alignWithMargins = false;
        std::optional<std::string> evenHeader, evenFooter, firstHeader, firstFooter;
    };
    std::optional<Pages> pages;

    // Where the records are, for edit().
    uint64_t bof = 0;
    std::optional<RecordPlace> headerRecord, footerRecord;
    std::optional<RecordPlace> pagesRecord;  // the HeaderFooter record `pages` was read from
    // Where a missing HEADER or FOOTER goes (see biff8.cpp for the rule).
    uint64_t insertAt = 0;
};

class Book {
public:
    // Parses the globals and the start of every sheet's substream. `file` names the file in
    // messages, already quoted ("\"a.xls\""). The stream must outlive the Book: edit() reads the
    // INDEX records again rather than keep them. Throws qm::wb::Error: Damaged, Encrypted
    // (FILEPASS), UnsupportedFormat (BIFF2 to BIFF4). A stream read `decrypted` (xls_crypto.h)
    // keeps its FILEPASS record, which is then passed over.
    static Book parse(const StreamReader& stream, const std::string& file, bool decrypted = false);

    const std::vector<Sheet>& sheets() const { return sheets_; }
    // An Excel 5.0/95 workbook, and the code page its texts are kept in.
    bool biff5() const { return biff5_; }
    unsigned codePage() const { return codePage_; }
    // Throws the Error that says why `text` cannot be written as a header or footer of this
    // workbook (NotInCodePage, or TextTooLong for more than 255 bytes in its code page), naming
    // `what` ("the left header of worksheet \"A\" in \"a.xls\""). BIFF8 takes every text.
    void checkWritable(const std::string& text, const std::string& what) const;

    // A piece of the new stream: `bytes` when not empty, else a copy of the old [from, from+length).
    struct Piece {
        uint64_t from = 0;
        uint64_t length = 0;
        std::string bytes;
    };
    // The header and footer texts to write, one pair per worksheet: nullopt keeps the record as it
    // is; "" clears it (a record of length 0 where there is one, nothing where there is none).
    using Texts = std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>;

    // The even header, even footer, first header and first footer to write into each worksheet's
    // HeaderFooter record, one set per worksheet: nullopt keeps a text as it is, "" clears it. A
    // sheet without the record has no even or first texts in use, and gets none.
    using PageTexts = std::vector<std::array<std::optional<std::string>, 4>>;

    // The new stream, as pieces in order. Moves BoundSheet8 and INDEX positions that point past a
    // change of length. `pages` is empty (no even or first text changes) or one set per worksheet.
    // Throws qm::wb::Error (TextTooLong for a text over 255 characters).
    std::vector<Piece> edit(const Texts& texts, const PageTexts& pages = {}) const;

private:
    // Every sheet's substream (worksheets and the others), for the positions that must move.
    struct Substream {
        uint64_t boundSheet = 0;  // the BoundSheet8 record, whose data starts with lbPlyPos
        uint64_t bof = 0;
        std::optional<RecordPlace> index;
    };

    // A text of the workbook's own: UTF-8 from the stored characters, and back.
    std::string decodeBytes(std::string_view bytes) const;
    std::optional<std::string> headerRecordBytes(uint16_t type, const std::string& text) const;

    const StreamReader* stream_ = nullptr;
    std::string file_;
    bool biff5_ = false;
    unsigned codePage_ = 1252;
    std::vector<Sheet> sheets_;
    std::vector<Substream> substreams_;
};

// The stream that pieces describe, reading the copied ranges from `old` (which must outlive it).
class EditedStream : public StreamReader {
public:
    EditedStream(const StreamReader& old, std::vector<Book::Piece> pieces);
    uint64_t size() const override { return size_; }
    void read(uint64_t offset, char* out, size_t n) const override;
    const std::vector<Book::Piece>& pieces() const { return pieces_; }

private:
    const StreamReader& old_;
    std::vector<Book::Piece> pieces_;
    std::vector<uint64_t> starts_;  // each piece's offset in the new stream
    uint64_t size_ = 0;
};

// The whole of a stream held in memory (tests, the fuzz target, small streams).
class StringReader : public StreamReader {
public:
    explicit StringReader(std::string bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    void read(uint64_t offset, char* out, size_t n) const override;

private:
    std::string bytes_;
};

// The whole of a stream read into memory.
std::string readAll(const StreamReader& stream);

}  // namespace qm::wb::biff8
