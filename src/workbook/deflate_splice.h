// Editing near the end of a large deflated zip entry without compressing it all again.
//
// A worksheet part is often hundreds of megabytes of XML, and its header and footer sit at its
// very end. Deflating the whole part anew would cost many times the reading of it, so the
// engine keeps the stored compressed bytes up to the last deflate block boundary before the
// edit, and compresses only the small tail after it: the new stream continues the old one bit
// for bit (deflatePrime), with the 32 KB before the boundary as the dictionary, and the CRC-32
// of the whole is combined from the untouched prefix and the new tail (crc32_combine).
// zlib reports block boundaries (inflate with Z_BLOCK) but offers nothing that splices streams,
// so this part is written here.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm::wb {

// A place in a deflate stream where a block ends and the next begins.
struct BlockBoundary {
    uint64_t prefixBytes = 0;  // compressed bytes wholly before the boundary
    int partialBits = 0;       // bits of the next byte that still belong before it (0..7)
    uint8_t partialByte = 0;   // that byte
    uint64_t outPos = 0;       // uncompressed bytes before the boundary
    uint32_t crc = 0;          // CRC-32 of those bytes
    std::string window;        // their last 32 KB: the dictionary of what follows
    std::string after;         // the uncompressed bytes after it, as far as they are kept
};

// What the engine needs to splice a new tail onto an entry.
struct Splice {
    BlockBoundary boundary;
    std::string tail;  // the uncompressed bytes from the boundary to the end
};

// Watches a part being inflated and keeps what a later splice needs: the boundaries close
// before the edit point and the uncompressed bytes after them, never more than `tailLimit`.
class SpliceRecorder {
public:
    // `expectedSize`, the part's uncompressed size when known, lets the recorder ignore
    // everything that lies too far from the end to be kept anyway.
    explicit SpliceRecorder(size_t tailLimit, uint64_t expectedSize = 0)
        : limit_(tailLimit), keepFrom_(expectedSize > tailLimit ? expectedSize - tailLimit : 0) {}

    void output(std::string_view bytes);  // the next inflated bytes
    void boundary(uint64_t prefixBytes, int partialBits, uint8_t partialByte, uint64_t outPos, uint32_t crc);
    // The edit point is known: keep the last boundary at or before it.
    void freeze(uint64_t editPoint);
    // The splice, when one is possible (a boundary before the edit point, a tail within the limit).
    std::optional<Splice> finish();

private:
    void dropOldest();

    size_t limit_;
    uint64_t keepFrom_;                  // boundaries before this offset are of no use
    uint64_t seen_ = 0;                  // output so far
    std::string window_;                 // the last 32 KB or more of output
    std::deque<BlockBoundary> history_;  // boundaries, oldest first, each with the output after it
    size_t kept_ = 0;                    // bytes held in the boundaries' `after`
    bool frozen_ = false;
    bool abandoned_ = false;
};

// Inflates a raw deflate stream, handing each piece of output and each block boundary to the
// callbacks. `read` fills a buffer with compressed bytes and returns how many (0 at the end,
// negative on a read failure). `expectedSize` is the part's uncompressed size as the package
// records it, or 0. Faults are thrown as std::runtime_error.
struct InflateResult {
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
};
InflateResult inflateByBlocks(const std::function<int64_t(char*, size_t)>& read,
                              const std::function<void(std::string_view)>& onOutput,
                              const std::function<void(uint64_t, int, uint8_t, uint64_t, uint32_t)>& onBoundary,
                              uint64_t expectedSize = 0);

// The new compressed tail: the edited tail deflated as a continuation of the stream before the
// boundary. Returns the bytes that follow the boundary's prefixBytes (the partial byte merged in).
struct SplicedTail {
    std::string compressed;
    uint64_t size = 0;  // uncompressed size of the whole entry
    uint32_t crc = 0;   // CRC-32 of the whole entry
};
SplicedTail compressTail(const Splice& splice, uint64_t cut, uint64_t skip, std::string_view insert, int level = 6);

// The splice without compressing the boundary's block anew: its stored bits are kept up to the
// code that produces the edit's first byte (or the match that spans the edit), the block is
// closed there with its own end-of-block code, and only the bytes from that code on are
// compressed. Finding that code takes a walk over the block's codes, so it is done once, when
// the part is read: `findBlockCut` finds it, `cutInsideBlock` then writes the new tail.
struct BlockCutPoint {
    uint64_t cut = 0;         // the edit point it was found for
    uint64_t codeBit = 0;     // where the code begins: bits after the boundary's prefixBytes
    uint64_t kept = 0;        // uncompressed bytes before the code
    uint64_t blockStart = 0;  // where the code's block begins, counted as codeBit is
    bool finalBlock = false;  // whether that block was the stream's last
    uint8_t codeByte = 0;     // the stored byte that holds the code's first bit
    uint32_t endCode = 0;     // the block's end-of-block code, most significant bit first
    int endCodeLength = 0;
};
// `stream` holds the entry's stored bytes from the boundary's prefixBytes on. Nothing comes
// back where the block does not allow a cut (a stored block, a cut between blocks) or where the
// stored bytes disagree with the splice.
std::optional<BlockCutPoint> findBlockCut(const Splice& splice, std::string_view stream, uint64_t cut);

struct BlockCut {
    uint64_t keptBytes = 0;     // stored bytes of the entry kept as they are
    int64_t finalFlagBit = -1;  // a bit of those to clear (the cut block's last-block flag), or -1
    SplicedTail tail;           // the bytes that follow the kept ones
};
BlockCut cutInsideBlock(const Splice& splice, const BlockCutPoint& point, uint64_t skip, std::string_view insert,
                        int level = 6);
// Both steps at once.
std::optional<BlockCut> cutInsideBlock(const Splice& splice, std::string_view stream, uint64_t cut, uint64_t skip,
                                       std::string_view insert, int level = 6);

}  // namespace qm::wb
