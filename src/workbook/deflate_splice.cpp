#include "workbook/deflate_splice.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace qm::wb {

namespace {
constexpr size_t kWindow = 32768;
constexpr size_t kKeptBoundaries = 4;
// Parts up to this size are inflated in one call, and edited parts up to kWholeDeflateLimit
// that are compressed anew from their start are deflated in one call: libdeflate does that
// faster than zlib's streams, and its state is made once per thread instead of per part.
constexpr uint64_t kWholeInflateLimit = 1 << 18;
constexpr uint64_t kWholeDeflateLimit = 4 << 20;

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_decompressor* threadDecompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
    if (!d) throw std::runtime_error("the decompressor cannot start");
    return d.get();
}

libdeflate_compressor* threadCompressor(int level) {
    thread_local std::array<std::unique_ptr<libdeflate_compressor, FreeCompressor>, 13> compressors;
    auto& c = compressors[static_cast<size_t>(std::clamp(level, 1, 12))];
    if (!c) c.reset(libdeflate_alloc_compressor(std::clamp(level, 1, 12)));
    if (!c) throw std::runtime_error("the compressor cannot start");
    return c.get();
}
}  // namespace

void SpliceRecorder::output(std::string_view bytes) {
    const uint64_t from = seen_;
    seen_ += bytes.size();
    // The window is needed only for boundaries that may be kept.
    if (seen_ + kWindow > keepFrom_) {
        const size_t skip = from + kWindow >= keepFrom_ ? 0 : static_cast<size_t>(keepFrom_ - kWindow - from);
        window_.append(bytes.substr(std::min(skip, bytes.size())));
        if (window_.size() > 2 * kWindow) window_.erase(0, window_.size() - kWindow);
    }
    if (abandoned_ || history_.empty()) return;
    history_.back().after.append(bytes);
    kept_ += bytes.size();
    if (kept_ <= limit_) return;
    if (frozen_) {
        abandoned_ = true;
        history_.clear();
        kept_ = 0;
        return;
    }
    // Too much since the oldest boundary: forget boundaries until the rest fits again.
    while (!history_.empty() && kept_ > limit_) dropOldest();
}

void SpliceRecorder::dropOldest() {
    kept_ -= history_.front().after.size();
    history_.pop_front();
}

void SpliceRecorder::boundary(uint64_t prefixBytes, int partialBits, uint8_t partialByte, uint64_t outPos, uint32_t crc) {
    if (frozen_ || abandoned_ || outPos < keepFrom_) return;
    // Several boundaries at one offset (empty stored blocks of a flush): the last one counts.
    if (!history_.empty() && history_.back().outPos == outPos) {
        kept_ -= history_.back().after.size();
        history_.pop_back();
    }
    BlockBoundary b;
    b.prefixBytes = prefixBytes;
    b.partialBits = partialBits;
    b.partialByte = partialByte;
    b.outPos = outPos;
    b.crc = crc;
    b.window = window_.size() > kWindow ? window_.substr(window_.size() - kWindow) : window_;
    history_.push_back(std::move(b));
    while (history_.size() > kKeptBoundaries) dropOldest();
}

void SpliceRecorder::freeze(uint64_t editPoint) {
    if (frozen_) return;
    frozen_ = true;
    // The last boundary at or before the edit point, with everything after it in one piece.
    size_t chosen = history_.size();
    for (size_t i = history_.size(); i-- > 0;) {
        if (history_[i].outPos <= editPoint) {
            chosen = i;
            break;
        }
    }
    if (chosen == history_.size()) {
        abandoned_ = true;
        history_.clear();
        kept_ = 0;
        return;
    }
    for (size_t i = chosen + 1; i < history_.size(); ++i) history_[chosen].after += history_[i].after;
    history_.resize(chosen + 1);
    while (history_.size() > 1) dropOldest();
}

std::optional<Splice> SpliceRecorder::finish() {
    if (!frozen_ || abandoned_ || history_.size() != 1) return std::nullopt;
    Splice s;
    s.boundary = std::move(history_.front());
    s.tail = std::move(s.boundary.after);
    s.boundary.after.clear();
    history_.clear();
    kept_ = 0;
    return s;
}

