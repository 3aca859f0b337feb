// The splice recorder: watches a part being inflated and keeps what a later splice needs (see
// deflate_splice.h): the block boundaries close before the edit point, each with the 32 KB of
// output before it and the output after it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qm::wb {

// A place in a deflate stream where a block ends and the next begins, as inflating finds it.
struct BoundaryMark {
    uint64_t prefixBytes = 0;  // compressed bytes wholly before the boundary
    int partialBits = 0;       // bits of the next byte that still belong before it (0..7)
    uint8_t partialByte = 0;   // that byte
    uint64_t outPos = 0;       // uncompressed bytes before the boundary
    uint32_t crc = 0;          // CRC-32 of those bytes
};

// A boundary as the recorder keeps it, with the output around it.
struct BlockBoundary : BoundaryMark {
    std::string window;  // the last 32 KB before it: the dictionary of what follows
    std::string after;   // the uncompressed bytes after it, as far as they are kept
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
        : limit_(tailLimit),
          expected_(expectedSize),
          keepFrom_(expectedSize > tailLimit ? expectedSize - tailLimit : 0) {}

    void output(std::string_view bytes);      // the next inflated bytes
    void boundary(const BoundaryMark& mark);  // the next block boundary
    // The edit point is known: keep the last boundary at or before it.
    void freeze(uint64_t editPoint);
    // The splice, when one is possible (a boundary before the edit point, a tail within the limit).
    std::optional<Splice> finish();

private:
    void dropOldest();
    void abandon();  // no splice after all: nothing more is kept

    size_t limit_;
    uint64_t expected_;
    uint64_t keepFrom_;                  // boundaries before this offset are of no use
    uint64_t seen_ = 0;                  // output so far
    std::string window_;                 // the last 32 KB or more of output
    std::deque<BlockBoundary> history_;  // boundaries, oldest first, each with the output after it
    size_t kept_ = 0;                    // bytes held in the boundaries' `after`
    bool frozen_ = false;
    bool abandoned_ = false;
    bool windowBehind_ = false;  // the last output did not go into the window
};

}  // namespace qm::wb
