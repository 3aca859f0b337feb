#include "workbook/deflate_splice.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qm::wb {

namespace {
constexpr size_t kWindow = 32768;
constexpr size_t kKeptBoundaries = 4;
// Parts up to this size are inflated in one call, and edited parts up to kWholeDeflateLimit
// that are compressed anew from their start are deflated in one call: libdeflate does that
// faster than zlib's streams, and its state is made once per thread instead of per part.
constexpr uint64_t kWholeInflateLimit = 1 << 18;
constexpr uint64_t kWholeDeflateLimit = 4 << 20;
// Parts from this size on are scanned on a second thread while they are inflated.
constexpr uint64_t kPipelineFrom = 1 << 20;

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

// Deflates the pieces as one stream's continuation: after `primeCount` bits already written
// (`primeBits`), with `dictionary` as the data before them. Ends the stream.
struct DeflatedPieces {
    std::string compressed;
    uint64_t size = 0;
    uint32_t crc = 0;
};
DeflatedPieces deflatePieces(const std::string_view (&pieces)[3], std::string_view dictionary, int primeCount,
                             uint32_t primeBits, int level) {
    // Without a dictionary, a window and hash no larger than the data make the same stream
    // choices possible at a fraction of the set-up cost, which dominates small parts.
    const uint64_t total = pieces[0].size() + pieces[1].size() + pieces[2].size();
    int windowBits = MAX_WBITS;
    int memLevel = 8;
    if (dictionary.empty()) {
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
    if (!dictionary.empty() &&
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size())) != Z_OK)
        throw std::runtime_error("the compressor refuses its dictionary");
    if (primeCount && deflatePrime(&z, primeCount, static_cast<int>(primeBits)) != Z_OK)
        throw std::runtime_error("the compressor refuses the stream's last bits");

    DeflatedPieces out;
    constexpr size_t kBuffer = 1 << 16;
    const size_t bufferSize = static_cast<size_t>(std::min<uint64_t>(kBuffer, total + 1024));
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    char* const buf = buffer.get();
    for (int i = 0; i < 3; ++i) {
        const std::string_view piece = pieces[i];
        out.crc = libdeflate_crc32(out.crc, piece.data(), piece.size());
        out.size += piece.size();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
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

// A block's header, as far as closing the block early needs it. zlib tells where blocks begin
// but not how a block's end-of-block symbol is coded; that takes reading the block's code
// lengths, which is done here.
struct BlockHeader {
    bool final = false;
    uint32_t endCode = 0;  // the end-of-block symbol's code, most significant bit first
    int endCodeLength = 0;
};

// Reads a deflate stream's bits, least significant bit of each byte first.
class BitReader {
public:
    BitReader(std::string_view bytes, uint64_t bit) : bytes_(bytes), bit_(bit) {}
    std::optional<uint32_t> take(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++bit_) {
            if (bit_ / 8 >= bytes_.size()) return std::nullopt;
            value |= static_cast<uint32_t>((static_cast<uint8_t>(bytes_[bit_ / 8]) >> (bit_ % 8)) & 1u) << i;
        }
        return value;
    }

private:
    std::string_view bytes_;
    uint64_t bit_;
};

// A canonical Huffman code from its code lengths: how many codes of each length, and the
// symbols in code order.
struct Canonical {
    std::array<int, 16> count{};
    std::vector<int> symbols;
    bool build(const int* lengths, int n) {
        count.fill(0);
        for (int i = 0; i < n; ++i) ++count[static_cast<size_t>(lengths[i])];
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left = (left << 1) - count[static_cast<size_t>(len)];
            if (left < 0) return false;  // more codes than the lengths allow
        }
        std::array<int, 16> next{};
        for (int len = 1; len < 15; ++len) next[static_cast<size_t>(len + 1)] = next[static_cast<size_t>(len)] + count[static_cast<size_t>(len)];
        symbols.assign(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i)
            if (lengths[i]) symbols[static_cast<size_t>(next[static_cast<size_t>(lengths[i])]++)] = i;
        return true;
    }
    // Codes are sent most significant bit first: read bit by bit, compare with the first code
    // of each length.
    std::optional<int> decode(BitReader& in) const {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            auto bit = in.take(1);
            if (!bit) return std::nullopt;
            code |= static_cast<int>(*bit);
            const int n = count[static_cast<size_t>(len)];
            if (code - n < first) return symbols[static_cast<size_t>(index + (code - first))];
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        return std::nullopt;
    }
};

