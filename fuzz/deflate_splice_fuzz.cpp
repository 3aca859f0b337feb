// The deflate walk and the splice, checked against zlib, with each of the engine's decoders.
//
// The first bytes are settings, the rest the payload. Either zlib compresses a part made from
// the payload (level, strategy, memory level and flushes taken from the settings), or the
// payload itself is taken as a stored deflate stream, hostile or not: the walk must then agree
// with zlib's inflate on it (same bytes out, same end, a fault where zlib finds one). Then an
// edit (cut, bytes removed, bytes inserted) is spliced onto the stream in both ways the engine
// has, and zlib must inflate the result to exactly the edited part, with the size and CRC-32
// the splice reports. Any difference aborts.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "workbook/zip/deflate_splice.h"

namespace {

constexpr size_t kSettings = 12;
// Every input goes through both decoders (ISA-L only where the build has it).
const std::vector<qm::wb::Inflater> kInflaters = [] {
    std::vector<qm::wb::Inflater> all = {qm::wb::Inflater::Zlib};
    if (qm::wb::inflaterAvailable(qm::wb::Inflater::Isal)) all.push_back(qm::wb::Inflater::Isal);
    return all;
}();
// Bounds that keep one input quick and its memory small, whatever the payload claims.
constexpr size_t kMaxPart = 1 << 20;
constexpr size_t kMaxInflated = 4 << 20;

// The engine's read callback over a stream in memory, at most `most` bytes a call.
qm::wb::InflateRead readIn(const std::string& stream, size_t& offset, size_t most) {
    return [&stream, &offset, most](char* buf, size_t n) -> int64_t {
        n = std::min({n, stream.size() - offset, most});
        std::memcpy(buf, stream.data() + offset, n);
        offset += n;
        return static_cast<int64_t>(n);
    };
}

uint32_t crcOf(std::string_view s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string zlibDeflate(std::string_view data, int level, int memLevel, int strategy, size_t flushEvery, int flush) {
    z_stream z{};
    QM_FUZZ_CHECK(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, memLevel, strategy) == Z_OK, "zlib will not start");
    std::string out, buf(1 << 16, '\0');
    auto pump = [&](const char* p, size_t n, int mode) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, mode);
            out.append(buf.data(), buf.size() - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    const size_t step = flushEvery ? flushEvery : std::max<size_t>(data.size(), 1);
    size_t pos = 0;
    do {
        const size_t n = std::min(step, data.size() - pos);
        pump(data.data() + pos, n, pos + n == data.size() ? Z_FINISH : flush);
        pos += n;
    } while (pos < data.size());
    deflateEnd(&z);
    return out;
}

// zlib's reading of a raw stream: the bytes out and the stream's length, or nothing when zlib
// finds it damaged, cut short, or larger than we care to hold.
struct ZlibInflate {
    bool ok = false;
    bool tooLarge = false;
    std::string out;
    uint64_t consumed = 0;
};
ZlibInflate zlibInflate(std::string_view compressed) {
    ZlibInflate r;
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    std::string buf(1 << 16, '\0');
    int ret;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf.data());
        z.avail_out = static_cast<uInt>(buf.size());
        ret = inflate(&z, Z_NO_FLUSH);
        r.out.append(buf.data(), buf.size() - z.avail_out);
        if (r.out.size() > kMaxInflated) {
            r.tooLarge = true;
            break;
        }
    } while (ret == Z_OK);
    r.ok = ret == Z_STREAM_END;
    r.consumed = compressed.size() - z.avail_in;
    inflateEnd(&z);
    return r;
}

struct Settings {
    int level, strategy, memLevel, flush, spliceLevel;
    size_t flushEvery, repeats, readSize, tailLimit;
    uint32_t cutFraction;
    size_t skip, insertLength;
    int expected;  // which size to claim for the part: 0 none, 1 the true one, 2 too small, 3 too large
    bool rawStream, insideBlock;
};

