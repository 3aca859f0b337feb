// The OOXML workbook behind a Workbook, shared by the files that make it up: opening and
// scanning (workbook_open.cpp) and saving (workbook_save.cpp). A binary workbook (.xlsb) is the
// same package with record streams for parts: the same book in its binary mode, where reading the
// workbook part, scanning a worksheet part and writing the header and footer go through biff12.h. Internal to the
// engine: nothing outside src/workbook includes it.
#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/book.h"
#include "workbook/package/encrypted_package.h"
#include "workbook/zip/deflate_splice.h"
#include "workbook/zip/package.h"
#include "workbook/ooxml/sheet_scanner.h"
#include "workbook/xlsb/biff12.h"
#include "workbook/workbook.h"

namespace qm::wb {

// The children of <headerFooter>, in the order the schema wants them.
inline constexpr const char* kHfChildren[] = {"oddHeader",  "oddFooter",   "evenHeader",
                                              "evenFooter", "firstHeader", "firstFooter"};

// Where a save changes a worksheet part: the old <headerFooter> element's offset and length,
// or, for a sheet without one, where the new element goes (and a length of 0).
struct EditRange {
    uint64_t cut = 0;
    uint64_t skip = 0;
};
inline EditRange editRange(const SheetLayout& l) {
    if (!l.hasHeaderFooter) return {l.insertAt, 0};
    return {l.headerFooterBegin, l.headerFooterEnd - l.headerFooterBegin};
}
// The same for the header and footer drawing, <legacyDrawingHF>.
inline EditRange drawingHFRange(const SheetLayout& l) {
    if (!l.hasLegacyDrawingHF) return {l.legacyDrawingHFInsertAt, 0};
    return {l.legacyDrawingHFBegin, l.legacyDrawingHFEnd - l.legacyDrawingHFBegin};
}

// The header and footer of one worksheet as the engine holds it between open and save.
struct SheetState {
    // In a binary workbook the layout's headerFooterBytes holds the header and footer record,
    // and `record` that record as the open took it apart (when the sheet has one), which the
    // save writes again with the new texts.
    bool binary = false;
    SheetLayout layout;
    biff12::HeaderFooterRecord record;
    std::string qname;        // the element's name as written, "headerFooter" or "x:headerFooter"
    std::string childPrefix;  // "" or "x:"
    std::string attributes;   // the start tag's attributes, verbatim
    std::optional<std::string> texts[6];
    // differentOddEven, differentFirst, scaleWithDoc, alignWithMargins as the file states them.
    std::optional<bool> flags[4];
    bool set[6] = {};  // the texts given new values (binary mode rewrites only those)
    bool changed = false;
    // For a deflated part: what a save needs to keep its stored bytes before the edit, and
    // where the block before the edit can be closed.
    std::optional<Splice> splice;
    std::optional<BlockCutPoint> cutPoint;
    bool cutSearched = false;
    std::string stored;  // a small part's stored bytes, kept from the scan for finding the cut

    // Set while saving a sheet whose header and footer drawing changes: its new
    // <legacyDrawingHF> element, or "" to remove it.
    std::optional<std::string> drawingHFInsert;
    // The header and footer pictures set since open, by section id ("LH"); nothing removes one.
    std::map<std::string, std::optional<HfImage>> pictures;

