// The compound-file container of legacy .xls workbooks: a little file system inside one file,
// whose streams (the workbook, its summary information, a VBA project, embedded objects) live in
// chains of fixed-size sectors. Reading never trusts a size or a sector number the file claims:
// every chain is followed within the file and checked against what it must hold, so a damaged
// file is refused with a sentence rather than read past its end or followed round in circles.
//
// Writing replaces one stream's bytes and keeps every other byte of the file: the stream reuses
// its own sectors while the new bytes fit and takes new ones at the end of the file when they
// grow, so other streams, the directory's other entries and the tree's shape stay as they were.
// Internal to the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

class CompoundFile {
public:
    // Reads the container's structure (header, allocation tables, directory) of the file at
    // `path`; throws qm::wb::Error (Missing, NotAWorkbook or Damaged) naming the file.
    static CompoundFile open(const std::string& path);

    const std::string& path() const { return path_; }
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

    // Writes at `target` (through a temporary file in its folder, renamed into place) a copy of
    // this file in which the stream at `names` holds `bytes`; a stream that crosses the
    // mini-stream cutoff moves into or out of the mini stream. A file whose chains cross is
    // refused. Throws qm::wb::Error (Damaged, WriteFailed).
    void writeWithStreamReplaced(const std::string& target, const std::vector<std::string>& names,
                                 const std::string& bytes) const;

private:
    std::string path_;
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

    std::vector<uint32_t> chain(uint32_t start, const char* what) const;
    std::vector<uint32_t> miniChain(uint32_t start, const char* what) const;
    std::string readSectors(const std::vector<uint32_t>& sectors) const;
    [[noreturn]] void damaged(const std::string& what) const;
};

}  // namespace qm::wb::cfb
