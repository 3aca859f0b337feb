// The tail writers: the new compressed bytes that follow the kept stored bytes of a spliced
// entry (see deflate_splice.h), with the size and CRC-32 of the whole entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "workbook/zip/deflate_recorder.h"
#include "workbook/zip/deflate_walk.h"

namespace qm::wb {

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
// compressed. `findBlockCut` (deflate_walk.h) finds that code.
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