std::optional<BlockHeader> readBlockHeader(std::string_view stream, uint64_t bit) {
    BitReader in(stream, bit);
    auto final = in.take(1);
    auto type = in.take(2);
    if (!final || !type) return std::nullopt;
    BlockHeader h;
    h.final = *final != 0;
    if (*type == 1) {  // fixed codes: end of block is seven zero bits
        h.endCode = 0;
        h.endCodeLength = 7;
        return h;
    }
    if (*type != 2) return std::nullopt;  // stored (no codes) or reserved
    auto hlit = in.take(5), hdist = in.take(5), hclen = in.take(4);
    if (!hlit || !hdist || !hclen) return std::nullopt;
    const int literals = static_cast<int>(*hlit) + 257, distances = static_cast<int>(*hdist) + 1;
    static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int codeLengthLengths[19] = {};
    for (int i = 0; i < static_cast<int>(*hclen) + 4; ++i) {
        auto len = in.take(3);
        if (!len) return std::nullopt;
        codeLengthLengths[kOrder[i]] = static_cast<int>(*len);
    }
    Canonical codeLengths;
    if (!codeLengths.build(codeLengthLengths, 19)) return std::nullopt;
    std::vector<int> lengths(static_cast<size_t>(literals + distances), 0);
    for (size_t i = 0; i < lengths.size();) {
        auto symbol = codeLengths.decode(in);
        if (!symbol) return std::nullopt;
        if (*symbol < 16) {
            lengths[i++] = *symbol;
            continue;
        }
        int value = 0;
        std::optional<uint32_t> extra;
        size_t repeat = 0;
        if (*symbol == 16) {
            if (i == 0) return std::nullopt;
            value = lengths[i - 1];
            extra = in.take(2);
            repeat = 3;
        } else if (*symbol == 17) {
            extra = in.take(3);
            repeat = 3;
        } else {
            extra = in.take(7);
            repeat = 11;
        }
        if (!extra) return std::nullopt;
        repeat += *extra;
        if (i + repeat > lengths.size()) return std::nullopt;
        for (size_t k = 0; k < repeat; ++k) lengths[i++] = value;
    }
    // The end-of-block symbol's code: the first code of its length, plus the symbols before
    // it of the same length.
    const int length = lengths[256];
    if (length == 0) return std::nullopt;
    std::array<int, 16> count{};
    for (int i = 0; i < literals; ++i) ++count[static_cast<size_t>(lengths[static_cast<size_t>(i)])];
    count[0] = 0;
    uint32_t code = 0;
    for (int len = 1; len <= length; ++len) code = (code + static_cast<uint32_t>(count[static_cast<size_t>(len - 1)])) << 1;
    for (int i = 0; i < 256; ++i) code += lengths[static_cast<size_t>(i)] == length;
    h.endCode = code;
    h.endCodeLength = length;
    return h;
}

// Inflated output of a large part goes to its callbacks (the scan, the splice recorder) and its
// CRC on a second thread, a megabyte at a time, so that they run beside the inflating instead
// of after it. Boundaries travel in the same order, and take the CRC there.
class OutputPipeline {
public:
    static constexpr size_t kBuffer = 1 << 20;

    OutputPipeline(const std::function<void(std::string_view)>& onOutput,
                   const std::function<void(uint64_t, int, uint8_t, uint64_t, uint32_t)>& onBoundary)
        : onOutput_(onOutput), onBoundary_(onBoundary) {
        for (int i = 0; i < kBuffers; ++i) {
            buffers_[i].reset(new char[kBuffer]);
            free_.push_back(i);
        }
        thread_ = std::thread([this] { consume(); });
    }
    ~OutputPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Where the next output goes, and how much room there is.
    char* space(size_t& room) {
        if (current_ < 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !free_.empty(); });
            current_ = free_.front();
            free_.pop_front();
            used_ = 0;
        }
        room = kBuffer - used_;
        return buffers_[current_].get() + used_;
    }
    void produced(size_t n) {
        if (n == 0) return;
        events_.push_back({false, used_, n, 0, 0, 0, 0});
        used_ += n;
        if (used_ == kBuffer) handOver();
    }
    void boundary(uint64_t prefix, int bits, uint8_t byte, uint64_t outPos) {
        events_.push_back({true, 0, 0, prefix, bits, byte, outPos});
    }
    // Waits for the callbacks to see everything; rethrows what they threw. Returns the CRC.
    uint32_t finish() {
        handOver();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return batches_.empty() && !busy_; });
        if (error_) std::rethrow_exception(error_);
        return crc_;
    }

