#include "workbook/compound/cfb.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/atomic_file.h"
#include "workbook/error.h"
#include "workbook/files/source_file.h"
#include "workbook/text/utf16.h"
#include "workbook/workbook.h"

namespace qm::wb::cfb {

namespace {

constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint64_t kMiniCutoff = 4096;
constexpr uint32_t kHeaderDifatSlots = 109;
constexpr uint32_t kEntrySize = 128;
// The copy is written in pieces of this size (a whole number of sectors of either size).
constexpr uint64_t kCopyChunk = 1 << 20;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

uint16_t le16(const char* p) {
    return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
uint32_t le32(const char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }
void put32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
std::string bytes32(uint32_t v) {
    std::string s(4, '\0');
    put32(s.data(), v);
    return s;
}

// Files up to this size are read whole when they are opened.
constexpr uint64_t kReadWholeLimit = 8u << 20;

// Reads `len` bytes at `offset`; what lies past the end of the file reads as zeros (the last
// sector of many files is cut short).
Status readAt(const platform::File& file, uint64_t offset, char* out, size_t len) {
    const Result<size_t> got = file.readAt(offset, out, len);
    if (!got) return got.fault();
    std::memset(out + *got, 0, len - *got);
    return {};
}

// A directory name (UTF-16LE, `units` code units without the terminator) as UTF-8; a lone
// surrogate becomes U+FFFD.
std::string nameToUtf8(const char* p, size_t units) { return utf16leToUtf8(std::string_view(p, 2 * units)); }

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : "/") + n;
    return s;
}

}  // namespace

// Shared by the copies of one opened file: its descriptor, and the chains of the streams read
// at random so far (the tables they follow never change once read).
struct CompoundFile::Shared {
    explicit Shared(platform::File opened) : file(std::move(opened)) {}
    platform::File file;
    // A small file is read whole at its opening: the many small reads of its tables, directory
    // and records then cost no system calls.
    std::string bytes;
    bool whole = false;
    // Reads as readAt does, from memory when the file was read whole.
    Status read(uint64_t offset, char* out, size_t len) const {
        if (!whole) return readAt(file, offset, out, len);
        const size_t have =
            offset < bytes.size() ? std::min<size_t>(len, bytes.size() - static_cast<size_t>(offset)) : 0;
        if (have) std::memcpy(out, bytes.data() + offset, have);
        std::memset(out + have, 0, len - have);
        return {};
    }
    std::mutex mutex;
    std::map<uint32_t, std::shared_ptr<const std::vector<uint32_t>>> chains;
};

void CompoundFile::damaged(const std::string& what) const {
    throw Error(ErrorKind::Damaged, quoted(path_) + " is damaged: " + what + ".");
}

std::vector<uint32_t> CompoundFile::chain(uint32_t start, const char* what, uint64_t needed) const {
    std::vector<uint32_t> out;
    std::vector<bool> seen(sectorCount_);
    for (uint32_t s = start; s != kEndOfChain && out.size() < needed; s = fat_[s]) {
        if (s >= sectorCount_ || s >= fat_.size())
            damaged(std::string("the ") + what + " runs to sector " + std::to_string(s) + ", past the end of the file");
        if (seen[s]) damaged(std::string("the ") + what + " comes round on itself");
        seen[s] = true;
        out.push_back(s);
    }
    return out;
}

std::vector<uint32_t> CompoundFile::miniChain(uint32_t start, const char* what, uint64_t needed) const {
    std::vector<uint32_t> out;
    const uint64_t miniSectors = miniStreamSize_ / kMiniSectorSize + (miniStreamSize_ % kMiniSectorSize != 0);
    std::vector<bool> seen(static_cast<size_t>(std::min<uint64_t>(miniSectors, miniFat_.size())));
    for (uint32_t s = start; s != kEndOfChain && out.size() < needed; s = miniFat_[s]) {
        if (s >= miniSectors || s >= miniFat_.size())
            damaged(std::string("the ") + what + " runs to mini sector " + std::to_string(s) +
                    ", past the end of the mini stream");
        if (seen[s]) damaged(std::string("the ") + what + " comes round on itself");
        seen[s] = true;
        out.push_back(s);
    }
    return out;
}

std::vector<uint32_t> CompoundFile::streamSectors(const Entry& e, const std::string& what) const {
    const std::string chainName = what + "'s chain";
    if (e.size < kMiniCutoff)
        return miniChain(e.start, chainName.c_str(), (e.size + kMiniSectorSize - 1) / kMiniSectorSize);
    return chain(e.start, chainName.c_str(), (e.size + sectorSize_ - 1) / sectorSize_);
}

std::string CompoundFile::readSectors(const std::vector<uint32_t>& sectors) const {
    std::string out(sectors.size() * static_cast<size_t>(sectorSize_), '\0');
    for (size_t i = 0; i < sectors.size(); ++i)
        if (Status read = shared_->read((static_cast<uint64_t>(sectors[i]) + 1) * sectorSize_,
                                        out.data() + i * sectorSize_, sectorSize_);
            !read)
            throw Error(ErrorKind::Missing, quoted(path_) + " cannot be read: " + read.fault().what + ".");
    return out;
}

