// The zip package of an OOXML workbook (or of a binary workbook, which is packaged the same way): opening it (and
// telling apart what is not one), finding parts by name, reading them, and following relationships.
#pragma once

#include <zip.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/error.h"
#include "workbook/files/source_file.h"
#include "workbook/zip/zip_direct.h"
#include "workbook/zip/zip_owner.h"

namespace pugi {
struct xml_parse_result;
}

namespace qm::wb {

struct Relationship {
    std::string id;
    std::string type;
    std::string target;  // resolved part name, "/xl/worksheets/sheet1.xml"; empty when external
};

// Bytes read at any offset, for a package that is no file of its own (one decrypted as it is
// read, inside a password-protected workbook).
class PackageBytes {
public:
    virtual ~PackageBytes() = default;
    virtual uint64_t size() const = 0;
    // Reads `n` bytes at `offset`, inside [0, size()); throws Error.
    virtual void read(uint64_t offset, char* out, size_t n) const = 0;
};

class Package {
public:
    // Opens the file and checks that it is an OOXML zip package; throws Error.
    explicit Package(const std::string& path);
    // The same for the file already opened there, which it takes on.
    Package(const std::string& path, SourceFile&& file);
    // The same for a package read from `bytes`, inside the file at `path` (its status `opened`).
    Package(const std::string& path, const platform::FileStatus& opened, std::shared_ptr<const PackageBytes> bytes);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    const std::string& path() const { return path_; }
    // The file's status when it was opened: which file it was (device and inode), its size and
    // its time of change, to tell later whether the path still names that file unchanged.
    const platform::FileStatus& opened() const { return opened_; }
    // The package through libzip. A small package is read from its bytes by the engine itself
    // where it can (zip_direct.h: every entry's records found and in agreement), and libzip
    // opens it only once something asks for it here: libzip's open, which makes a record and
    // strings for every entry, had been the largest part of opening a small workbook. Throws
    // Error (Damaged) when libzip cannot read it then, or numbers its entries otherwise.
    zip_t* zip() const;
    // The number of entries, and an entry's sizes, CRC, compression and encryption (its index
    // too; not its name or time): what zip_stat_index gives, without libzip where the package's
    // layout is read here. False when the entry cannot be read.
    zip_uint64_t entryCount() const;
    bool stat(zip_uint64_t index, zip_stat_t& st) const;
    // An entry's stored (compressed) bytes, where the package's layout is read here; nothing
    // otherwise, and the caller reads them through libzip.
    std::optional<std::string_view> storedBytes(zip_uint64_t index) const;
    // The layout read here, if any (for the direct writer).
    const ZipLayout* layout() const { return layout_ ? &*layout_ : nullptr; }
    // Whether the whole file was read into memory at open (small files are).
    bool inMemory() const { return !bytes_.empty(); }
    // The whole file as read at open, when it was (empty otherwise).
    std::string_view bytes() const { return bytes_; }
    // Whether the parts are record streams (a binary workbook, .xlsb) rather than XML: its main
    // part is a .bin part.
    bool binary() const { return binary_; }

    // The zip entry holding a part ("/xl/workbook.xml"); entry names are matched as Excel
    // does: without case, with '\' read as '/', with or without a leading '/'.
    std::optional<zip_uint64_t> entryOf(const std::string& partName) const;
    // A whole (small) part; throws Error naming the part when it is missing or damaged.
    std::string readPart(const std::string& partName) const;
    // The relationships of a part (from its _rels/<name>.rels); empty when it has none.
    std::vector<Relationship> relationships(const std::string& partName) const;
    // The part that the package's officeDocument relationship names.
    const std::string& mainPart() const { return mainPart_; }

    // The file name shown in messages.
    std::string displayName() const;

private:
    std::string findMainPart() const;  // read from the package's relationships, at the open
    // Opens `src` with libzip, taking it over (a null `src` is one that could not be made, as
    // `zerr` says); throws damagedZip() when libzip cannot read it. Finishes `zerr`.
    ZipOwner openZip(zip_source_t* src, zip_error_t& zerr) const;
    Error damagedZip(const std::string& why) const;  // the package "is damaged: its zip structure ..."
    std::optional<std::string> inflatedWhole(zip_uint64_t index, const zip_stat_t& st) const;
    // The rest of an open, once the package's bytes are in `bytes_` (read here when `readHere`)
    // or behind `src`.
    void finishOpen(zip_source_t* src, bool readHere, zip_error_t& zerr);
    struct BytesReader;  // libzip's source over PackageBytes

    std::string path_;
    platform::FileStatus opened_;
    bool binary_ = false;
    std::string bytes_;                            // the whole file, when it is small enough to be held
    std::unique_ptr<char[]> fileBuffer_;           // otherwise the buffer of the stream it is read through
    std::optional<ZipLayout> layout_;              // of `bytes_`, when the engine reads the package itself
    std::unique_ptr<BytesReader> reader_;          // a large package that is no file of its own
    mutable ZipOwner zip_;                         // last: given up before the buffers it reads from
    std::map<std::string, zip_uint64_t> entries_;  // normalised name -> index
    std::string mainPart_;                         // found at the open
};

// "xl/worksheets/../x.xml" relative to "/xl/workbook.xml" -> "/xl/x.xml"; percent-escapes decoded.
std::string resolvePartName(const std::string& sourcePart, const std::string& target);

// The sentence for a package with a part at fault: `file` (as quoted) "is damaged: its part"
// `part` then `fault`, a predicate that ends the sentence ("is missing."). `kind` names the
// part more closely where that helps ("workbook part", "worksheet part").
std::string damagedPart(const std::string& file, const std::string& part, const std::string& fault,
                        const char* kind = "part");
// The fault of a part whose reading failed with `error`: a CRC mismatch or the reason.
std::string readFault(zip_error_t* error);
// The fault of a part that is not well-formed XML, `detail` saying where or why.
std::string notWellFormed(const std::string& detail);
// The same with pugixml's account of where parsing stopped as the detail.
std::string notWellFormed(const pugi::xml_parse_result& result);

}  // namespace qm::wb
