// Inflating a part block by block: every piece of output and every block boundary goes to the
// caller as it comes, so that one pass both scans the part and records what a splice needs
// (deflate_recorder.h). Large parts are scanned on a second thread while they are inflated.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "workbook/deflate_recorder.h"

namespace qm::wb {

struct InflateResult {
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
};

using InflateRead = std::function<int64_t(char*, size_t)>;
using InflateOutput = std::function<void(std::string_view)>;
using InflateBoundary = std::function<void(const BoundaryMark&)>;

// Inflates a raw deflate stream, handing each piece of output and each block boundary to the
// callbacks. `read` fills a buffer with compressed bytes and returns how many (0 at the end,
// negative on a read failure). `expectedSize` is the part's uncompressed size as the package
// records it, or 0. Faults are thrown as std::runtime_error.
InflateResult inflateByBlocks(const InflateRead& read, const InflateOutput& onOutput, const InflateBoundary& onBoundary,
                              uint64_t expectedSize = 0);

}  // namespace qm::wb