CompoundFile CompoundFile::open(const std::string& path) {
    CompoundFile f;
    f.path_ = path;
    // Opened without waiting: a named pipe (or a device) would otherwise block here until
    // someone writes to it. Only a regular file is read, and that never blocks.
    Result<platform::File> opened = platform::File::openForReading(path);
    if (!opened) throw Error(ErrorKind::Missing, quoted(path) + " cannot be read: " + opened.fault().what + ".");
    f.shared_ = std::make_shared<Shared>(std::move(*opened));
    platform::File& file = f.shared_->file;
    const Result<platform::FileStatus> st = file.status();
    if (!st) throw Error(ErrorKind::Missing, quoted(path) + " cannot be read: " + st.fault().what + ".");
    if (st->type != platform::FileType::Regular)
        throw Error(ErrorKind::Missing, quoted(path) + notAWorkbookFile(st->type));
    (void)file.waitOnReads();
    f.opened_ = *st;
    f.fileSize_ = st->size;
    if (f.fileSize_ <= kReadWholeLimit) {
        f.shared_->bytes.resize(static_cast<size_t>(f.fileSize_));
        if (Status read = readAt(file, 0, f.shared_->bytes.data(), f.shared_->bytes.size()); !read)
            throw Error(ErrorKind::Missing, quoted(path) + " cannot be read: " + read.fault().what + ".");
        f.shared_->whole = true;
    }
    const Shared& source = *f.shared_;

    char h[512];
    if (f.fileSize_ < sizeof h) {
        if (f.fileSize_ >= 8) {
            (void)source.read(0, h, 8);
            if (std::memcmp(h, kSignature, 8) == 0) f.damaged("its header is cut short");
        }
        throw Error(ErrorKind::NotAWorkbook, quoted(path) + " is not a workbook: it is not a compound file.");
    }
    if (Status read = source.read(0, h, sizeof h); !read)
        throw Error(ErrorKind::Missing, quoted(path) + " cannot be read: " + read.fault().what + ".");
    if (std::memcmp(h, kSignature, 8) != 0)
        throw Error(ErrorKind::NotAWorkbook, quoted(path) + " is not a workbook: it is not a compound file.");

    f.major_ = le16(h + 0x1A);
    const uint16_t byteOrder = le16(h + 0x1C), sectorShift = le16(h + 0x1E), miniShift = le16(h + 0x20);
    if (byteOrder != 0xFFFE) f.damaged("its header names an unknown byte order");
    if (!((f.major_ == 3 && sectorShift == 9) || (f.major_ == 4 && sectorShift == 12)))
        f.damaged("its header names version " + std::to_string(f.major_) + " with sectors of 2^" +
                  std::to_string(sectorShift) + " bytes");
    if (miniShift != 6) f.damaged("its header names mini sectors of 2^" + std::to_string(miniShift) + " bytes");
    if (le32(h + 0x38) != kMiniCutoff) f.damaged("its header names a mini-stream cutoff other than 4096 bytes");
    f.sectorSize_ = 1u << sectorShift;
    const uint64_t sectors = (f.fileSize_ + f.sectorSize_ - 1) / f.sectorSize_ - 1;
    if (sectors > kMaxRegSect) f.damaged("it is larger than a compound file can be");
    f.sectorCount_ = static_cast<uint32_t>(sectors);

    if (le32(h + 0x2C) > f.sectorCount_)
        f.damaged("its header claims more allocation-table sectors than the file holds");
    if (le32(h + 0x48) > f.sectorCount_) f.damaged("its header claims more DIFAT sectors than the file holds");

    f.readAllocationTable(h);
    f.readDirectory(le32(h + 0x30));
    f.readMiniStream(le32(h + 0x3C), le32(h + 0x40));
    return f;
}

// The allocation table: its sectors, 109 named in the header `h` and the rest in the DIFAT
// chain, and their entries.
void CompoundFile::readAllocationTable(const char* h) {
    const Shared& source = *shared_;
    const uint32_t fatCount = le32(h + 0x2C), firstDifat = le32(h + 0x44), difatCount = le32(h + 0x48);
    const uint32_t perSector = sectorSize_ / 4;
    for (uint32_t i = 0; i < kHeaderDifatSlots && fatSectors_.size() < fatCount; ++i)
        fatSectors_.push_back(le32(h + 0x4C + 4 * i));
    std::vector<char> buf(sectorSize_);
    for (uint32_t d = firstDifat; fatSectors_.size() < fatCount;) {
        if (d == kEndOfChain || d == kFreeSect) damaged("its DIFAT ends before naming every allocation-table sector");
        if (d >= sectorCount_) damaged("its DIFAT runs to sector " + std::to_string(d) + ", past the end of the file");
        if (difatSectors_.size() >= difatCount ||
            std::find(difatSectors_.begin(), difatSectors_.end(), d) != difatSectors_.end())
            damaged("its DIFAT comes round on itself or runs longer than its header claims");
        difatSectors_.push_back(d);
        if (Status read = source.read((static_cast<uint64_t>(d) + 1) * sectorSize_, buf.data(), sectorSize_); !read)
            throw Error(ErrorKind::Missing, quoted(path_) + " cannot be read: " + read.fault().what + ".");
        for (uint32_t i = 0; i + 1 < perSector && fatSectors_.size() < fatCount; ++i)
            fatSectors_.push_back(le32(buf.data() + 4 * i));
        d = le32(buf.data() + 4 * (perSector - 1));
    }
    fat_.reserve(static_cast<size_t>(fatCount) * perSector);
    for (uint32_t s : fatSectors_) {
        if (s >= sectorCount_)
            damaged("its allocation table names sector " + std::to_string(s) + ", past the end of the file");
        if (Status read = source.read((static_cast<uint64_t>(s) + 1) * sectorSize_, buf.data(), sectorSize_); !read)
            throw Error(ErrorKind::Missing, quoted(path_) + " cannot be read: " + read.fault().what + ".");
        for (uint32_t i = 0; i < perSector; ++i) fat_.push_back(le32(buf.data() + 4 * i));
    }
}

