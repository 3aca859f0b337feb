// The compressors the splice works with: libdeflate's, made once per thread and kept, and a
// zlib stream primed to continue another deflate stream bit for bit. Internal to the engine.
#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::wb {

// This thread's decompressor and compressor (of `level`, clamped to libdeflate's 1..12): made
// on first use and kept for the thread's life, since making one costs more than a small part.
libdeflate_decompressor* threadDecompressor();
libdeflate_compressor* threadCompressor(int level);

// Deflates the pieces as one stream's continuation: after `primeCount` bits already written
// (`primeBits`), with `dictionary` as the data before them. Ends the stream.
struct DeflatedPieces {
    std::string compressed;
    uint64_t size = 0;
    uint32_t crc = 0;
};
DeflatedPieces deflatePieces(const std::string_view (&pieces)[3], std::string_view dictionary, int primeCount,
                             uint32_t primeBits, int level);

}  // namespace qm::wb
