#include "workbook/zip/deflate_walk.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace qm::wb {

namespace {

// Reads a deflate stream's bits, least significant bit of each byte first. Past the end it
// reads zeros and says so (`overrun`), so that a walk over codes needs no check per read.
class BitReader {
public:
    BitReader(std::string_view bytes, uint64_t bit)
        : p_(reinterpret_cast<const uint8_t*>(bytes.data())),
          n_(bytes.size()),
          next_(std::min<uint64_t>(bit / 8, bytes.size())) {
        refill();
        drop(static_cast<int>(bit % 8));
    }
    // At least 56 bits to peek at afterwards.
    void refill() {
        if (next_ + 8 <= n_) return refillRoomy();
        for (; count_ < 56; count_ += 8, ++next_)
            if (next_ < n_) buf_ |= static_cast<uint64_t>(p_[next_]) << count_;
    }
    // Whether sixteen more bytes lie ahead: then two refills read only the stream's own bits,
    // and nothing read before a third can run past its end.
    bool roomy() const { return next_ + 16 <= n_; }
    // A refill with eight bytes ahead (as after roomy(), for two refills): eight bytes at once,
    // and those that do not fit are read again next time.
    void refillRoomy() {
        uint64_t word;
        std::memcpy(&word, p_ + next_, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        buf_ |= word << count_;
        next_ += static_cast<size_t>(63 - count_) >> 3;
        count_ |= 56;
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
    static constexpr uint8_t kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    if (symbol < 256) return pack(kLiteral, 0, static_cast<uint32_t>(symbol));
    if (symbol == 256) return pack(kEndOfBlock, 0, 0);
    if (symbol > 285) return pack(kInvalid, 0, 0);
    return pack(kLength, kExtra[symbol - 257], kBase[symbol - 257]);
}

uint32_t distance(int symbol) {
    static constexpr uint16_t kBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                           33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr uint8_t kExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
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
                for (int b = 0; b < 8; ++b)
                    r[static_cast<size_t>(i)] |= static_cast<uint8_t>(((i >> b) & 1) << (7 - b));
            return r;
        }();
        // Counted into four tallies, one for every fourth symbol, and added up after: most
        // symbols share a few lengths, and one tally would make each count wait for the one
        // before it to be stored.
        std::array<std::array<uint16_t, 16>, 4> tally{};
        int i = 0;
        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < 4; ++k) ++tally[static_cast<size_t>(k)][lengths[i + k]];
        for (; i < n; ++i) ++tally[0][lengths[i]];
        for (size_t len = 0; len < 16; ++len)
            count_[len] = tally[0][len] + tally[1][len] + tally[2][len] + tally[3][len];
        count_[0] = 0;
        int left = 1;
        for (int len = 1; len < 16; ++len) {
            left = (left << 1) - count_[static_cast<size_t>(len)];
            if (left < 0) return false;
        }
        std::array<uint16_t, 16> next{};
        std::array<uint32_t, 16> code{};
        for (int len = 1; len < 15; ++len) {
            next[static_cast<size_t>(len + 1)] =
                static_cast<uint16_t>(next[static_cast<size_t>(len)] + count_[static_cast<size_t>(len)]);
            code[static_cast<size_t>(len + 1)] =
                (code[static_cast<size_t>(len)] + static_cast<uint32_t>(count_[static_cast<size_t>(len)])) << 1;
        }
        for (int s = 0; s < n; ++s)
            if (lengths[s]) symbols_[next[lengths[s]]++] = static_cast<uint16_t>(s);
        // The table is filled length by length as if it had only that many bits: the codes of
        // the length go in, then what there is so far is copied into the other half for the next
        // length. Each entry is written once, by a copy or by its code, where writing each
        // code's every entry after clearing the table had been most of reading a block's header.
        fast_[0] = fast_[1] = 0;
        size_t size = 2, index = 0;
        for (int len = 1; len <= kFast; ++len) {
            uint32_t c = code[static_cast<size_t>(len)];
            for (int j = 0; j < count_[static_cast<size_t>(len)]; ++j, ++index, ++c) {
                // The code as it arrives: its most significant bit first.
                const uint32_t reversed =
                    (static_cast<uint32_t>(kReversed[c & 0xff]) << 8 | kReversed[(c >> 8) & 0xff]) >> (16 - len);
                fast_[reversed] = meaning(symbols_[index]) | static_cast<uint32_t>(len);
            }
            if (len < kFast) {
                std::memcpy(fast_.data() + size, fast_.data(), size * sizeof fast_[0]);
                size *= 2;
            }
        }
        return true;
    }