InflateResult inflateByBlocks(const std::function<int64_t(char*, size_t)>& read,
                              const std::function<void(std::string_view)>& onOutput,
                              const std::function<void(uint64_t, int, uint8_t, uint64_t, uint32_t)>& onBoundary,
                              uint64_t expectedSize) {
    // A small part: all of its compressed bytes, then one call. Whatever that call declines
    // (damaged data, a size other than the recorded one) goes through zlib below, which
    // reports it as it would have anyway.
    std::string pending;
    size_t pendingUsed = 0;
    if (expectedSize > 0 && expectedSize <= kWholeInflateLimit) {
        pending.resize(static_cast<size_t>(expectedSize / 2 + 1024));
        size_t have = 0;
        for (;;) {
            if (have == pending.size()) pending.resize(pending.size() * 2);
            int64_t got = read(pending.data() + have, pending.size() - have);
            if (got < 0) throw std::runtime_error("its compressed data cannot be read");
            if (got == 0) break;
            have += static_cast<size_t>(got);
        }
        pending.resize(have);
        std::unique_ptr<char[]> whole(new char[expectedSize]);
        size_t inUsed = 0, outUsed = 0;
        if (libdeflate_deflate_decompress_ex(threadDecompressor(), pending.data(), pending.size(), whole.get(),
                                             static_cast<size_t>(expectedSize), &inUsed, &outUsed) == LIBDEFLATE_SUCCESS) {
            onBoundary(0, 0, 0, 0, 0);
            InflateResult r;
            r.compressedSize = inUsed;
            r.size = outUsed;
            r.crc = libdeflate_crc32(0, whole.get(), outUsed);
            if (outUsed) onOutput(std::string_view(whole.get(), outUsed));
            return r;
        }
    }
    auto next = [&](char* buf, size_t n) -> int64_t {
        if (pendingUsed == pending.size()) return pending.empty() ? read(buf, n) : 0;
        const size_t take = std::min(n, pending.size() - pendingUsed);
        std::memcpy(buf, pending.data() + pendingUsed, take);
        pendingUsed += take;
        return static_cast<int64_t>(take);
    };

    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("the decompressor cannot start");
    struct Guard {
        z_stream* z;
        ~Guard() { inflateEnd(z); }
    } guard{&z};

    // Buffers left uninitialised: clearing them would cost more than inflating a small part.
    // The output buffer is large because zlib copies the last 32 KB of every call's output into
    // its own window; a small buffer would double the copying. A part known to be small gets
    // a buffer its size.
    constexpr size_t kInBuffer = 1 << 16;
    const size_t kBuffer = static_cast<size_t>(std::clamp<uint64_t>(expectedSize ? expectedSize + 1 : UINT64_MAX, 4096, 1 << 20));
    std::unique_ptr<char[]> inBuf(new char[kInBuffer]), outBuf(new char[kBuffer]);
    char* const in = inBuf.get();
    char* const out = outBuf.get();
    InflateResult r;
    uint8_t lastByte = 0;
    bool eof = false;
    // The start of the stream is a boundary too: a part too small for a second block is
    // compressed anew from there, by the same means.
    onBoundary(0, 0, 0, 0, 0);
    for (;;) {
        if (z.avail_in == 0 && !eof) {
            int64_t got = next(in, kInBuffer);
            if (got < 0) throw std::runtime_error("its compressed data cannot be read");
            if (got == 0) eof = true;
            z.next_in = reinterpret_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(got);
        }
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = static_cast<uInt>(kBuffer);
        const Bytef* before = z.next_in;
        int ret = inflate(&z, Z_BLOCK);
        if (z.next_in != before) lastByte = z.next_in[-1];
        size_t produced = kBuffer - z.avail_out;
        if (produced) {
            r.crc = libdeflate_crc32(r.crc, out, produced);
            onOutput(std::string_view(out, produced));
        }
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK && ret != Z_BUF_ERROR) throw std::runtime_error("its compressed data is damaged");
        if (ret == Z_BUF_ERROR && eof && z.avail_in == 0) throw std::runtime_error("its compressed data ends too early");
        // At a block's end (bit 7), not inside the last block (bit 6), and not before the first.
        if ((z.data_type & 128) && !(z.data_type & 64) && z.total_in > 0) {
            int unused = z.data_type & 7;
            uint64_t consumed = z.total_in;
            if (unused)
                onBoundary(consumed - 1, 8 - unused, lastByte, z.total_out, r.crc);
            else
                onBoundary(consumed, 0, 0, z.total_out, r.crc);
        }
    }
    r.compressedSize = z.total_in;
    r.size = z.total_out;
    return r;
}