// The directory from its first sector: every entry, and the tree they make, checked to reach
// each entry at most once.
void CompoundFile::readDirectory(uint32_t firstDir) {
    directoryChain_ = chain(firstDir, "directory chain");
    if (directoryChain_.empty()) damaged("it has no directory");
    const std::string dir = readSectors(directoryChain_);
    const size_t entryCount = dir.size() / kEntrySize;
    entries_.resize(entryCount);
    for (size_t i = 0; i < entryCount; ++i) {
        const char* e = dir.data() + i * kEntrySize;
        Entry& en = entries_[i];
        en.id = static_cast<uint32_t>(i);
        en.type = static_cast<EntryType>(static_cast<unsigned char>(e[66]));
        if (en.type != EntryType::Unused && en.type != EntryType::Storage && en.type != EntryType::Stream &&
            en.type != EntryType::Root)
            damaged("directory entry " + std::to_string(i) + " has an unknown type");
        if (en.type == EntryType::Unused) continue;
        const uint16_t nameBytes = le16(e + 64);
        if (nameBytes > 64 || nameBytes % 2 != 0)
            damaged("directory entry " + std::to_string(i) + " has a name of a wrong length");
        en.name = nameToUtf8(e, nameBytes == 0 ? 0 : nameBytes / 2 - 1);
        en.left = le32(e + 68);
        en.right = le32(e + 72);
        en.child = le32(e + 76);
        en.start = le32(e + 116);
        en.size = major_ == 3 ? le32(e + 120) : le64(e + 120);
    }
    if (entries_[0].type != EntryType::Root) damaged("its first directory entry is not the root");

    // The tree: every id within the directory, none reached twice.
    std::vector<char> seen(entryCount, 0);
    std::vector<uint32_t> pending{0};
    seen[0] = 1;
    while (!pending.empty()) {
        const Entry& e = entries_[pending.back()];
        pending.pop_back();
        for (uint32_t next : {e.left, e.right, e.child}) {
            if (next == kNoEntry) continue;
            if (next >= entryCount || entries_[next].type == EntryType::Unused ||
                entries_[next].type == EntryType::Root)
                damaged("directory entry " + std::to_string(e.id) + " points to a missing entry");
            if (seen[next]) damaged("its directory tree reaches entry " + std::to_string(next) + " twice");
            seen[next] = 1;
            pending.push_back(next);
        }
    }
}

// The mini stream (the root entry's stream) and its allocation table.
void CompoundFile::readMiniStream(uint32_t firstMiniFat, uint32_t miniFatCount) {
    const Entry& root = entries_[0];
    // An empty mini stream or mini table may name any start (writers leave FREESECT or 0).
    if (root.size != 0)
        miniStreamChain_ = chain(root.start, "mini stream's chain", (root.size + sectorSize_ - 1) / sectorSize_);
    if (root.size > static_cast<uint64_t>(miniStreamChain_.size()) * sectorSize_)
        damaged("its mini stream is larger than its chain");
    miniStreamSize_ = root.size;
    // The chain itself says how long the mini table is; its count in the header is not needed.
    if (miniFatCount != 0 || firstMiniFat != kFreeSect)
        miniFatChain_ = chain(firstMiniFat, "mini allocation table's chain");
    if (!miniFatChain_.empty()) {
        const std::string mf = readSectors(miniFatChain_);
        miniFat_.resize(mf.size() / 4);
        for (size_t i = 0; i < miniFat_.size(); ++i) miniFat_[i] = le32(mf.data() + 4 * i);
    }
}

std::optional<uint32_t> CompoundFile::find(const std::vector<std::string>& names) const {
    uint32_t at = 0;
    for (const std::string& name : names) {
        std::vector<uint32_t> pending;
        if (entries_[at].child != kNoEntry) pending.push_back(entries_[at].child);
        std::optional<uint32_t> found;
        while (!pending.empty() && !found) {
            const Entry& e = entries_[pending.back()];
            pending.pop_back();
            if (sameName(e.name, name)) found = e.id;
            if (e.left != kNoEntry) pending.push_back(e.left);
            if (e.right != kNoEntry) pending.push_back(e.right);
        }
        if (!found) return std::nullopt;
        at = *found;
    }
    return at;
}

std::string CompoundFile::readStream(const std::vector<std::string>& names) const {
    const auto id = find(names);
    if (!id || entries_[*id].type != EntryType::Stream)
        throw Error(ErrorKind::Damaged, quoted(path_) + " has no stream " + joined(names) + ".");
    return readStream(*id);
}