    // The next symbol's meaning, its code consumed; kInvalid when the bits match no code.
    // The caller has refilled `in`.
    uint32_t decode(BitReader& in) const {
        const uint32_t e = lookup(in.bits());
        in.drop(static_cast<int>(e & 15));
        return e;
    }
    // The same for the next bits as they stand, with the code's length in the low four bits
    // (0 for kInvalid) for the caller to drop. Taking the bits by value keeps the caller's
    // reader out of memory in its loop.
    uint32_t lookup(uint64_t bits) const {
        const uint32_t e = fast_[bits & ((1u << kFast) - 1)];
        return e ? e : lookupLong(static_cast<uint32_t>(bits & 0x7fff));
    }

    // How many codes have this length (none have length 0).
    int count(int length) const { return count_[static_cast<size_t>(length)]; }

private:
    // Codes longer than the table, one bit at a time from the first code of each length.
    [[gnu::noinline]] uint32_t lookupLong(uint32_t bits) const {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            code |= static_cast<int>((bits >> (len - 1)) & 1u);
            const int count = count_[static_cast<size_t>(len)];
            if (code - count < first)
                return meaning(symbols_[static_cast<size_t>(index + (code - first))]) | static_cast<uint32_t>(len);
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return pack(kInvalid, 0, 0);
    }

    // meaning | code length; 0 where a longer code begins. Left unset until build() fills it.
    std::array<uint32_t, 1u << kFast> fast_;
    std::array<int, 16> count_{};
    std::array<uint16_t, 288> symbols_{};
};

// A coded block's Huffman codes, read from its header (the three bits of its flag and type
// already taken).
struct BlockCodes {
    HuffmanDecoder<10, literalOrLength> literals;
    HuffmanDecoder<8, distance> distances;
    uint32_t endCode = 0;  // the end-of-block code, most significant bit first
    int endCodeLength = 0;

    // False for a header that gives no usable codes (or runs past the stream's end).
    bool read(BitReader& in, uint32_t type) {
        static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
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
            if (literalCount > 286 || distanceCount > 30) return false;
            std::array<uint8_t, 19> codeLengthLengths{};
            for (int i = 0; i < codeLengthCount; ++i)
                codeLengthLengths[static_cast<size_t>(kOrder[i])] = static_cast<uint8_t>(in.take(3));
            HuffmanDecoder<7, plainSymbol> codeLengths;
            if (in.overrun() || !codeLengths.build(codeLengthLengths.data(), 19)) return false;
            const size_t total = static_cast<size_t>(literalCount + distanceCount);
            // The distance lengths follow the literal ones directly.
            // A code and its extra bits take at most 14 bits, so one refill serves each. The
            // reader is a copy, kept in registers, and running past the end (where it reads
            // zeros) is found once, after the loop: every code adds a length, so the loop ends.
            std::array<uint8_t, 286 + 30> read{};
            BitReader r = in;
            for (size_t i = 0; i < total;) {
                r.refill();
                const uint32_t e = codeLengths.decode(r);
                if ((e >> 8 & 3) == kInvalid) return false;
                const uint32_t symbol = e >> 16;
                if (symbol < 16) {
                    read[i++] = static_cast<uint8_t>(symbol);
                    continue;
                }
                uint8_t value = 0;
                size_t repeat;
                if (symbol == 16) {
                    if (i == 0) return false;
                    value = read[i - 1];
                    repeat = 3 + r.peek(2);
                    r.drop(2);
                } else if (symbol == 17) {
                    repeat = 3 + r.peek(3);
                    r.drop(3);
                } else {
                    repeat = 11 + r.peek(7);
                    r.drop(7);
                }
                if (i + repeat > total) return false;
                std::fill_n(read.begin() + static_cast<ptrdiff_t>(i), repeat, value);
                i += repeat;
            }
            in = r;
            std::copy_n(read.begin(), literalCount, lengths.begin());
            std::copy_n(read.begin() + literalCount, distanceCount, lengths.begin() + 288);
        } else {
            return false;
        }
        if (in.overrun() || lengths[256] == 0) return false;
        if (!literals.build(lengths.data(), literalCount) || !distances.build(lengths.data() + 288, distanceCount))
            return false;
        // The end-of-block code: the first code of its length, plus the symbols before it of
        // that length.
        const int length = lengths[256];
        uint32_t code = 0;
        for (int len = 1; len <= length; ++len) code = (code + static_cast<uint32_t>(literals.count(len - 1))) << 1;
        for (int i = 0; i < 256; ++i) code += lengths[static_cast<size_t>(i)] == length;
        endCode = code;
        endCodeLength = length;
        return true;
    }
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
        const uint64_t mask =
            std::endian::native == std::endian::little ? ~uint64_t{0} >> (64 - 8 * n) : ~uint64_t{0} << (64 - 8 * n);
        return ((x ^ y) & mask) == 0;
    }
    for (; n > 0; --n)
        if (*a++ != *b++) return false;
    return true;
}

