/*
 * Keeps, for each thread, one libdeflate decompressor and one compressor per level, and deflates
 * three pieces as a raw deflate stream continuing one already begun, priming its partial byte and
 * optional dictionary while summing the pieces' size and CRC-32.
 */
#include "workbook/zip/deflate_codec.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

namespace qm::wb {

namespace {
// Deleters so each thread's unique_ptr frees libdeflate's objects when the thread ends.
struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
}  // namespace

libdeflate_decompressor* threadDecompressor() {
    // Made once per thread; if that allocation fails the pointer stays null and every later call
    // on the thread throws.
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
    if (!d) throw std::runtime_error("the decompressor cannot start");
    return d.get();
}

libdeflate_compressor* threadCompressor(int level) {
    // Indexed by the clamped level, 1..12, so slot 0 is never used; each is made on first request,
    // and a failed one is tried again next time.
    thread_local std::array<std::unique_ptr<libdeflate_compressor, FreeCompressor>, 13> compressors;
    auto& c = compressors[static_cast<size_t>(std::clamp(level, 1, 12))];
    if (!c) c.reset(libdeflate_alloc_compressor(std::clamp(level, 1, 12)));
    if (!c) throw std::runtime_error("the compressor cannot start");
    return c.get();
}

DeflatedPieces deflatePieces(const std::string_view (&pieces)[3], std::string_view dictionary, int primeCount,
                             uint32_t primeBits, int level) {
    // Without a dictionary, a window and hash no larger than the data make the same stream
    // choices possible at a fraction of the set-up cost, which dominates small parts.
    const uint64_t total = pieces[0].size() + pieces[1].size() + pieces[2].size();
    int windowBits = MAX_WBITS;
    int memLevel = 8;
    if (dictionary.empty()) {
        // Smallest window from 2^9 up that covers the data: 3000 bytes give 12, since 2^12 = 4096,
        // and memLevel 5.
        windowBits = 9;
        while (windowBits < MAX_WBITS && (uint64_t{1} << windowBits) < total) ++windowBits;
        memLevel = std::max(1, std::min(8, windowBits - 7));
    }
    z_stream z{};
    // Negative window bits ask zlib for raw deflate, with no zlib header or trailer.
    if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("the compressor cannot start");
    struct Guard {
        z_stream* z;
        ~Guard() { deflateEnd(z); }
    } guard{&z};
    // The dictionary is set before any data, then the prime, so the first bits out complete the
    // earlier stream's partial byte.
    if (!dictionary.empty() && deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                                    static_cast<uInt>(dictionary.size())) != Z_OK)
        throw std::runtime_error("the compressor refuses its dictionary");
    if (primeCount && deflatePrime(&z, primeCount, static_cast<int>(primeBits)) != Z_OK)
        throw std::runtime_error("the compressor refuses the stream's last bits");

    DeflatedPieces out;
    constexpr size_t kBuffer = 1 << 16;
    // No larger than the data plus some slack, for small parts.
    const size_t bufferSize = static_cast<size_t>(std::min<uint64_t>(kBuffer, total + 1024));
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    char* const buf = buffer.get();
    for (int i = 0; i < 3; ++i) {
        const std::string_view piece = pieces[i];
        // The CRC starts from 0, so it covers these pieces alone.
        out.crc = libdeflate_crc32(out.crc, piece.data(), piece.size());
        out.size += piece.size();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        // Only the last piece finishes the stream; earlier ones may leave output buffered inside
        // zlib.
        const int flush = i == 2 ? Z_FINISH : Z_NO_FLUSH;
        int ret;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = static_cast<uInt>(bufferSize);
            ret = deflate(&z, flush);
            if (ret == Z_STREAM_ERROR) throw std::runtime_error("the compressor failed");
            out.compressed.append(buf, bufferSize - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    }
    return out;
}

}  // namespace qm::wb