std::string CompoundFile::readStream(uint32_t id) const {
    const Entry& e = entries_.at(id);
    const std::string what = "stream " + e.name;
    if (e.size < kMiniCutoff) {
        if (e.size == 0) return {};
        const auto mini = streamSectors(e, what);
        if (e.size > static_cast<uint64_t>(mini.size()) * kMiniSectorSize) damaged(what + " is larger than its chain");
        // Only the regular sectors under the stream's mini sectors are read.
        std::string out;
        out.reserve(e.size);
        std::map<uint32_t, std::string> cache;
        for (uint32_t m : mini) {
            const uint64_t at = static_cast<uint64_t>(m) * kMiniSectorSize;
            const uint32_t sector = miniStreamChain_[at / sectorSize_];
            auto it = cache.find(sector);
            if (it == cache.end()) it = cache.emplace(sector, readSectors({sector})).first;
            out.append(it->second, at % sectorSize_, kMiniSectorSize);
        }
        out.resize(e.size);
        return out;
    }
    const auto sectors = streamSectors(e, what);
    if (e.size > static_cast<uint64_t>(sectors.size()) * sectorSize_) damaged(what + " is larger than its chain");
    std::string out = readSectors(sectors);
    out.resize(e.size);
    return out;
}

uint64_t CompoundFile::streamSize(uint32_t id) const {
    if (id >= entries_.size() || entries_[id].type != EntryType::Stream)
        throw Error(ErrorKind::Damaged, quoted(path_) + " has no stream with entry " + std::to_string(id) + ".");
    return entries_[id].size;
}

// The stream's chain of sectors (mini sectors, for a stream under the cutoff), checked to hold
// the stream's size, followed on the first read and kept.
std::shared_ptr<const std::vector<uint32_t>> CompoundFile::streamChain(uint32_t id) const {
    const uint64_t size = streamSize(id);
    {
        std::lock_guard lock(shared_->mutex);
        if (auto it = shared_->chains.find(id); it != shared_->chains.end()) return it->second;
    }
    const Entry& e = entries_[id];
    const std::string what = "stream " + e.name;
    std::vector<uint32_t> sectors;
    uint64_t unit = sectorSize_;
    if (size == 0) {
    } else if (size < kMiniCutoff) {
        sectors = streamSectors(e, what);
        unit = kMiniSectorSize;
    } else {
        sectors = streamSectors(e, what);
    }
    if (size > static_cast<uint64_t>(sectors.size()) * unit) damaged(what + " is larger than its chain");
    auto made = std::make_shared<const std::vector<uint32_t>>(std::move(sectors));
    std::lock_guard lock(shared_->mutex);
    return shared_->chains.emplace(id, std::move(made)).first->second;
}

void CompoundFile::readStreamAt(uint32_t id, uint64_t offset, char* out, size_t n) const {
    const uint64_t size = streamSize(id);
    if (offset > size || n > size - offset)
        damaged("a read of stream " + entries_[id].name + " runs to byte " + std::to_string(offset + n) +
                ", past its end at " + std::to_string(size));
    if (n == 0) return;
    const auto sectors = streamChain(id);
    const bool mini = size < kMiniCutoff;
    const uint64_t unit = mini ? kMiniSectorSize : sectorSize_;
    // Where a byte of the stream lies in the file: a mini sector lies within the mini stream,
    // itself a chain of regular sectors.
    auto fileOffset = [&](uint64_t at) -> uint64_t {
        const uint64_t inChain = static_cast<uint64_t>((*sectors)[at / unit]) * unit + at % unit;
        if (!mini) return inChain + sectorSize_;
        return (static_cast<uint64_t>(miniStreamChain_[inChain / sectorSize_]) + 1) * sectorSize_ +
               inChain % sectorSize_;
    };
    // Pieces that follow each other in the file are read at once.
    uint64_t at = offset, runFrom = 0, runLength = 0;
    char* runOut = out;
    auto flush = [&] {
        if (runLength == 0) return;
        if (Status read = shared_->read(runFrom, runOut, static_cast<size_t>(runLength)); !read)
            throw Error(ErrorKind::Missing, quoted(path_) + " cannot be read: " + read.fault().what + ".");
    };
    while (at < offset + n) {
        const uint64_t piece = std::min<uint64_t>(unit - at % unit, offset + n - at);
        const uint64_t from = fileOffset(at);
        if (runLength != 0 && runFrom + runLength == from) {
            runLength += piece;
        } else {
            flush();
            runOut = out + (at - offset);
            runFrom = from;
            runLength = piece;
        }
        at += piece;
    }
    flush();
}

void CompoundFile::writeWithStreamReplaced(const std::string& target, const std::vector<std::string>& names,
                                           const std::string& bytes) const {
    const NewStream stream{bytes.size(),
                           [&](uint64_t offset, char* out, size_t n) { std::memcpy(out, bytes.data() + offset, n); }};
    writeWithStreamReplaced(target, names, stream, WriteOptions{});
}

// A stream is written only into sectors no other structure claims: a file whose chains cross
// would have the other stream overwritten.
void CompoundFile::checkReplaceable(uint32_t id) const {
    const bool wasMini = entries_[id].size < kMiniCutoff;
    std::vector<uint32_t> owner(sectorCount_, kNoEntry);
    std::vector<uint32_t> miniOwner(miniFat_.size(), kNoEntry);
    constexpr uint32_t kTables = kNoEntry - 1;
    auto claim = [&](std::vector<uint32_t>& map, const std::vector<uint32_t>& sectors, uint32_t who) {
        for (uint32_t s : sectors) {
            if (s >= map.size()) continue;
            if (map[s] != kNoEntry && map[s] != who) {
                const uint32_t other = map[s] == id ? who : map[s];
                const std::string otherName =
                    other == kTables ? "the container's own tables" : "stream " + entries_[other].name;
                damaged("stream " + entries_[id].name + " shares its sectors with " + otherName);
            }
            map[s] = who;
        }
    };
    claim(owner, fatSectors_, kTables);
    claim(owner, difatSectors_, kTables);
    claim(owner, directoryChain_, kTables);
    claim(owner, miniFatChain_, kTables);
    claim(owner, miniStreamChain_, wasMini ? id : kTables);
    for (const Entry& e : entries_) {
        if (e.type != EntryType::Stream || e.size == 0) continue;
        claim(e.size >= kMiniCutoff ? owner : miniOwner, streamSectors(e, "stream " + e.name), e.id);
    }
}