private:
    static constexpr int kBuffers = 3;
    struct Event {
        bool isBoundary;
        size_t begin, size;
        uint64_t prefix;
        int bits;
        uint8_t byte;
        uint64_t outPos;
    };
    struct Batch {
        int buffer;  // -1 when it holds boundaries only
        std::vector<Event> events;
    };

    void handOver() {
        if (current_ < 0 && events_.empty()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batches_.push_back({current_, std::move(events_)});
        }
        events_.clear();
        current_ = -1;
        changed_.notify_all();
    }

    void consume() {
        for (;;) {
            Batch batch;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || !batches_.empty(); });
                if (batches_.empty()) return;
                batch = std::move(batches_.front());
                batches_.pop_front();
                busy_ = true;
            }
            if (!error_) {
                try {
                    const char* base = batch.buffer >= 0 ? buffers_[batch.buffer].get() : nullptr;
                    for (const Event& e : batch.events) {
                        if (e.isBoundary) {
                            onBoundary_(e.prefix, e.bits, e.byte, e.outPos, crc_);
                        } else {
                            crc_ = libdeflate_crc32(crc_, base + e.begin, e.size);
                            onOutput_(std::string_view(base + e.begin, e.size));
                        }
                    }
                } catch (...) {
                    error_ = std::current_exception();
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (batch.buffer >= 0) free_.push_back(batch.buffer);
                busy_ = false;
            }
            changed_.notify_all();
        }
    }

    const std::function<void(std::string_view)>& onOutput_;
    const std::function<void(uint64_t, int, uint8_t, uint64_t, uint32_t)>& onBoundary_;
    std::unique_ptr<char[]> buffers_[kBuffers];
    // The producer's side.
    int current_ = -1;
    size_t used_ = 0;
    std::vector<Event> events_;
    // Shared, under the mutex.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> free_;
    std::deque<Batch> batches_;
    bool busy_ = false;
    bool stop_ = false;
    // The consumer's side (read by the producer once it has waited for the consumer).
    uint32_t crc_ = 0;
    std::exception_ptr error_;
    std::thread thread_;
};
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
    std::unique_ptr<char[]> inBuf(new char[kInBuffer]), outBuf(expectedSize >= kPipelineFrom ? nullptr : new char[kBuffer]);
    char* const in = inBuf.get();
    char* const out = outBuf.get();
    InflateResult r;
    uint8_t lastByte = 0;
    bool eof = false;
    // The start of the stream is a boundary too: a part too small for a second block is
    // compressed anew from there, by the same means.
    onBoundary(0, 0, 0, 0, 0);
    std::optional<OutputPipeline> pipeline;
    if (expectedSize >= kPipelineFrom) pipeline.emplace(onOutput, onBoundary);
    for (;;) {
        if (z.avail_in == 0 && !eof) {
            int64_t got = next(in, kInBuffer);
            if (got < 0) throw std::runtime_error("its compressed data cannot be read");
            if (got == 0) eof = true;
            z.next_in = reinterpret_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(got);
        }
        size_t room = kBuffer;
        char* const to = pipeline ? pipeline->space(room) : out;
        z.next_out = reinterpret_cast<Bytef*>(to);
        z.avail_out = static_cast<uInt>(room);
        const Bytef* before = z.next_in;
        int ret = inflate(&z, Z_BLOCK);
        if (z.next_in != before) lastByte = z.next_in[-1];
        size_t produced = room - z.avail_out;
        if (pipeline) {
            pipeline->produced(produced);
        } else if (produced) {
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
            const uint64_t prefix = unused ? consumed - 1 : consumed;
            const int bits = unused ? 8 - unused : 0;
            const uint8_t byte = unused ? lastByte : 0;
            if (pipeline)
                pipeline->boundary(prefix, bits, byte, z.total_out);
            else
                onBoundary(prefix, bits, byte, z.total_out, r.crc);
        }
    }
    if (pipeline) r.crc = pipeline->finish();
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

    DeflatedPieces tailOut = deflatePieces(pieces, b.window, b.partialBits, b.partialBits ? b.partialByte & ((1 << b.partialBits) - 1) : 0, level);
    out.compressed = std::move(tailOut.compressed);
    out.size = b.outPos + tailOut.size;
    out.crc = static_cast<uint32_t>(crc32_combine(b.crc, tailOut.crc, static_cast<z_off_t>(tailOut.size)));
    return out;
}