    // What a save replaces: the header and footer, or, when the drawing changes too, everything
    // from the header and footer to the drawing (the elements between are kept as they are).
    EditRange edit() const {
        const EditRange e = editRange(layout);
        if (!drawingHFInsert) return e;
        const EditRange d = drawingHFRange(layout);
        return {e.cut, d.cut + d.skip - e.cut};
    }
    // Whether the save can keep the part's stored bytes before its header and footer.
    bool canSplice() const;
};

// What scans a worksheet part while it streams past: SheetScanner for XML, the record scanner
// for a binary workbook.
struct PartScan {
    virtual ~PartScan() = default;
    virtual void feed(std::string_view bytes) = 0;
    virtual bool done() const = 0;
    virtual std::optional<uint64_t> editPoint() const = 0;
    virtual SheetLayout finish() = 0;
};

// An OOXML workbook: a zip package whose worksheet parts are streamed once for their header and
// footer and spliced on save.
struct OoxmlBook final : Book {
    // Takes on the file opened at `path` (Workbook::open has read its first bytes).
    OoxmlBook(const std::string& path, SourceFile&& file);
    // Takes on a password-protected package, opened (its password found).
    explicit OoxmlBook(std::shared_ptr<EncryptedPackage> protectedPackage);
    std::unique_ptr<Package> package;
    // The encryption of a password-protected package, which a save writes again; null otherwise.
    std::shared_ptr<EncryptedPackage> encrypted;
    struct Sheet {
        std::string name;
        std::string part;
        zip_uint64_t entry = 0;
        std::optional<SheetState> state;
    };
    std::vector<Sheet> sheets;
    std::vector<std::string> leftAside;  // sheet entries that are no worksheet, said as notices
    // The file at the source's place as this workbook last knew it: as opened, then as saved
    // over it (a save over it checks that it is still that file).
    platform::FileStatus current;

    // Opening and scanning (workbook_open.cpp).
    void loadSheets();
    // Streams the worksheet part once to find its header and footer.
    SheetState& state(Sheet& s);
    // Where a save can close the block before the edit (see deflate_splice.h): found once, by
    // the save or ahead of it.
    void findCutPoint(Sheet& s);

    // Saving (workbook_save.cpp).
    platform::FileStatus save(const SaveTarget& target, const SaveProgress& progress, std::time_t now) override;
    // The parts a save of header and footer pictures adds, replaces and removes
    // (workbook_pictures.cpp); each changed sheet's drawingHFInsert is set on the way.
    struct PartChanges {
        std::map<zip_uint64_t, std::optional<std::string>> replaced;  // entry -> new bytes, nothing: removed
        std::vector<std::pair<std::string, std::string>> added;       // entry name -> bytes
    };
    PartChanges planPictures();

    bool picturesSupported() const override { return !package->binary(); }
    void setPicture(size_t index, const std::string& section, std::optional<HfImage> image) override;
    std::vector<std::pair<std::string, std::string>> pictureChanges(size_t index) const override;

    const std::string& path() const override { return package->path(); }
    std::string displayName() const override { return package->displayName(); }
    size_t sheetCount() const override { return sheets.size(); }
    std::vector<std::string> notices() const override { return leftAside; }
    const std::string& sheetName(size_t index) const override { return sheets[index].name; }
    void load(size_t index) override { state(sheets[index]); }
    std::optional<std::string> text(size_t index, size_t slot) override { return state(sheets[index]).texts[slot]; }
    void setText(size_t index, size_t slot, const std::string& text) override;
    PageTexts pageTexts(size_t index) override;
    void prepareSave(size_t index) override { findCutPoint(sheets[index]); }

private:
    // What planPictures works with while it plans (workbook_pictures.cpp).
    struct PicturePlan;
    [[noreturn]] void malformed(const std::string& part, const std::string& detail);
    [[noreturn]] void damaged(const Sheet& s, const std::string& fault);
    // The scanner's complaint `e` about sheet `s`, as the error that names the file and part.
    [[noreturn]] void scanFault(const Sheet& s, const PartFault& e);
    void scanThroughLibzip(const Sheet& s, PartScan& scanner);
    // False when ISA-L declined the part, for the caller to read it again with zlib.
    bool scanDeflated(const Sheet& s, const zip_stat_t& st, PartScan& scanner, SheetState& state,
                      std::string& compressed, Inflater inflater);
    void parseHeaderFooter(const Sheet& s, SheetState& st);
    void parseHeaderFooterRecord(const Sheet& s, SheetState& st);
    // The sheets the main part lists, in order: their names and relationship ids.
    std::vector<std::pair<std::string, std::string>> listedSheets(const std::string& main);
    std::optional<std::string> storedBytesFrom(zip_uint64_t entry, const zip_stat_t& st, uint64_t offset);
};

}  // namespace qm::wb