// The container's tables as a save changes them: copies of the file's own, which grow into new
// sectors past the end of the file as the replaced stream needs them, and the patches that
// write them, the stream and its directory entry into the copy.
struct CompoundFile::Draft {
    explicit Draft(const CompoundFile& f)
        : sectorSize(f.sectorSize_),
          per(f.sectorSize_ / 4),
          fat(f.fat_),
          fatSectors(f.fatSectors_),
          difatSectors(f.difatSectors_),
          miniFat(f.miniFat_),
          miniFatChain(f.miniFatChain_),
          miniStreamChain(f.miniStreamChain_),
          next(f.sectorCount_),
          miniFatCount(static_cast<uint32_t>(f.miniFatChain_.size())),
          miniStreamSize(f.miniStreamSize_) {}

    const uint32_t sectorSize;
    const uint32_t per;  // sector numbers in one sector of a table
    std::vector<uint32_t> fat, fatSectors, difatSectors;
    std::vector<uint32_t> miniFat, miniFatChain, miniStreamChain;
    uint32_t next;  // the first sector past the file
    uint32_t miniFatCount;
    uint64_t miniStreamSize;
    std::map<uint64_t, std::string> patches;  // file offset -> bytes

    uint64_t sectorOffset(uint32_t s) const { return (static_cast<uint64_t>(s) + 1) * sectorSize; }

    // Takes the next sector past the file, growing the allocation table (and the DIFAT that
    // lists its sectors) so that the table covers it.
    uint32_t takeSector() {
        const uint32_t s = next++;
        while (fat.size() < next) {
            const uint32_t f = next++;
            fatSectors.push_back(f);
            fat.resize(fat.size() + per, kFreeSect);
            if (fatSectors.size() > kHeaderDifatSlots) {
                const size_t slot = fatSectors.size() - kHeaderDifatSlots - 1;
                if (slot >= difatSectors.size() * (per - 1)) difatSectors.push_back(next++);
            }
        }
        return s;
    }

    // Links `chainOf` to `count` sectors: its own first, new ones at the end when it grows.
    std::vector<uint32_t> fitChain(std::vector<uint32_t> chainOf, size_t count) {
        for (size_t i = count; i < chainOf.size(); ++i) fat[chainOf[i]] = kFreeSect;
        chainOf.resize(std::min(chainOf.size(), count));
        while (chainOf.size() < count) chainOf.push_back(takeSector());
        for (size_t i = 0; i < chainOf.size(); ++i)
            fat[chainOf[i]] = i + 1 < chainOf.size() ? chainOf[i + 1] : kEndOfChain;
        return chainOf;
    }

    // The sectors the tables grew into are marked as theirs.
    void markNewTableSectors(const CompoundFile& f) {
        for (size_t i = f.fatSectors_.size(); i < fatSectors.size(); ++i) fat[fatSectors[i]] = kFatSect;
        for (size_t i = f.difatSectors_.size(); i < difatSectors.size(); ++i) fat[difatSectors[i]] = kDifSect;
    }
};

void CompoundFile::writeWithStreamReplaced(const std::string& target, const std::vector<std::string>& names,
                                           const NewStream& stream, const WriteOptions& options) const {
    auto streamAt = [&](const std::vector<std::string>& path) {
        const auto id = find(path);
        if (!id || entries_[*id].type != EntryType::Stream)
            throw Error(ErrorKind::Damaged, quoted(path_) + " has no stream " + joined(path) + ".");
        checkReplaceable(*id);
        return *id;
    };
    const uint32_t id = streamAt(names);
    const bool isMini = stream.size < kMiniCutoff;

    Draft draft(*this);
    std::vector<uint32_t> old = reusableSectors(draft, id, stream.size);
    std::vector<uint32_t> sectors;  // the new chain, for a stream outside the mini stream
    uint32_t start = kEndOfChain;
    if (!isMini) {
        sectors = placeInSectors(draft, std::move(old), stream.size, names);
        if (!sectors.empty()) start = sectors[0];
    } else {
        start = placeInMiniStream(draft, std::move(old), stream);
    }
    std::vector<std::pair<uint32_t, uint32_t>> further;  // id, first sector
    for (const auto& [path, bytes] : options.alsoReplaced) {
        const uint32_t other = streamAt(path);
        if (other == id) throw Error(ErrorKind::Damaged, quoted(path_) + " has stream " + joined(path) + " twice.");
        further.emplace_back(other, placeWhole(draft, other, bytes, path));
    }
    draft.markNewTableSectors(*this);
    patchTables(draft);
    patchDirectory(draft, id, start, stream.size);
    for (size_t i = 0; i < further.size(); ++i)
        patchDirectory(draft, further[i].first, further[i].second, options.alsoReplaced[i].second.size());

    writeCopy(target, draft.patches, stream, sectors, draft.next, options);
}

