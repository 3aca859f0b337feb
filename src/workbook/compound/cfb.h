// The compound-file container of legacy .xls workbooks: a little file system inside one file,
// whose streams (the workbook, its summary information, a VBA project, embedded objects) live in
// chains of fixed-size sectors. Reading never trusts a size or a sector number the file claims:
// every chain is followed within the file and checked against what it must hold, so a damaged
// file is refused with a sentence rather than read past its end or followed round in circles.
//
// Writing replaces one stream's bytes and keeps every other byte of the file: the stream reuses
// its own sectors while the new bytes fit and takes new ones at the end of the file when they
// grow, so other streams, the directory's other entries and the tree's shape stay as they were.
// The file stays open from `open` on: every read, and the copy a save makes, is of the file as
// it was opened, whatever is done meanwhile to the path it was opened by.
// Internal to the engine.
#pragma once

#include "platform/files.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm::wb {
struct SaveTarget;
}

namespace qm::wb::cfb {

enum class EntryType : uint8_t { Unused = 0, Storage = 1, Stream = 2, Root = 5 };

constexpr uint32_t kNoEntry = 0xFFFFFFFF;

struct Entry {
    uint32_t id = kNoEntry;
    std::string name;  // UTF-8
    EntryType type = EntryType::Unused;
    uint64_t size = 0;
    uint32_t start = 0;  // first sector (or mini sector, for a stream under the cutoff)
    uint32_t left = kNoEntry, right = kNoEntry, child = kNoEntry;
};

// The new bytes of a stream being replaced: `size` of them, `read` filling `n` of them from
// `offset` (any offset, in any order; it may throw, which stops the save).
struct NewStream {
    uint64_t size = 0;
    std::function<void(uint64_t offset, char* out, size_t n)> read;
};

struct WriteOptions {
    // The file at the target must still be this one, unchanged (a save over the source file),
    // or nothing is replaced.
    const platform::FileStatus* expected = nullptr;
    // Told the share done, 0 to 1; returning false cancels the save.
    std::function<bool(double)> progress;
    // Receives the status of the file put in place.
    platform::FileStatus* written = nullptr;
    // What the caller has just found at the target (workbook.h), so that the copy does not look
    // again; without it, the copy looks itself.
    const SaveTarget* target = nullptr;
    // Further streams replaced in the same copy, each with its new bytes held whole (small
    // ones: the encryption header beside an encrypted package).
    std::vector<std::pair<std::vector<std::string>, std::string>> alsoReplaced;
};

class CompoundFile {
public:
    // Reads the container's structure (header, allocation tables, directory) of the file at
    // `path` and keeps the file open; throws qm::wb::Error (Missing, NotAWorkbook or Damaged)
    // naming the file.
    static CompoundFile open(const std::string& path);

    const std::string& path() const { return path_; }
    // The file's status when it was opened: which file it was (device and inode), its size and
    // its times, to tell later whether the path still names that file unchanged.
    const platform::FileStatus& opened() const { return opened_; }
    uint16_t majorVersion() const { return major_; }
    uint32_t sectorSize() const { return sectorSize_; }

    // Every directory entry, by id (entry 0 is the root).
    const std::vector<Entry>& entries() const { return entries_; }

    // The entry at a name path below the root ({"Workbook"}, {"_VBA_PROJECT_CUR", "VBA"}), with
    // names compared as the container does (ASCII letters without regard to case).
    std::optional<uint32_t> find(const std::vector<std::string>& names) const;

    // A stream's bytes; throws when there is no such stream or its chain is damaged.
    std::string readStream(const std::vector<std::string>& names) const;
    std::string readStream(uint32_t id) const;

    // A stream's size, and `n` of its bytes from `offset`, read where its chain puts them
    // without reading the rest; a read past the stream's end or along a damaged chain throws
    // (Damaged). The chain is followed once per stream and kept.
    uint64_t streamSize(uint32_t id) const;
    void readStreamAt(uint32_t id, uint64_t offset, char* out, size_t n) const;

    // Refuses (Damaged) a stream whose sectors another stream or the container's own tables
    // also claim: writing it would overwrite them.
    void checkReplaceable(uint32_t id) const;