Settings read(const uint8_t* d) {
    static constexpr int kFlushes[4] = {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK};
    Settings s;
    s.rawStream = d[0] >= 224;
    s.level = d[0] % 10;
    s.strategy = d[1] % 5;  // default, filtered, Huffman only, run lengths, fixed codes
    s.memLevel = 1 + (d[1] / 5) % 9;
    s.flush = kFlushes[d[2] & 3];
    s.flushEvery = (d[2] >> 2) ? (d[2] >> 2) * 211u : 0;
    s.repeats = 1 + d[3] % 128;
    s.cutFraction = uint32_t{d[4]} << 8 | d[5];
    s.skip = d[6] % 80;
    s.insertLength = d[7] % 80;
    s.tailLimit = (1 + size_t{d[8]}) * 512;
    s.readSize = 1 + size_t{d[9]} * 37;
    s.expected = d[10] & 3;
    s.insideBlock = d[10] & 4;
    s.spliceLevel = (d[10] >> 3) % 10;
    (void)d[11];  // kept for later settings, so that saved inputs keep their meaning
    return s;
}

// The part: the payload, repeated with a counter so that long parts still hold some variety.
std::string makePart(std::string_view payload, size_t repeats) {
    std::string part;
    for (size_t r = 0; r < repeats && part.size() + payload.size() + 8 <= kMaxPart; ++r) {
        part += payload;
        part += std::to_string(r * 7919 % 1000);
    }
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kSettings) return 0;
    const Settings s = read(data);
    const std::string_view payload(reinterpret_cast<const char*>(data) + kSettings, size - kSettings);

    std::string compressed, part;
    if (s.rawStream) {
        compressed.assign(payload);
        const ZlibInflate z = zlibInflate(compressed);
        if (z.tooLarge) return 0;
        part = z.out;
        if (!z.ok) part.clear();
        // The walk over the stored bytes must agree with zlib, fault for fault, with either
        // decoder; ISA-L may decline a stream, which the engine then reads with zlib.
        for (const qm::wb::Inflater inflater : kInflaters) {
            const char* const which = inflater == qm::wb::Inflater::Isal ? "ISA-L" : "zlib";
            std::string walked;
            size_t offset = 0;
            uint64_t lastOut = 0;
            std::optional<qm::wb::InflateResult> r;
            const uint64_t claimed[4] = {0, z.out.size(), z.out.size() / 3, z.out.size() + 999};
            try {
                r = qm::wb::inflateByBlocks(
                    readIn(compressed, offset, s.readSize),
                    [&](std::string_view bytes) {
                        walked.append(bytes);
                        QM_FUZZ_CHECK(walked.size() <= z.out.size() + (1 << 16), "the walk gives more than zlib (%s)",
                                      which);
                    },
                    [&](const qm::wb::BoundaryMark& m) {
                        QM_FUZZ_CHECK(m.prefixBytes <= compressed.size() && m.partialBits >= 0 && m.partialBits < 8,
                                      "a boundary outside the stream (%s)", which);
                        QM_FUZZ_CHECK(m.outPos >= lastOut && m.outPos <= z.out.size(),
                                      "a boundary out of order or past the output (%s)", which);
                        QM_FUZZ_CHECK(m.crc == crcOf(std::string_view(z.out).substr(0, m.outPos)),
                                      "a boundary's CRC-32 is wrong (%s)", which);
                        QM_FUZZ_CHECK(
                            !m.partialBits || static_cast<uint8_t>(compressed[m.prefixBytes]) == m.partialByte,
                            "a boundary's partial byte is not the stream's (%s)", which);
                        lastOut = m.outPos;
                    },
                    claimed[s.expected], inflater);
            } catch (const std::runtime_error& e) {
                QM_FUZZ_CHECK(!z.ok, "the walk refuses a stream zlib reads (%s): %s", which, e.what());
                QM_FUZZ_CHECK(*e.what(), "a walk fault without a description");
                continue;
            }
            if (r->declined) {
                QM_FUZZ_CHECK(inflater == qm::wb::Inflater::Isal, "zlib's decoder declines instead of refusing");
                continue;
            }
            QM_FUZZ_CHECK(z.ok, "the walk reads a stream zlib refuses (%s, %zu bytes out)", which, walked.size());
            QM_FUZZ_CHECK(walked == z.out, "the walk inflates to other bytes than zlib (%s)", which);
            QM_FUZZ_CHECK(r->size == z.out.size() && r->crc == crcOf(z.out), "the walk's size or CRC-32 is wrong (%s)",
                          which);
            QM_FUZZ_CHECK(r->compressedSize == z.consumed, "the walk ends the stream at %llu, zlib at %llu (%s)",
                          static_cast<unsigned long long>(r->compressedSize),
                          static_cast<unsigned long long>(z.consumed), which);
        }
        if (part.empty()) return 0;
    } else {
        part = makePart(payload, s.repeats);
        if (part.empty()) return 0;
        compressed = zlibDeflate(part, s.level, s.memLevel, s.strategy, s.flushEvery, s.flush);
        const ZlibInflate z = zlibInflate(compressed);
        QM_FUZZ_CHECK(z.ok && z.out == part, "zlib does not read back its own stream");
    }

    // The edit, as the engine makes one: a cut inside the part, some bytes removed, some put in.
    const uint64_t cut = uint64_t{s.cutFraction} * part.size() >> 16;
    const uint64_t skip = std::min<uint64_t>(s.skip, part.size() - cut);
    const std::string insert(payload.substr(0, std::min(s.insertLength, payload.size())));
    std::string edited = part;
    edited.replace(cut, skip, insert);

    // The splice, from the boundaries either decoder found.
    for (const qm::wb::Inflater inflater : kInflaters) {
        qm::wb::SpliceRecorder recorder(s.tailLimit, s.expected == 1 ? part.size() : 0);
        size_t offset = 0;
        uint64_t seen = 0;
        const qm::wb::InflateResult walked = qm::wb::inflateByBlocks(
            readIn(compressed, offset, s.readSize),
            [&](std::string_view bytes) {
                recorder.output(bytes);
                seen += bytes.size();
                if (seen > cut) recorder.freeze(cut);
            },
            [&](const qm::wb::BoundaryMark& mark) { recorder.boundary(mark); }, s.expected == 1 ? part.size() : 0,
            inflater);
        if (walked.declined) continue;  // read by zlib instead, as in the other round
        const std::optional<qm::wb::Splice> splice = recorder.finish();
        if (!splice) continue;
        QM_FUZZ_CHECK(splice->boundary.outPos <= cut && splice->boundary.prefixBytes <= compressed.size(),
                      "the splice's boundary lies past the cut or the stream");
        QM_FUZZ_CHECK(splice->boundary.outPos + splice->tail.size() == part.size() &&
                          std::string_view(part).substr(splice->boundary.outPos) == splice->tail,
                      "the splice's tail is not the part's end");

        std::string spliced;
        qm::wb::SplicedTail tail;
        if (s.insideBlock) {
            const auto within =
                qm::wb::cutInsideBlock(*splice, std::string_view(compressed).substr(splice->boundary.prefixBytes), cut,
                                       skip, insert, s.spliceLevel);
            if (!within) continue;
            QM_FUZZ_CHECK(within->keptBytes <= compressed.size(), "more bytes kept than the stream holds");
            spliced = compressed.substr(0, within->keptBytes);
            if (within->finalFlagBit >= 0) {
                QM_FUZZ_CHECK(static_cast<uint64_t>(within->finalFlagBit / 8) < spliced.size(),
                              "the flag to clear is not kept");
                spliced[within->finalFlagBit / 8] &= static_cast<char>(~(1 << (within->finalFlagBit % 8)));
            }
            tail = within->tail;
        } else {
            tail = qm::wb::compressTail(*splice, cut, skip, insert, s.spliceLevel);
            spliced = compressed.substr(0, splice->boundary.prefixBytes);
        }
        spliced += tail.compressed;
        const ZlibInflate check = zlibInflate(spliced);
        QM_FUZZ_CHECK(check.ok, "zlib cannot read the spliced stream (%s)",
                      s.insideBlock ? "closed at the cut" : "tail anew");
        QM_FUZZ_CHECK(check.out == edited, "the spliced stream inflates to other bytes than the edited part (%s)",
                      s.insideBlock ? "closed at the cut" : "tail anew");
        QM_FUZZ_CHECK(check.consumed == spliced.size(), "the spliced stream ends before its last byte");
        QM_FUZZ_CHECK(tail.size == edited.size() && tail.crc == crcOf(edited),
                      "the splice reports a wrong size or CRC-32");
    }
    return 0;
}
