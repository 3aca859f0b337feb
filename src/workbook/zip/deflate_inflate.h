// Inflating a part block by block: every piece of output and every block boundary goes to the
// caller as it comes, so that one pass both scans the part and records what a splice needs
// (deflate_recorder.h). Large parts are scanned on a second thread while they are inflated.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "workbook/zip/deflate_recorder.h"

namespace qm::wb {

struct InflateResult {
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    // ISA-L refused the stream, part-way: whoever can read it again reads it with zlib, which
    // either reads what ISA-L declined or refuses it with its own reason.
    bool declined = false;
};

// The decoders a part can be inflated with. ISA-L decodes three to four times faster than zlib
// but reports block boundaries only where it is made to stop at them (deflate_inflate.cpp);
// zlib reports every one. Builds without ISA-L have zlib alone.
enum class Inflater { Isal, Zlib };
// ISA-L where the build has it, else zlib.
Inflater bestInflater();
bool inflaterAvailable(Inflater inflater);

using InflateRead = std::function<int64_t(char*, size_t)>;
using InflateOutput = std::function<void(std::string_view)>;
using InflateBoundary = std::function<void(const BoundaryMark&)>;

// Inflates a raw deflate stream, handing each piece of output and each block boundary to the
// callbacks. `read` fills a buffer with compressed bytes and returns how many (0 at the end,
// negative on a read failure). `expectedSize` is the part's uncompressed size as the package
// records it, or 0. Faults are thrown as std::runtime_error; a stream ISA-L refuses comes back
// `declined`.
//
// zlib reports every block boundary. ISA-L reports the start of the stream and, from 512 KB
// before `expectedSize` on, a few boundaries, closer together towards the end
// (every one in the last 64 KB), which is where the edits of a worksheet lie; without an
// expected size, one about every megabyte throughout.
//
// A large part is scanned on a thread of its own and its input read ahead on another, unless
// `readIsCheap` says that `read` only copies bytes already in memory: then there is no reading
// ahead, and the scanning thread only for parts of 16 MB or more.
InflateResult inflateByBlocks(const InflateRead& read, const InflateOutput& onOutput, const InflateBoundary& onBoundary,
                              uint64_t expectedSize = 0, Inflater inflater = bestInflater(), bool readIsCheap = false);

}  // namespace qm::wb