std::optional<BlockCut> cutInsideBlock(const Splice& splice, std::string_view stream, uint64_t cut, uint64_t skip,
                                       std::string_view insert, int level) {
    const BlockBoundary& b = splice.boundary;
    if (cut <= b.outPos || cut - b.outPos + skip > splice.tail.size() || stream.empty()) return std::nullopt;
    if (b.partialBits && static_cast<uint8_t>(stream[0]) != b.partialByte) return std::nullopt;

    // Inflate again from the boundary, stopping exactly at the cut.
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("the decompressor cannot start");
    struct Guard {
        z_stream* z;
        ~Guard() { inflateEnd(z); }
    } guard{&z};
    if (!b.window.empty() &&
        inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(b.window.data()), static_cast<uInt>(b.window.size())) != Z_OK)
        return std::nullopt;
    size_t startByte = 0;
    if (b.partialBits) {
        // The bits of the first byte that belong before the boundary are not fed.
        if (inflatePrime(&z, 8 - b.partialBits, static_cast<uint8_t>(stream[0]) >> b.partialBits) != Z_OK) return std::nullopt;
        startByte = 1;
    }
    const size_t wanted = static_cast<size_t>(cut - b.outPos);
    std::unique_ptr<char[]> out(new char[wanted]);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + startByte));
    z.avail_in = static_cast<uInt>(stream.size() - startByte);
    z.next_out = reinterpret_cast<Bytef*>(out.get());
    z.avail_out = static_cast<uInt>(wanted);
    uint64_t blockStart = static_cast<uint64_t>(b.partialBits);  // bit of `stream` where the current block begins
    while (z.avail_out > 0) {
        const uLong inBefore = z.total_in, outBefore = z.total_out;
        const int ret = inflate(&z, Z_BLOCK);
        if (ret != Z_OK) return std::nullopt;  // the end of the stream, or data that disagrees
        if (z.avail_out > 0 && (z.data_type & 128)) {
            blockStart = (startByte + z.total_in) * 8 - static_cast<uint64_t>(z.data_type & 7);
        } else if (z.avail_out > 0 && z.total_in == inBefore && z.total_out == outBefore) {
            return std::nullopt;
        }
    }
    if (std::memcmp(out.get(), splice.tail.data(), wanted) != 0) return std::nullopt;

    // Where the code being decoded begins (inflateMark: bits back to it, bytes it already gave).
    // A stored block, or a stop between blocks, has no such code.
    const long mark = inflateMark(&z);
    if (mark < 0) return std::nullopt;
    const uint64_t back = static_cast<uint64_t>(mark >> 16);
    const uint64_t given = static_cast<uint64_t>(mark & 0xffff);
    const uint64_t held = static_cast<uint64_t>(z.data_type & 63);
    const uint64_t now = (startByte + z.total_in) * 8 - held;
    if (back > now || now - back < blockStart + 3 || given > wanted) return std::nullopt;
    const uint64_t codeBit = now - back;   // bit of `stream` where the cut code begins
    const uint64_t kept = cut - given;     // uncompressed bytes before it

    const std::optional<BlockHeader> header = readBlockHeader(stream, blockStart);
    if (!header) return std::nullopt;

    // The kept bits, then the block's end-of-block code, then the new blocks.
    BlockCut result;
    result.keptBytes = b.prefixBytes + codeBit / 8;
    uint32_t bits = static_cast<uint8_t>(stream[codeBit / 8]) & ((1u << (codeBit % 8)) - 1);
    int count = static_cast<int>(codeBit % 8);
    if (header->final) {
        // The cut block was the last one; now blocks follow it.
        if (blockStart / 8 < codeBit / 8)
            result.finalFlagBit = static_cast<int64_t>(b.prefixBytes * 8 + blockStart);
        else
            bits &= ~(1u << (blockStart % 8));
    }
    for (int i = header->endCodeLength - 1; i >= 0; --i) bits |= ((header->endCode >> i) & 1u) << count++;
    std::string bridge;
    while (count >= 8) {
        bridge.push_back(static_cast<char>(bits & 0xff));
        bits >>= 8;
        count -= 8;
    }

    const std::string_view tail(splice.tail);
    const size_t from = static_cast<size_t>(kept - b.outPos);
    const std::string_view pieces[3] = {tail.substr(from, wanted - from), insert, tail.substr(wanted + static_cast<size_t>(skip))};
    DeflatedPieces tailOut = deflatePieces(pieces, {}, count, bits, level);
    result.tail.compressed = bridge + tailOut.compressed;
    const uint32_t keptCrc = libdeflate_crc32(b.crc, tail.data(), from);
    result.tail.size = kept + tailOut.size;
    result.tail.crc = static_cast<uint32_t>(crc32_combine(keptCrc, tailOut.crc, static_cast<z_off_t>(tailOut.size)));
    return result;
}

}  // namespace qm::wb