// How far before the edit point the walk leaves its quick loop: the longest match, and the
// eight bytes its last word comparison may read.
constexpr uint64_t kRoomyMargin = 258 + 8;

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
    if (at > data.size()) return std::nullopt;
    const auto* d = reinterpret_cast<const uint8_t*>(data.data());
    const auto* w = reinterpret_cast<const uint8_t*>(window.data());
    BitReader in(stream, bit);
    BlockCodes codes;
    const auto& literals = codes.literals;
    const auto& distances = codes.distances;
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
        if (!codes.read(in, type)) return std::nullopt;
        found.endCode = codes.endCode;
        found.endCodeLength = codes.endCodeLength;

        // The codes: a literal/length code with up to 5 extra bits and a distance code with up
        // to 13 take at most 48 bits, which one refill provides.
        //
        // Far from the edit point and from the stream's end, nearly all of the walk, a code can
        // neither be the one sought nor run past the end, and a match has eight bytes of the
        // data after it for comparing a word at a time; only the comparison with the data is
        // left to do there. The careful loop below takes over for the last stretch.
        bool blockEnded = false;
        const uint64_t roomyEnd = at > kRoomyMargin ? at - kRoomyMargin : 0;
        // The reader is copied in and out, so that it stays in registers in the loop.
        BitReader r = in;
        while (out < roomyEnd && r.roomy()) {
            r.refillRoomy();
            uint32_t e = literals.decode(r);
            if ((e >> 8 & 3) == kLiteral) {
                if (d[out] != e >> 16) return std::nullopt;
                ++out;
                // At least 41 bits are left: enough for a second literal without a refill (a
                // refill waits for the code before it), not always for a match.
                e = literals.decode(r);
                if ((e >> 8 & 3) == kLiteral) {
                    if (d[out] != e >> 16) return std::nullopt;
                    ++out;
                    continue;
                }
                r.refillRoomy();
            }
            const uint32_t kind = e >> 8 & 3;
            if (kind == kEndOfBlock) {
                if (found.finalBlock) return std::nullopt;
                blockEnded = true;
                break;
            }
            if (kind == kInvalid) return std::nullopt;
            const int lengthExtra = static_cast<int>(e >> 4 & 15);
            const uint64_t length = (e >> 16) + r.peek(lengthExtra);
            r.drop(lengthExtra);
            const uint32_t de = distances.decode(r);
            const int distanceExtra = static_cast<int>(de >> 4 & 15);
            const uint64_t dist = (de >> 16) + r.peek(distanceExtra);
            r.drop(distanceExtra);
            if ((de >> 8 & 3) == kInvalid || dist > out + window.size()) return std::nullopt;
            if (out >= dist) {
                // Comparing, unlike copying, reads the repeated bytes as they already stand in
                // the data, so a match that overlaps itself is compared a word at a time too.
                const uint8_t* a = d + out;
                const uint8_t* b = a - dist;
                for (uint64_t i = 0;; i += 8) {
                    uint64_t x, y;
                    std::memcpy(&x, a + i, 8);
                    std::memcpy(&y, b + i, 8);
                    uint64_t diff = x ^ y;
                    if (length - i < 8) {
                        const uint64_t keep = ~uint64_t{0} >> (64 - 8 * (length - i));
                        diff &=
                            std::endian::native == std::endian::little ? keep : ~(~uint64_t{0} >> (8 * (length - i)));
                        if (diff) return std::nullopt;
                        break;
                    }
                    if (diff) return std::nullopt;
                    if (length - i == 8) break;
                }
            } else {
                for (uint64_t i = out; i < out + length; ++i)
                    if (d[i] != (i >= dist ? d[i - dist] : w[window.size() - (dist - i)])) return std::nullopt;
            }
            out += length;
        }
        in = r;
        if (blockEnded) continue;

        // Running past the end is found after each code.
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

}  // namespace

std::optional<BlockCutPoint> findBlockCut(const Splice& splice, std::string_view stream, uint64_t cut) {
    const BlockBoundary& b = splice.boundary;
    if (cut <= b.outPos || cut - b.outPos > splice.tail.size() || stream.empty()) return std::nullopt;
    if (b.partialBits && static_cast<uint8_t>(stream[0]) != b.partialByte) return std::nullopt;
    const std::optional<CodeAt> code =
        findCode(stream, static_cast<uint64_t>(b.partialBits), cut - b.outPos, splice.tail, b.window);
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

}  // namespace qm::wb