std::vector<uint32_t> CompoundFile::reusableSectors(Draft& draft, uint32_t id, uint64_t newSize) const {
    // The stream's own sectors, which it reuses. An empty stream has none: it takes the place
    // its new size calls for, and what it grows into is taken fresh. A stream that crosses the
    // mini-stream cutoff moves: its old chain is freed in the table it was in and it is written
    // afresh in the other place.
    const Entry& entry = entries_[id];
    const bool wasMini = entry.size < kMiniCutoff, isMini = newSize < kMiniCutoff;
    std::vector<uint32_t> old = entry.size == 0 ? std::vector<uint32_t>{} : streamSectors(entry, "stream");
    if (entry.size != 0 && wasMini != isMini) {
        for (uint32_t s : old) (wasMini ? draft.miniFat : draft.fat)[s] = kFreeSect;
        old.clear();
    }
    return old;
}

uint32_t CompoundFile::placeWhole(Draft& draft, uint32_t id, const std::string& bytes,
                                  const std::vector<std::string>& names) const {
    std::vector<uint32_t> old = reusableSectors(draft, id, bytes.size());
    const NewStream whole{bytes.size(),
                          [&](uint64_t offset, char* out, size_t n) { std::memcpy(out, bytes.data() + offset, n); }};
    if (bytes.size() < kMiniCutoff) return placeInMiniStream(draft, std::move(old), whole);
    // Held whole, its sectors go into the copy as patches, the last one padded with zeros.
    const std::vector<uint32_t> sectors = placeInSectors(draft, std::move(old), bytes.size(), names);
    for (size_t i = 0; i < sectors.size(); ++i) {
        std::string piece = bytes.substr(i * sectorSize_, sectorSize_);
        piece.resize(sectorSize_, '\0');
        draft.patches[draft.sectorOffset(sectors[i])] = std::move(piece);
    }
    return sectors.empty() ? kEndOfChain : sectors[0];
}

// The chain of whole sectors of a stream of `size` bytes, from its own sectors `old` on; the
// bytes are written into them as the copy is made.
std::vector<uint32_t> CompoundFile::placeInSectors(Draft& draft, std::vector<uint32_t> old, uint64_t size,
                                                   const std::vector<std::string>& names) const {
    const uint64_t count = (size + sectorSize_ - 1) / sectorSize_;
    if (count > kMaxRegSect) damaged("stream " + joined(names) + " would grow larger than a compound file can be");
    return draft.fitChain(std::move(old), static_cast<size_t>(count));
}

// A stream under the cutoff, held whole: its mini sectors, its own `old` first, lie scattered in
// the mini stream, and its bytes go into the copy as patches. Returns its first mini sector.
uint32_t CompoundFile::placeInMiniStream(Draft& draft, std::vector<uint32_t> old, const NewStream& stream) const {
    std::string bytes(static_cast<size_t>(stream.size), '\0');
    if (stream.size != 0) stream.read(0, bytes.data(), bytes.size());
    const size_t count = (bytes.size() + kMiniSectorSize - 1) / kMiniSectorSize;
    for (size_t i = count; i < old.size(); ++i) draft.miniFat[old[i]] = kFreeSect;
    old.resize(std::min(old.size(), count));
    // New mini sectors go at the end of the mini stream, which grows into new sectors.
    uint64_t miniNext = (draft.miniStreamSize + kMiniSectorSize - 1) / kMiniSectorSize;
    while (old.size() < count) old.push_back(static_cast<uint32_t>(miniNext++));
    draft.miniStreamSize = std::max(draft.miniStreamSize, miniNext * kMiniSectorSize);
    const size_t miniFatSectorsNeeded = (miniNext + draft.per - 1) / draft.per;
    if (miniFatSectorsNeeded > draft.miniFatChain.size()) {
        draft.miniFatChain = draft.fitChain(draft.miniFatChain, miniFatSectorsNeeded);
        draft.miniFatCount = static_cast<uint32_t>(draft.miniFatChain.size());
    }
    draft.miniFat.resize(draft.miniFatChain.size() * draft.per, kFreeSect);
    for (size_t i = 0; i < old.size(); ++i) draft.miniFat[old[i]] = i + 1 < old.size() ? old[i + 1] : kEndOfChain;
    const size_t streamSectors = (draft.miniStreamSize + sectorSize_ - 1) / sectorSize_;
    if (streamSectors > draft.miniStreamChain.size())
        draft.miniStreamChain = draft.fitChain(draft.miniStreamChain, streamSectors);
    for (size_t i = 0; i < old.size(); ++i) {
        const uint64_t at = static_cast<uint64_t>(old[i]) * kMiniSectorSize;
        draft.patches[draft.sectorOffset(draft.miniStreamChain[at / sectorSize_]) + at % sectorSize_] =
            bytes.substr(i * kMiniSectorSize, kMiniSectorSize);
    }
    return old.empty() ? kEndOfChain : old[0];
}

