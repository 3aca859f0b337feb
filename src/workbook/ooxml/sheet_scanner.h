// Finds the page header and footer of a worksheet part while the part streams past, without
// building a tree and without holding the part in memory: sheetData can be gigabytes, and all
// the engine needs is where <headerFooter> stands (or where it would go) and its few bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "workbook/error.h"

namespace qm::wb {

struct SheetLayout {
    // Namespace declarations of the root element, prefix ("" for the default) to URI.
    std::map<std::string, std::string> rootNamespaces;
    // The prefix (without colon) under which the root element names the main namespace.
    std::string mainPrefix;

    bool hasHeaderFooter = false;
    uint64_t headerFooterBegin = 0;  // offset of its '<'
    uint64_t headerFooterEnd = 0;    // offset just after its end
    std::string headerFooterBytes;   // its bytes, start tag to end tag

    // Where a new <headerFooter> goes when there is none: before the first top-level element
    // that must follow it, or before the root's end tag.
    uint64_t insertAt = 0;
    uint64_t size = 0;  // bytes of the part

    // The sheet draws pictures in its header or footer (<legacyDrawingHF>, or its record in a
    // binary workbook): read for the listing, never changed.
    bool hasHeaderFooterPicture = false;

    // The sheet's header and footer drawing, <legacyDrawingHF r:id="..."/>, where a save that
    // changes the sheet's pictures edits it: its bytes and place, or where a new one goes (after
    // <legacyDrawing>, before <drawingHF> and what follows it).
    bool hasLegacyDrawingHF = false;
    uint64_t legacyDrawingHFBegin = 0;
    uint64_t legacyDrawingHFEnd = 0;
    std::string legacyDrawingHFTag;  // its start tag, '<' to '>'
    uint64_t legacyDrawingHFInsertAt = 0;
};

// Real start tags are a few kilobytes at most; one of the root or of a top-level element is
// held while it streams past, so a longer one is refused rather than held.
inline constexpr size_t kMaxStartTag = 4u << 20;

// Push parser over the bytes of a worksheet part. Feed it the part in pieces of any size,
// then call finish(). Throws a PartFault (error.h) describing the first fault: MalformedXml for
// a part that is not well-formed, not a worksheet, or holds a document type declaration;
// Damaged for a start tag longer than kMaxStartTag (what() names the element and where its tag
// begins); UnsupportedFormat for a part stored as UTF-16 (well-formed, but not what it reads).
class SheetScanner {
public:
    SheetScanner();
    void feed(std::string_view chunk);
    SheetLayout finish();
    // True once everything that matters has been seen (the root has ended).
    bool done() const { return state_ == State::AfterRoot; }
    // Where the header and footer will be edited (the old element's start, or where a new one
    // goes), as soon as the bytes fed so far settle it.
    std::optional<uint64_t> editPoint() const {
        if (out_.hasHeaderFooter) return out_.headerFooterBegin;
        if (insertFound_ || state_ == State::AfterRoot) return out_.insertAt;
        return std::nullopt;
    }

private:
    enum class State {
        Text,
        Lt,
        Bang,
        Comment,
        CData,
        Pi,
        StartTag,
        EndTag,
        SheetDataEnd,
        AfterRoot,
    };
    // The steps of feed(): the check of the part's first bytes, then one per state, each taking
    // the piece's bytes from `i` (of `n`) and returning where it stopped. Defined and called in
    // sheet_scanner.cpp alone; inline, so that the compiler folds them back into feed()'s loop.
    inline void checkHead(const char* data, size_t n);
    inline size_t inText(const char* data, size_t i, size_t n);
    inline size_t afterLt(const char* data, size_t i);
    inline size_t inBang(const char* data, size_t i);
    inline size_t inCommentOrCData(const char* data, size_t i, size_t n);
    inline size_t inPi(const char* data, size_t i, size_t n);
    // `captureFrom` is where this piece's bytes of <headerFooter> begin: set once its start tag
    // is read, taken when its end tag is.
    inline size_t inStartTag(const char* data, size_t i, size_t n, size_t& captureFrom);
    inline size_t inSheetDataEnd(const char* data, size_t i, size_t n);
    inline size_t inEndTag(const char* data, size_t i, size_t n, size_t captureFrom);
    void startTag(std::string_view tag, bool selfClosing, uint64_t begin);
    void endTag(std::string_view name, uint64_t begin, uint64_t end);
    [[noreturn]] void fail(const std::string& what) const;
    // Where the next thing inside sheetData that needs the ordinary states begins, or n.
    size_t skipInSheetData(const char* data, size_t i, size_t n) const;

    State state_ = State::Text;
    uint64_t pos_ = 0;         // absolute offset of the next byte fed
    uint64_t tokenBegin_ = 0;  // offset of the current token's '<'
    int depth_ = 0;            // open elements
    bool seenRoot_ = false;
    std::string bang_;      // the first bytes after "<!"
    int run_ = 0;           // terminator bytes matched so far (comments, CDATA, PIs)
    char quote_ = 0;        // quote character inside a tag, or 0
    char last_ = 0;         // last byte of the current tag that was not blank
    bool collect_ = false;  // keep the bytes of the current tag
    std::string tag_;       // the bytes of a kept tag (root and its children)
    std::string rootName_;  // names of the open root and top-level element, to match their end tags
    std::string childName_;
    unsigned char head_[2] = {};  // the part's first two bytes, for telling UTF-16 apart
    size_t headSize_ = 0;
    bool inSheetData_ = false;  // between <sheetData> and its end tag
    std::string sheetDataEnd_;  // "</sheetData" with the element's own prefix

    // The <headerFooter> being captured, and a top-level mc:AlternateContent being classified.
    bool capturing_ = false;
    bool inAlternate_ = false;
    uint64_t alternateBegin_ = 0;
    bool insertFound_ = false;
    bool drawingHFInsertFound_ = false;  // where a new <legacyDrawingHF> goes is known
    bool inLegacyDrawingHF_ = false;     // inside one written with an end tag

    SheetLayout out_;
};

// The main SpreadsheetML namespaces (transitional and strict).
bool isSpreadsheetMainNamespace(std::string_view uri);

}  // namespace qm::wb
