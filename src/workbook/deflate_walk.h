// The walk over a deflate block's codes: finds, without inflating anything, the code that
// produces a given output byte, so that a save can close the block right there with its own
// end-of-block code (see deflate_splice.h). A bit reader and a Huffman decoder of its own do
// the reading, since zlib and libdeflate tell where a block ends but not where a code begins.
// The same reader and decoder inflate a small part whole (`inflateMarking`), leaving marks
// from which the walk, later, reads only the last few hundred bytes' codes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "workbook/deflate_recorder.h"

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
// A place inside a coded block where a walk can begin instead of at the block's start, as
// `inflateMarking` records it: bits and bytes are counted from the stream's start.
struct WalkMark {
    uint64_t blockStart = 0;  // where the block holding the code begins
    uint64_t bit = 0;         // where a code begins
    uint64_t out = 0;         // output bytes before that code
};

// A coded block's Huffman tables, as the walk reads them from the block's header.
struct WalkTables;

// What `inflateMarking` leaves for the walk: its marks, in order, and the tables of the block
// that holds the last of them, which a walk from a mark in that block (for a small part, the
// usual case) uses instead of reading the block's header again.
struct WalkMarks {
    std::vector<WalkMark> marks;
    std::shared_ptr<const WalkTables> lastTables;
};

// `stream` holds the entry's stored bytes from the boundary's prefixBytes on. Nothing comes
// back where the block does not allow a cut (a stored block, a cut between blocks) or where the
// stored bytes disagree with the splice. `marks`, when the splice's boundary is the stream's
// start, let the walk begin at the last of them before the cut (they must come from inflating
// this very stream).
std::optional<BlockCutPoint> findBlockCut(const Splice& splice, std::string_view stream, uint64_t cut,
                                          const WalkMarks* marks = nullptr);

// What `inflateMarking` made: the output's size and the stream bytes it took.
struct MarkedInflate {
    size_t size = 0;
    size_t consumed = 0;
};
// Inflates a whole raw deflate stream into `out` (at most `capacity` bytes) and records a mark
// at the first code of about every `spacing` bytes of output, so that a later walk to a cut
// point near the end reads a few codes instead of the whole block. Nothing comes back for a
// stream it cannot read whole into `capacity`; it does not check that its output is right, the
// caller does, by the CRC the package records. For small parts only: the whole stream and
// output are in memory.
std::optional<MarkedInflate> inflateMarking(std::string_view stream, char* out, size_t capacity, WalkMarks& marks,
                                            size_t spacing);

}  // namespace qm::wb