// The directory: the stream's start and size, and the root's when the mini stream grew.
void CompoundFile::patchDirectory(Draft& draft, uint32_t id, uint32_t start, uint64_t size) const {
    auto entryOffset = [&](uint32_t entryId) {
        const uint32_t perDir = sectorSize_ / kEntrySize;
        return draft.sectorOffset(directoryChain_[entryId / perDir]) +
               static_cast<uint64_t>(entryId % perDir) * kEntrySize;
    };
    std::string startAndSize(12, '\0');
    put32(startAndSize.data(), start);
    put32(startAndSize.data() + 4, static_cast<uint32_t>(size));
    put32(startAndSize.data() + 8, static_cast<uint32_t>(size >> 32));
    draft.patches[entryOffset(id) + 116] = startAndSize;
    if (draft.miniStreamChain.size() != miniStreamChain_.size() || draft.miniStreamSize != miniStreamSize_) {
        put32(startAndSize.data(), draft.miniStreamChain.empty() ? kEndOfChain : draft.miniStreamChain[0]);
        put32(startAndSize.data() + 4, static_cast<uint32_t>(draft.miniStreamSize));
        put32(startAndSize.data() + 8, static_cast<uint32_t>(draft.miniStreamSize >> 32));
        draft.patches[entryOffset(0) + 116] = startAndSize;
    }
}

// The patches that write the tables as `t` has them: the mini allocation table's sectors and
// the allocation table's where they changed, the DIFAT where it grew, and the header's counts.
void CompoundFile::patchTables(Draft& t) const {
    std::map<uint64_t, std::string>& patches = t.patches;
    const uint32_t per = sectorSize_ / 4;
    auto sectorOffset = [&](uint32_t s) { return (static_cast<uint64_t>(s) + 1) * sectorSize_; };
    // The mini allocation table, where it changed.
    for (size_t s = 0; s < t.miniFatChain.size(); ++s) {
        std::string block(sectorSize_, '\0');
        bool changed = s >= miniFatChain_.size();
        for (uint32_t i = 0; i < per; ++i) {
            const size_t k = s * per + i;
            put32(block.data() + 4 * i, t.miniFat[k]);
            if (!changed && t.miniFat[k] != miniFat_[k]) changed = true;
        }
        if (changed) patches[sectorOffset(t.miniFatChain[s])] = std::move(block);
    }

    // The allocation table where it changed, the DIFAT where it grew.
    for (size_t s = 0; s < t.fatSectors.size(); ++s) {
        std::string block(sectorSize_, '\0');
        bool changed = s >= fatSectors_.size();
        for (uint32_t i = 0; i < per; ++i) {
            const size_t k = s * per + i;
            put32(block.data() + 4 * i, t.fat[k]);
            if (!changed && t.fat[k] != fat_[k]) changed = true;
        }
        if (changed) patches[sectorOffset(t.fatSectors[s])] = std::move(block);
    }
    for (size_t i = fatSectors_.size(); i < t.fatSectors.size() && i < kHeaderDifatSlots; ++i)
        patches[0x4C + 4 * i] = bytes32(t.fatSectors[i]);
    for (size_t d = 0; d < t.difatSectors.size(); ++d) {
        const bool fresh = d >= difatSectors_.size();
        for (uint32_t i = 0; i + 1 < per; ++i) {
            const size_t k = kHeaderDifatSlots + d * (per - 1) + i;
            if (!fresh && (k < fatSectors_.size() || k >= t.fatSectors.size())) continue;
            patches[sectorOffset(t.difatSectors[d]) + 4 * i] =
                bytes32(k < t.fatSectors.size() ? t.fatSectors[k] : kFreeSect);
        }
        if (fresh) {
            patches[sectorOffset(t.difatSectors[d]) + 4 * (per - 1)] = bytes32(kEndOfChain);
            if (d == 0)
                patches[0x44] = bytes32(t.difatSectors[d]);
            else
                patches[sectorOffset(t.difatSectors[d - 1]) + 4 * (per - 1)] = bytes32(t.difatSectors[d]);
        }
    }
    if (t.fatSectors.size() != fatSectors_.size()) patches[0x2C] = bytes32(static_cast<uint32_t>(t.fatSectors.size()));
    if (t.difatSectors.size() != difatSectors_.size())
        patches[0x48] = bytes32(static_cast<uint32_t>(t.difatSectors.size()));
    if (t.miniFatChain.size() != miniFatChain_.size()) {
        patches[0x3C] = bytes32(t.miniFatChain[0]);
        patches[0x40] = bytes32(t.miniFatCount);
    }
}

