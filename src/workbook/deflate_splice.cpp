#include "workbook/deflate_splice.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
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
// The new tail after a block closed at the edit is stored, not compressed, up to this size.
constexpr uint64_t kStoredTailLimit = 1024;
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

// Reads a deflate stream's bits, least significant bit of each byte first. Past the end it
// reads zeros and says so (`overrun`), so that a walk over codes needs no check per read.
class BitReader {
public:
    BitReader(std::string_view bytes, uint64_t bit)
        : p_(reinterpret_cast<const uint8_t*>(bytes.data())), n_(bytes.size()), next_(std::min<uint64_t>(bit / 8, bytes.size())) {
        refill();
        drop(static_cast<int>(bit % 8));
    }
    // At least 56 bits to peek at afterwards.
    void refill() {
        if (next_ + 8 <= n_) {
            // Eight bytes at once; those that do not fit are read again next time.
            uint64_t word;
            std::memcpy(&word, p_ + next_, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            buf_ |= word << count_;
            next_ += static_cast<size_t>(63 - count_) >> 3;
            count_ |= 56;
            return;
        }
        for (; count_ < 56; count_ += 8, ++next_)
            if (next_ < n_) buf_ |= static_cast<uint64_t>(p_[next_]) << count_;
    }
    uint64_t bits() const { return buf_; }
    uint32_t peek(int k) const { return static_cast<uint32_t>(buf_ & ((uint64_t{1} << k) - 1)); }
    void drop(int k) {
        buf_ >>= k;
        count_ -= k;
    }
    uint32_t take(int k) {
        refill();
        const uint32_t v = peek(k);
        drop(k);
        return v;
    }
    // The bit that is read next, and whether it lies past the end.
    uint64_t position() const { return next_ * 8 - static_cast<uint64_t>(count_); }
    bool overrun() const { return position() > n_ * 8; }
    // To the next byte boundary.
    void align() { drop(count_ % 8); }

private:
    const uint8_t* p_;
    size_t n_;
    size_t next_;
    uint64_t buf_ = 0;
    int count_ = 0;
};

// What a literal/length or distance symbol stands for, packed for the walk over codes: its
// code's length (bits 0-3), its extra bits (4-7), its kind (8-9) and its byte or base (16-31).
enum SymbolKind : uint32_t { kLiteral = 0, kLength = 1, kEndOfBlock = 2, kInvalid = 3 };
constexpr uint32_t pack(uint32_t kind, uint32_t extra, uint32_t value) { return extra << 4 | kind << 8 | value << 16; }

uint32_t literalOrLength(int symbol) {
    static constexpr uint16_t kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr uint8_t kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    if (symbol < 256) return pack(kLiteral, 0, static_cast<uint32_t>(symbol));
    if (symbol == 256) return pack(kEndOfBlock, 0, 0);
    if (symbol > 285) return pack(kInvalid, 0, 0);
    return pack(kLength, kExtra[symbol - 257], kBase[symbol - 257]);
}

uint32_t distance(int symbol) {
    static constexpr uint16_t kBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                           193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr uint8_t kExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    if (symbol >= 30) return pack(kInvalid, 0, 0);
    return pack(kLength, kExtra[symbol], kBase[symbol]);
}

uint32_t plainSymbol(int symbol) { return static_cast<uint32_t>(symbol) << 16; }

// A canonical Huffman code for reading: codes of up to `kFast` bits are looked up in one table
// (indexed by the next bits as they come, least significant first); longer codes, rare, are
// read one bit at a time from the first code of each length. What a symbol stands for comes
// packed with it (see `pack`), made by `meaning`.
template <int kFast, uint32_t (*meaning)(int)>
class HuffmanDecoder {
public:
    // False for lengths that give more codes than there is room for.
    bool build(const uint8_t* lengths, int n) {
        static constexpr auto kReversed = [] {
            std::array<uint8_t, 256> r{};
            for (int i = 0; i < 256; ++i)
                for (int b = 0; b < 8; ++b) r[static_cast<size_t>(i)] |= static_cast<uint8_t>(((i >> b) & 1) << (7 - b));
            return r;
        }();
        count_.fill(0);
        for (int i = 0; i < n; ++i) ++count_[lengths[i]];
        count_[0] = 0;
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left = (left << 1) - count_[static_cast<size_t>(len)];
            if (left < 0) return false;
        }
        std::array<uint16_t, 16> next{};
        std::array<uint32_t, 16> code{};
        for (int len = 1; len < 15; ++len) {
            next[static_cast<size_t>(len + 1)] = static_cast<uint16_t>(next[static_cast<size_t>(len)] + count_[static_cast<size_t>(len)]);
            code[static_cast<size_t>(len + 1)] = (code[static_cast<size_t>(len)] + static_cast<uint32_t>(count_[static_cast<size_t>(len)])) << 1;
        }
        fast_.fill(0);
        for (int s = 0; s < n; ++s) {
            const int len = lengths[s];
            if (!len) continue;
            symbols_[next[static_cast<size_t>(len)]++] = static_cast<uint16_t>(s);
            const uint32_t c = code[static_cast<size_t>(len)]++;
            if (len > kFast) continue;
            // The code as it arrives: its most significant bit first.
            const uint32_t reversed = (static_cast<uint32_t>(kReversed[c & 0xff]) << 8 | kReversed[(c >> 8) & 0xff]) >> (16 - len);
            const uint32_t entry = meaning(s) | static_cast<uint32_t>(len);
            for (uint32_t k = reversed; k < (1u << kFast); k += 1u << len) fast_[k] = entry;
        }
        return true;
    }

