// The walk over a deflate block's codes: finds, without inflating anything, the code that
// produces a given output byte, so that a save can close the block right there with its own
// end-of-block code (see deflate_splice.h). A bit reader and a Huffman decoder of its own do
// the reading, since zlib and libdeflate tell where a block ends but not where a code begins.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "workbook/zip/deflate_recorder.h"

namespace qm::wb {

// Where the block holding the edit's first byte can be closed. The walk takes as long as
// reading the block's codes, so it is done once, when the part is read; `cutInsideBlock`
// (deflate_tail.h) then writes the new tail from it.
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

}  // namespace qm::wb