void CompoundFile::writeCopy(const std::string& target, const std::map<uint64_t, std::string>& patches,
                             const NewStream& stream, const std::vector<uint32_t>& streamSectors, uint32_t sectorsAfter,
                             const WriteOptions& options) const {
    auto failed = [&](const std::string& why) {
        throw Error(ErrorKind::WriteFailed, "Could not save " + quoted(target) + ": " + why + ".");
    };
    const Result<platform::FileStatus> replaced = !options.target ? platform::statusOf(target)
                                                  : options.target->found
                                                      ? Result<platform::FileStatus>(options.target->status)
                                                      : Result<platform::FileStatus>(fault("", Fault::Kind::NotFound));
    if (replaced && replaced->type == platform::FileType::Folder) failed("a folder of that name is in the way");

    // The copy is the original file, padded with zeros to whole sectors when it grows, with the
    // stream's sectors and the changed tables and entries in place: where each output sector
    // comes from is known before it is written, so each is written once, in file order.
    const uint64_t ss = sectorSize_;
    auto sectorOffset = [&](uint32_t s) { return (static_cast<uint64_t>(s) + 1) * ss; };
    constexpr uint32_t kNotInStream = 0xFFFFFFFF;
    std::vector<uint32_t> indexInStream(streamSectors.empty() ? 0 : std::max(sectorCount_, sectorsAfter), kNotInStream);
    uint64_t length = fileSize_;
    if (sectorsAfter > sectorCount_) length = std::max(length, sectorOffset(sectorsAfter));
    // The stream's bytes in one of its sectors: a whole sector but in the last.
    auto bytesIn = [&](uint32_t index) {
        return std::min<uint64_t>(ss, stream.size - static_cast<uint64_t>(index) * ss);
    };
    // The index in the stream's chain of the sector at output offset `at`; the header is none.
    auto indexAt = [&](uint64_t at) {
        const uint64_t s = at / ss;
        return s >= 1 && s - 1 < indexInStream.size() ? indexInStream[s - 1] : kNotInStream;
    };
    for (size_t i = 0; i < streamSectors.size(); ++i) {
        indexInStream[streamSectors[i]] = static_cast<uint32_t>(i);
        length = std::max(length, sectorOffset(streamSectors[i]) + bytesIn(static_cast<uint32_t>(i)));
    }
    for (const auto& [at, piece] : patches) length = std::max(length, at + piece.size());

    platform::OutputFile out;
    if (Status made = out.create(target); !made) failed(made.fault().what);
    if (Status sized = out.file().resize(length); !sized) failed(sized.fault().what);
    const platform::File& in = shared_->file;
    bool kernelCopy = true;  // until the file systems turn out not to copy between each other
    auto copyFromSource = [&](uint64_t from, uint64_t n, char* scratch) {
        if (kernelCopy) {
            const Status copied = out.file().copyRange(in, from, n);
            if (copied) return;  // a source that ends early leaves the rest zeros
            // Where the kernel cannot copy between these files, they are read and written.
            if (copied.fault().kind != Fault::Kind::Unsupported) failed(copied.fault().what);
            kernelCopy = false;
        }
        if (Status read = shared_->read(from, scratch, static_cast<size_t>(n)); !read)
            failed("its source cannot be read: " + read.fault().what);
        if (Status put = out.file().writeAt(from, scratch, static_cast<size_t>(n)); !put) failed(put.fault().what);
    };

    // Every byte of the buffer is filled before it is written: it needs no clearing.
    // A small file takes a buffer of its own size, not a whole chunk's worth of fresh pages.
    const uint64_t chunkSize = std::min<uint64_t>(kCopyChunk, std::max<uint64_t>(length, ss));
    const std::unique_ptr<char[]> chunk(new char[static_cast<size_t>(chunkSize)]);
    char* const bufData = chunk.get();
    for (uint64_t a = 0; a < length;) {
        const uint64_t b = std::min(length, a + chunkSize);
        auto firstPatch = patches.lower_bound(a >= ss ? a - ss : 0);
        bool patched = false;
        for (auto p = firstPatch; p != patches.end() && p->first < b && !patched; ++p)
            patched = p->first + p->second.size() > a;
        bool ofStream = false;
        for (uint64_t at = a; at < b && !ofStream; at += ss) ofStream = indexAt(at) != kNotInStream;
        if (!patched && !ofStream) {
            // Nothing changes here: the kernel copies it, or it is read and written as it is.
            if (a < fileSize_) copyFromSource(a, std::min(b, fileSize_) - a, bufData);
        } else {
            // Runs of whole sectors of the stream come from the stream, the rest from the source.
            for (uint64_t at = a; at < b;) {
                const uint64_t s = at / ss;
                const uint32_t index = indexAt(at);
                uint64_t end = std::min(b, (s + 1) * ss);
                char* dst = bufData + (at - a);
                if (index != kNotInStream && bytesIn(index) == ss) {
                    // The following sectors that carry on the stream join the run.
                    uint32_t k = 1;
                    while (end < b && indexAt(end) == index + k && bytesIn(index + k) == ss)
                        ++k, end = std::min(b, (s + k) * ss);
                    stream.read(static_cast<uint64_t>(index) * ss, dst, static_cast<size_t>(end - at));
                } else {
                    // The last sector of the stream keeps its slack from the source.
                    if (Status read = shared_->read(at, dst, static_cast<size_t>(end - at)); !read)
                        failed("its source cannot be read: " + read.fault().what);
                    if (index != kNotInStream)
                        stream.read(static_cast<uint64_t>(index) * ss, dst, static_cast<size_t>(bytesIn(index)));
                }
                at = end;
            }
            for (auto p = firstPatch; p != patches.end() && p->first < b; ++p) {
                const uint64_t from = std::max(a, p->first), to = std::min(b, p->first + p->second.size());
                if (from < to) std::memcpy(bufData + (from - a), p->second.data() + (from - p->first), to - from);
            }
            if (Status put = out.file().writeAt(a, bufData, static_cast<size_t>(b - a)); !put) failed(put.fault().what);
        }
        a = b;
        if (options.progress && !options.progress(static_cast<double>(a) / static_cast<double>(length)))
            throw Error(ErrorKind::Cancelled, "Saving \"" + target + "\" was cancelled.");
    }

    const Status put = out.commit(replaced ? &*replaced : nullptr, options.expected, options.written);
    if (!put && put.fault().kind == Fault::Kind::Changed)
        throw Error(ErrorKind::WriteFailed,
                    "\"" + target + "\" was changed by another program since it was opened; it is not saved.");
    if (!put) failed(put.fault().what);
}

}  // namespace qm::wb::cfb