    // Writes at `target` (through a temporary file in its folder, renamed into place) a copy of
    // this file in which the stream at `names` holds `bytes`; a stream that crosses the
    // mini-stream cutoff moves into or out of the mini stream. A file whose chains cross is
    // refused. Throws qm::wb::Error (Damaged, WriteFailed).
    void writeWithStreamReplaced(const std::string& target, const std::vector<std::string>& names,
                                 const std::string& bytes) const;
    // The same with the new bytes read from `stream` as the copy is written, in one pass over
    // the output in file order: memory stays a few sectors' buffers and tables the size of the
    // sector count, whatever the stream's size. Saving over a file that changed since
    // (`options.expected`) or cancelling writes nothing (WriteFailed, Cancelled); an error of
    // the stream's reader goes through, with nothing written.
    void writeWithStreamReplaced(const std::string& target, const std::vector<std::string>& names,
                                 const NewStream& stream, const WriteOptions& options) const;

private:
    struct Shared;
    std::string path_;
    platform::FileStatus opened_;
    std::shared_ptr<Shared> shared_;  // the open file and the chains followed so far
    uint64_t fileSize_ = 0;
    uint16_t major_ = 0;
    uint32_t sectorSize_ = 0;
    uint32_t sectorCount_ = 0;  // sectors after the header, a short last one included
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> fatSectors_;
    std::vector<uint32_t> difatSectors_;
    std::vector<uint32_t> directoryChain_;
    std::vector<uint32_t> miniFat_;
    std::vector<uint32_t> miniFatChain_;
    std::vector<uint32_t> miniStreamChain_;
    uint64_t miniStreamSize_ = 0;
    std::vector<Entry> entries_;

    // The sectors of a chain from `start`, at most `needed` of them: a stream owns only the
    // sectors its size needs, whatever the last of them links to (some writers leave that link
    // pointing on, into a table's sectors), and a chain past them is never followed.
    std::vector<uint32_t> chain(uint32_t start, const char* what, uint64_t needed = UINT64_MAX) const;
    std::vector<uint32_t> miniChain(uint32_t start, const char* what, uint64_t needed = UINT64_MAX) const;
    // A stream's own chain (mini sectors under the cutoff), as many sectors as its size needs.
    std::vector<uint32_t> streamSectors(const Entry& e, const std::string& what) const;
    std::string readSectors(const std::vector<uint32_t>& sectors) const;
    // The tables of a copy as a replaced stream leaves them, with the patches that write the
    // copy's changes (cfb.cpp); the steps of a replacement fill it in.
    struct Draft;
    std::vector<uint32_t> placeInSectors(Draft& draft, std::vector<uint32_t> old, uint64_t size,
                                         const std::vector<std::string>& names) const;
    uint32_t placeInMiniStream(Draft& draft, std::vector<uint32_t> old, const NewStream& stream) const;
    // Places a further stream held whole (WriteOptions::alsoReplaced); returns its first sector.
    uint32_t placeWhole(Draft& draft, uint32_t id, const std::string& bytes,
                        const std::vector<std::string>& names) const;
    // The stream's own sectors for a replacement of `newSize` bytes: none when it moves across
    // the mini-stream cutoff (its old chain is then freed in the draft).
    std::vector<uint32_t> reusableSectors(Draft& draft, uint32_t id, uint64_t newSize) const;
    void patchTables(Draft& t) const;
    void patchDirectory(Draft& draft, uint32_t id, uint32_t start, uint64_t size) const;
    // The steps of open(), after the header `h` is checked.
    void readAllocationTable(const char* h);
    void readDirectory(uint32_t firstDir);
    void readMiniStream(uint32_t firstMiniFat, uint32_t miniFatCount);
    std::shared_ptr<const std::vector<uint32_t>> streamChain(uint32_t id) const;
    void writeCopy(const std::string& target, const std::map<uint64_t, std::string>& patches, const NewStream& stream,
                   const std::vector<uint32_t>& streamSectors, uint32_t sectorsAfter,
                   const WriteOptions& options) const;
    [[noreturn]] void damaged(const std::string& what) const;
};

}  // namespace qm::wb::cfb
