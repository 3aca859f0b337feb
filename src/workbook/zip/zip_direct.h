// The save of a small package held in memory, written here instead of by libzip. libzip
// rebuilds every entry's local header and central record through its source layers (a copy of
// each record, time conversions, a stack of sources per entry), which for a package of a few
// kilobytes costs more than the workbook's own work. Here the unchanged entries are copied as
// they lie in the source, headers and all: a few memory copies, and their records stay exactly
// as they were. Only the entries that change get new records, made from their source ones.
//
// Anything unusual in the source's layout (records that disagree or overlap, zip64, encryption,
// a compression method other than store and deflate) makes the reader give up, and the save
// then goes through libzip as it always can. Internal to the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::wb {

// One entry as the package stores it, every extent inside the package's bytes.
struct ZipRecord {
    uint64_t local = 0;        // offset of its local header
    uint64_t data = 0;         // offset of its stored bytes
    uint64_t end = 0;          // end of its stored bytes and data descriptor, if any
    uint64_t central = 0;      // offset of its central directory record
    uint64_t centralSize = 0;  // length of that record
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    uint16_t flags = 0;
    uint16_t method = 0;    // 0 stored, 8 deflated
    std::string_view name;  // as stored, no encoding assumed
};

// Where everything of a package lies: its entries in central directory order (the order
// libzip numbers them in), the start of the central directory, the archive comment.
struct ZipLayout {
    std::vector<ZipRecord> entries;
    uint64_t centralStart = 0;
    std::string_view comment;
};

// The layout of the zip file `bytes`, or nothing when any of it is out of bounds, inconsistent
// or beyond what the direct writer copies (see above). `bytes` must outlive the layout.
std::optional<ZipLayout> readZipLayout(std::string_view bytes);

// Reads bytes of a package: `n` bytes at offset `at` into `out`; false when they are not there.
using ZipReadAt = std::function<bool(uint64_t at, char* out, size_t n)>;

// A package of `size` bytes whose names do not say one thing is damaged: an entry whose name
// holds a NUL (every reader that takes names as C strings reads another name), or whose local
// header names it otherwise than its central record. Returns what is wrong, naming the entry,
// or nothing. Whatever else is wrong with the package (records out of bounds, no end record)
// is left for the zip reader to find. Reads the central directory (up to 64 MB) and each
// entry's local header, nothing more.
std::optional<std::string> zipNameFault(const ZipReadAt& read, uint64_t size);

// Writes a new package from the entries of a source package, in the order they are given.
// Each call returns false, having written nothing, when it cannot write that entry: the caller
// then gives the whole save to libzip. The source's bytes and layout must outlive the writer.
class DirectZipWriter {
public:
    DirectZipWriter(std::string_view source, const ZipLayout& layout);

    // Entry `i` as it is: local header, stored bytes and data descriptor, and its central
    // record with only the local header's offset changed.
    bool copy(size_t i);
    // Entry `i` with new deflated content: the first `prefix` stored bytes of the source entry
    // (bit `clearBit` of them cleared, unless -1), then `tail`; `size` bytes with CRC `crc` once
    // inflated.
    bool splice(size_t i, uint64_t prefix, int64_t clearBit, std::string_view tail, uint64_t size, uint32_t crc);
    // Entry `i` with the content `bytes`, stored when the source entry is stored and deflated as
    // libzip deflates by default otherwise.
    bool replace(size_t i, std::string_view bytes);
    // The package: the entries written, their central directory, and the end record with the
    // source's archive comment. Nothing when the result would need zip64.
    std::optional<std::string> finish();

private:
    // Writes entry `i` with new stored bytes (`head`, bit `clearBit` of it cleared unless -1,
    // then `rest`), the headers made from the source's with the data descriptor flag cleared and
    // the new CRC and sizes.
    bool writeNew(size_t i, std::string_view head, int64_t clearBit, std::string_view rest, uint64_t size,
                  uint32_t crc);

    std::string_view source_;
    const ZipLayout& layout_;
    std::string out_;
    std::string central_;
    uint64_t count_ = 0;
    std::vector<std::string_view> names_;  // of the entries written, to refuse a name twice
};

}  // namespace qm::wb