    // The next symbol's meaning, its code consumed; kInvalid when the bits match no code.
    // The caller has refilled `in`.
    uint32_t decode(BitReader& in) const {
        const uint32_t e = fast_[in.bits() & ((1u << kFast) - 1)];
        if (e) {
            in.drop(static_cast<int>(e & 15));
            return e;
        }
        int code = 0, first = 0, index = 0;
        const uint32_t bits = in.peek(15);
        for (int len = 1; len < 16; ++len) {
            code |= static_cast<int>((bits >> (len - 1)) & 1u);
            const int count = count_[static_cast<size_t>(len)];
            if (code - count < first) {
                in.drop(len);
                return meaning(symbols_[static_cast<size_t>(index + (code - first))]);
            }
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return pack(kInvalid, 0, 0);
    }

    // How many codes have this length (none have length 0).
    int count(int length) const { return count_[static_cast<size_t>(length)]; }

private:
    std::array<uint32_t, 1u << kFast> fast_{};  // meaning | code length; 0 where a longer code begins
    std::array<int, 16> count_{};
    std::array<uint16_t, 288> symbols_{};
};

// Where the code that produces a given output byte sits in a deflate stream, and what closing
// its block there needs: the block's start, its last-block flag and its end-of-block code.
struct CodeAt {
    uint64_t blockStart = 0;  // bit of the stream where the block holding the code begins
    bool finalBlock = false;
    uint32_t endCode = 0;  // the block's end-of-block code, most significant bit first
    int endCodeLength = 0;
    uint64_t bit = 0;  // bit of the stream where the code begins
    uint64_t out = 0;  // output bytes before the code's own
};

// Whether `n` bytes at `b` (which comes first) and `a` are the same; for the short runs a
// match repeats. Eight bytes are compared at once, also the last few while there are eight to
// read before `end`: most matches take one masked comparison.
inline bool sameBytes(const uint8_t* a, const uint8_t* b, size_t n, const uint8_t* end) {
    uint64_t x, y;
    for (; n >= 8; n -= 8, a += 8, b += 8) {
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    if (n == 0) return true;
    if (end - a >= 8) {
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        const uint64_t mask = std::endian::native == std::endian::little ? ~uint64_t{0} >> (64 - 8 * n) : ~uint64_t{0} << (64 - 8 * n);
        return ((x ^ y) & mask) == 0;
    }
    for (; n > 0; --n)
        if (*a++ != *b++) return false;
    return true;
}

// Walks the codes of a deflate stream from `bit` on, to the code that produces output byte
// `at`, without writing any output: the bits of each code are all that is needed. zlib can
// stop at an output byte and tell where its code began (inflateMark), but only by inflating
// everything before it, and libdeflate does not tell at all; for a small part that inflating
// had been the largest cost of a save. What the codes before it stand for is checked against
// `data`, the output from `bit` on (with `window`, the output before `bit`, for matches that
// reach back before it): a stream that disagrees gives nothing, as does a byte inside a stored
// block or at a block's end, where there is no code to cut at.
std::optional<CodeAt> findCode(std::string_view stream, uint64_t bit, uint64_t at, std::string_view data,
                               std::string_view window) {
    static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    if (at > data.size()) return std::nullopt;
    const auto* d = reinterpret_cast<const uint8_t*>(data.data());
    const auto* w = reinterpret_cast<const uint8_t*>(window.data());
    BitReader in(stream, bit);
    HuffmanDecoder<10, literalOrLength> literals;
    HuffmanDecoder<8, distance> distances;
    uint64_t out = 0;
    for (;;) {
        CodeAt found;
        found.blockStart = in.position();
        found.finalBlock = in.take(1) != 0;
        const uint32_t type = in.take(2);
        if (in.overrun()) return std::nullopt;
        if (type == 0) {
            in.align();
            const uint32_t len = in.take(16), nlen = in.take(16);
            if (in.overrun() || (len ^ 0xffffu) != nlen || out + len >= at) return std::nullopt;
            for (uint32_t i = 0; i < len; ++i)
                if (in.take(8) != d[out + i]) return std::nullopt;
            if (in.overrun()) return std::nullopt;
            out += len;
            if (found.finalBlock) return std::nullopt;
            continue;
        }
        std::array<uint8_t, 288 + 32> lengths{};
        int literalCount = 288, distanceCount = 32;
        if (type == 1) {
            std::fill(lengths.begin(), lengths.begin() + 144, 8);
            std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
            std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
            std::fill(lengths.begin() + 280, lengths.begin() + 288, 8);
            std::fill(lengths.begin() + 288, lengths.end(), 5);
        } else if (type == 2) {
            literalCount = static_cast<int>(in.take(5)) + 257;
            distanceCount = static_cast<int>(in.take(5)) + 1;
            const int codeLengthCount = static_cast<int>(in.take(4)) + 4;
            if (literalCount > 286 || distanceCount > 30) return std::nullopt;
            std::array<uint8_t, 19> codeLengthLengths{};
            for (int i = 0; i < codeLengthCount; ++i) codeLengthLengths[static_cast<size_t>(kOrder[i])] = static_cast<uint8_t>(in.take(3));
            HuffmanDecoder<7, plainSymbol> codeLengths;
            if (in.overrun() || !codeLengths.build(codeLengthLengths.data(), 19)) return std::nullopt;
            const size_t total = static_cast<size_t>(literalCount + distanceCount);
            // The distance lengths follow the literal ones directly.
            std::array<uint8_t, 286 + 30> read{};
            for (size_t i = 0; i < total;) {
                in.refill();
                const uint32_t e = codeLengths.decode(in);
                if (in.overrun() || (e >> 8 & 3) == kInvalid) return std::nullopt;
                const uint32_t symbol = e >> 16;
                if (symbol < 16) {
                    read[i++] = static_cast<uint8_t>(symbol);
                    continue;
                }
                uint8_t value = 0;
                size_t repeat;
                if (symbol == 16) {
                    if (i == 0) return std::nullopt;
                    value = read[i - 1];
                    repeat = 3 + in.take(2);
                } else if (symbol == 17) {
                    repeat = 3 + in.take(3);
                } else {
                    repeat = 11 + in.take(7);
                }
                if (i + repeat > total) return std::nullopt;
                std::fill_n(read.begin() + static_cast<ptrdiff_t>(i), repeat, value);
                i += repeat;
            }
            std::copy_n(read.begin(), literalCount, lengths.begin());
            std::copy_n(read.begin() + literalCount, distanceCount, lengths.begin() + 288);
        } else {
            return std::nullopt;
        }
        if (in.overrun() || lengths[256] == 0) return std::nullopt;
        if (!literals.build(lengths.data(), literalCount) || !distances.build(lengths.data() + 288, distanceCount))
            return std::nullopt;
        // The end-of-block code: the first code of its length, plus the symbols before it of
        // that length.
        {
            const int length = lengths[256];
            uint32_t code = 0;
            for (int len = 1; len <= length; ++len) code = (code + static_cast<uint32_t>(literals.count(len - 1))) << 1;
            for (int i = 0; i < 256; ++i) code += lengths[static_cast<size_t>(i)] == length;
            found.endCode = code;
            found.endCodeLength = length;
        }

        // The codes: a literal/length code with up to 5 extra bits and a distance code with up
        // to 13 take at most 48 bits, which one refill provides. Running past the end is found
        // after each code.
        for (;;) {
            in.refill();
            const uint64_t codeBit = in.position();
            const uint32_t e = literals.decode(in);
            const uint32_t kind = e >> 8 & 3;
            if (kind == kLiteral) {
                // One test for the rare cases: the cut, a disagreement, the end overrun.
                if (out == at || d[out] != e >> 16 || in.overrun()) {
                    if (out != at || in.overrun()) return std::nullopt;
                    found.bit = codeBit;
                    found.out = out;
                    return found;
                }
                ++out;
                continue;
            }
            if (kind == kEndOfBlock) {
                if (in.overrun() || out == at || found.finalBlock) return std::nullopt;
                break;
            }
            if (kind == kInvalid) return std::nullopt;
            const int lengthExtra = static_cast<int>(e >> 4 & 15);
            const uint64_t length = (e >> 16) + in.peek(lengthExtra);
            in.drop(lengthExtra);
            const uint32_t de = distances.decode(in);
            const int distanceExtra = static_cast<int>(de >> 4 & 15);
            const uint64_t dist = (de >> 16) + in.peek(distanceExtra);
            in.drop(distanceExtra);
            if ((de >> 8 & 3) == kInvalid || in.overrun() || dist > out + window.size()) return std::nullopt;
            // The bytes it repeats, as far as they come before `at`.
            const uint64_t end = std::min(out + length, at);
            if (out >= dist) {
                if (end > out && !sameBytes(d + out, d + out - dist, static_cast<size_t>(end - out), d + data.size()))
                    return std::nullopt;
            } else {
                for (uint64_t i = out; i < end; ++i)
                    if (d[i] != (i >= dist ? d[i - dist] : w[window.size() - (dist - i)])) return std::nullopt;
            }
            if (out + length > at) {
                found.bit = codeBit;
                found.out = out;
                return found;
            }
            out += length;
        }
    }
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

std::optional<BlockCutPoint> findBlockCut(const Splice& splice, std::string_view stream, uint64_t cut) {
    const BlockBoundary& b = splice.boundary;
    if (cut <= b.outPos || cut - b.outPos > splice.tail.size() || stream.empty()) return std::nullopt;
    if (b.partialBits && static_cast<uint8_t>(stream[0]) != b.partialByte) return std::nullopt;
    const std::optional<CodeAt> code = findCode(stream, static_cast<uint64_t>(b.partialBits), cut - b.outPos, splice.tail, b.window);
    if (!code) return std::nullopt;
    BlockCutPoint p;
    p.cut = cut;
    p.codeBit = code->bit;
    p.kept = b.outPos + code->out;
    p.blockStart = code->blockStart;
    p.finalBlock = code->finalBlock;
    p.codeByte = static_cast<uint8_t>(stream[code->bit / 8]);
    p.endCode = code->endCode;
    p.endCodeLength = code->endCodeLength;
    return p;
}

BlockCut cutInsideBlock(const Splice& splice, const BlockCutPoint& point, uint64_t skip, std::string_view insert, int level) {
    const BlockBoundary& b = splice.boundary;
    if (point.cut < point.kept || point.kept < b.outPos || point.cut - b.outPos + skip > splice.tail.size())
        throw std::logic_error("the edit lies outside the kept tail");
    const uint64_t codeBit = point.codeBit;
    const uint64_t blockStart = point.blockStart;

    // The kept bits, then the block's end-of-block code, then the new blocks.
    BlockCut result;
    result.keptBytes = b.prefixBytes + codeBit / 8;
    uint32_t bits = point.codeByte & ((1u << (codeBit % 8)) - 1);
    int count = static_cast<int>(codeBit % 8);
    if (point.finalBlock) {
        // The cut block was the last one; now blocks follow it.
        if (blockStart / 8 < codeBit / 8)
            result.finalFlagBit = static_cast<int64_t>(b.prefixBytes * 8 + blockStart);
        else
            bits &= ~(1u << (blockStart % 8));
    }
    for (int i = point.endCodeLength - 1; i >= 0; --i) bits |= ((point.endCode >> i) & 1u) << count++;
    std::string bridge;
    while (count >= 8) {
        bridge.push_back(static_cast<char>(bits & 0xff));
        bits >>= 8;
        count -= 8;
    }

    const std::string_view tail(splice.tail);
    const size_t from = static_cast<size_t>(point.kept - b.outPos);
    const size_t wanted = static_cast<size_t>(point.cut - b.outPos);
    const std::string_view pieces[3] = {tail.substr(from, wanted - from), insert, tail.substr(wanted + static_cast<size_t>(skip))};
    DeflatedPieces tailOut;
    const uint64_t total = pieces[0].size() + pieces[1].size() + pieces[2].size();
    if (total <= kStoredTailLimit) {
        // A short tail goes into one stored block: compressing it would save a few hundred
        // bytes and cost more than the rest of the save.
        bits |= 1u << count;  // last block, stored
        count += 3;
        tailOut.compressed.reserve(static_cast<size_t>(total) + 6);
        tailOut.compressed.push_back(static_cast<char>(bits & 0xff));
        if (count > 8) tailOut.compressed.push_back(static_cast<char>((bits >> 8) & 0xff));
        const auto len = static_cast<uint16_t>(total);
        for (const uint16_t v : {len, static_cast<uint16_t>(~len)}) {
            tailOut.compressed.push_back(static_cast<char>(v & 0xff));
            tailOut.compressed.push_back(static_cast<char>(v >> 8));
        }
        for (const std::string_view piece : pieces) {
            tailOut.compressed.append(piece);
            tailOut.crc = libdeflate_crc32(tailOut.crc, piece.data(), piece.size());
        }
        tailOut.size = total;
    } else {
        tailOut = deflatePieces(pieces, {}, count, bits, level);
    }
    result.tail.compressed = bridge + tailOut.compressed;
    const uint32_t keptCrc = libdeflate_crc32(b.crc, tail.data(), from);
    result.tail.size = point.kept + tailOut.size;
    result.tail.crc = static_cast<uint32_t>(crc32_combine(keptCrc, tailOut.crc, static_cast<z_off_t>(tailOut.size)));
    return result;
}

std::optional<BlockCut> cutInsideBlock(const Splice& splice, std::string_view stream, uint64_t cut, uint64_t skip,
                                       std::string_view insert, int level) {
    if (cut < splice.boundary.outPos || cut - splice.boundary.outPos + skip > splice.tail.size()) return std::nullopt;
    const std::optional<BlockCutPoint> point = findBlockCut(splice, stream, cut);
    if (!point) return std::nullopt;
    return cutInsideBlock(splice, *point, skip, insert, level);
}

}  // namespace qm::wb