SplicedTail compressTail(const Splice& splice, uint64_t cut, uint64_t skip, std::string_view insert, int level) {
    const BlockBoundary& b = splice.boundary;
    if (cut < b.outPos || cut - b.outPos + skip > splice.tail.size())
        throw std::logic_error("the edit lies outside the kept tail");
    const std::string_view tail(splice.tail);
    const size_t keep = static_cast<size_t>(cut - b.outPos);
    const std::string_view pieces[3] = {tail.substr(0, keep), insert, tail.substr(keep + static_cast<size_t>(skip))};

    SplicedTail out;
    const uint64_t total = pieces[0].size() + pieces[1].size() + pieces[2].size();
    if (b.outPos == 0 && total <= kWholeDeflateLimit) {
        std::string whole;
        whole.reserve(static_cast<size_t>(total));
        for (const std::string_view piece : pieces) whole.append(piece);
        libdeflate_compressor* c = threadCompressor(level);
        out.compressed.resize(libdeflate_deflate_compress_bound(c, whole.size()));
        const size_t n = libdeflate_deflate_compress(c, whole.data(), whole.size(), out.compressed.data(), out.compressed.size());
        if (n == 0) throw std::runtime_error("the compressor failed");
        out.compressed.resize(n);
        out.size = total;
        out.crc = libdeflate_crc32(0, whole.data(), whole.size());
        return out;
    }

    // Without a dictionary, a window and hash no larger than the data make the same stream
    // choices possible at a fraction of the set-up cost, which dominates small parts.
    int windowBits = MAX_WBITS;
    int memLevel = 8;
    if (b.window.empty()) {
        windowBits = 9;
        while (windowBits < MAX_WBITS && (uint64_t{1} << windowBits) < total) ++windowBits;
        memLevel = std::max(1, std::min(8, windowBits - 7));
    }
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("the compressor cannot start");
    struct Guard {
        z_stream* z;
        ~Guard() { deflateEnd(z); }
    } guard{&z};
    if (!b.window.empty() &&
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(b.window.data()), static_cast<uInt>(b.window.size())) != Z_OK)
        throw std::runtime_error("the compressor refuses its dictionary");
    if (b.partialBits && deflatePrime(&z, b.partialBits, b.partialByte & ((1 << b.partialBits) - 1)) != Z_OK)
        throw std::runtime_error("the compressor refuses the stream's last bits");

    uint32_t tailCrc = 0;
    uint64_t tailSize = 0;
    constexpr size_t kBuffer = 1 << 16;
    std::unique_ptr<char[]> buffer(new char[kBuffer]);
    char* const buf = buffer.get();
    for (int i = 0; i < 3; ++i) {
        const std::string_view piece = pieces[i];
        tailCrc = libdeflate_crc32(tailCrc, piece.data(), piece.size());
        tailSize += piece.size();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        const int flush = i == 2 ? Z_FINISH : Z_NO_FLUSH;
        int ret;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = static_cast<uInt>(kBuffer);
            ret = deflate(&z, flush);
            if (ret == Z_STREAM_ERROR) throw std::runtime_error("the compressor failed");
            out.compressed.append(buf, kBuffer - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    }
    out.size = b.outPos + tailSize;
    out.crc = static_cast<uint32_t>(crc32_combine(b.crc, tailCrc, static_cast<z_off_t>(tailSize)));
    return out;
}

}  // namespace qm::wb
