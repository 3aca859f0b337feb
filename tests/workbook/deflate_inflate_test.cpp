// Inflating a part block by block (deflate_inflate.h) down each of its paths: a small part in
// one call, a streamed one, a large one scanned on a second thread with its input read ahead
// on a third, and a large one held in memory (no reading ahead). Whatever the path and the
// reads, the bytes are zlib's, and the block boundaries are those a splice resumes from.
#include "workbook/zip/deflate_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/zip_builder.h"

namespace qm::wb {
namespace {

// Worksheet-like XML of about `bytes` bytes.
std::string sheetLike(size_t bytes) {
    std::string xml = "<worksheet><sheetData>";
    uint32_t seed = 2024;
    for (int r = 1; xml.size() < bytes; ++r) {
        seed = seed * 1103515245u + 12345u;
        xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
               std::to_string(seed % 1000003) + "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"s\"><v>" +
               std::to_string(seed % 41) + "</v></c></row>";
    }
    return xml + "</sheetData><headerFooter><oddHeader>&amp;LOld</oddHeader></headerFooter></worksheet>";
}

uint32_t crcOf(std::string_view bytes) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Every block boundary zlib finds reading the whole stream at once, as (output, bit) pairs.
std::set<std::pair<uint64_t, uint64_t>> zlibBoundaries(const std::string& compressed, size_t size) {
    std::set<std::pair<uint64_t, uint64_t>> found{{0, 0}};
    std::string out(size + 1, '\0');
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int ret;
    while ((ret = inflate(&z, Z_BLOCK)) == Z_OK)
        if ((z.data_type & 128) && !(z.data_type & 64) && z.total_in > 0)
            found.insert({z.total_out, z.total_in * 8 - static_cast<uint64_t>(z.data_type & 7)});
    EXPECT_EQ(ret, Z_STREAM_END);
    inflateEnd(&z);
    return found;
}

// Inflates the stream from a boundary on, as a splice does: the 32 KB before it as dictionary,
// the bits of its partial byte primed.
std::string inflateFrom(const BoundaryMark& m, const std::string& compressed, const std::string& original) {
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    const size_t window = static_cast<size_t>(std::min<uint64_t>(m.outPos, 32768));
    inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(original.data() + m.outPos - window),
                         static_cast<uInt>(window));
    size_t from = static_cast<size_t>(m.prefixBytes);
    if (m.partialBits) {
        inflatePrime(&z, 8 - m.partialBits, m.partialByte >> m.partialBits);
        ++from;
    }
    std::string out(original.size() - m.outPos + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data() + from));
    z.avail_in = static_cast<uInt>(compressed.size() - from);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int ret = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return ret == Z_STREAM_END ? out : std::string("(does not end: " + std::to_string(ret) + ")");
}

struct Inflated {
    std::string out;
    std::vector<BoundaryMark> marks;
    InflateResult result;
};

// Inflates `compressed` through reads of at most `readSize` bytes.
Inflated inflateInPieces(const std::string& compressed, uint64_t recorded, Inflater inflater, bool readIsCheap,
                         size_t readSize) {
    Inflated r;
    size_t offset = 0;
    r.result = inflateByBlocks(
        [&](char* buf, size_t n) -> int64_t {
            n = std::min({n, compressed.size() - offset, readSize});
            std::memcpy(buf, compressed.data() + offset, n);
            offset += n;
            return static_cast<int64_t>(n);
        },
        [&](std::string_view bytes) { r.out.append(bytes); },
        [&](const BoundaryMark& mark) { r.marks.push_back(mark); }, recorded, inflater, readIsCheap);
    return r;
}

struct Path {
    const char* name;
    size_t size;       // of the part
    bool recorded;     // its size known beforehand
    bool readIsCheap;  // the package is in memory
};
// The paths, by what inflateByBlocks does with them.
const Path kPaths[] = {
    {"small, in one call", 200 << 10, true, false},
    {"streamed, size unknown", 3 << 20, false, false},
    {"on two threads, read ahead", 3 << 20, true, false},
    {"held in memory, no scanning thread", 3 << 20, true, true},
    {"held in memory, on two threads without reading ahead", 17 << 20, true, true},
};

void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

class DeflateInflate : public ::testing::TestWithParam<std::tuple<Path, Inflater>> {};

TEST_P(DeflateInflate, GivesZlibsBytesAndBoundariesItCanResumeFrom) {
    const auto& [path, inflater] = GetParam();
    if (!inflaterAvailable(inflater)) GTEST_SKIP() << "this build has no ISA-L";
    const std::string original = sheetLike(path.size);
    const std::string compressed = qm::test::rawDeflate(original, 6);
    const auto expected = zlibBoundaries(compressed, original.size());
    if (path.size > (256 << 10)) {
        ASSERT_GT(expected.size(), 5u) << "too few blocks to tell";
    }
    const uint64_t recorded = path.recorded ? original.size() : 0;
    for (const size_t readSize : {size_t{1000}, size_t{1} << 20}) {
        SCOPED_TRACE("reads of " + std::to_string(readSize));
        const Inflated got = inflateInPieces(compressed, recorded, inflater, path.readIsCheap, readSize);
        ASSERT_TRUE(got.out == original);
        EXPECT_EQ(got.result.size, original.size());
        EXPECT_EQ(got.result.compressedSize, compressed.size());
        EXPECT_EQ(got.result.crc, crcOf(original));

        // The start, first; then boundaries in order, each one zlib finds, with the CRC of
        // what comes before it.
        ASSERT_FALSE(got.marks.empty());
        EXPECT_EQ(got.marks.front().outPos, 0u);
        EXPECT_EQ(got.marks.front().prefixBytes, 0u);
        EXPECT_EQ(got.marks.front().partialBits, 0);
        std::set<std::pair<uint64_t, uint64_t>> reported;
        for (size_t k = 0; k < got.marks.size(); ++k) {
            const BoundaryMark& m = got.marks[k];
            SCOPED_TRACE("boundary at output " + std::to_string(m.outPos));
            if (k > 0) {
                EXPECT_GE(m.outPos, got.marks[k - 1].outPos);
            }
            const uint64_t bit = m.prefixBytes * 8 + static_cast<uint64_t>(m.partialBits);
            EXPECT_TRUE(expected.count({m.outPos, bit})) << "zlib has no boundary there";
            if (m.partialBits) {
                EXPECT_EQ(m.partialByte, static_cast<uint8_t>(compressed[m.prefixBytes]));
            }
            EXPECT_EQ(m.crc, crcOf(std::string_view(original).substr(0, m.outPos)));
            reported.insert({m.outPos, bit});
        }
        // What the callers rely on: zlib reports every boundary; ISA-L, every one in the last
        // 64 KB of a part of known size, and some throughout one of unknown size. A small
        // part inflated in one call has its start alone, and is compressed anew from there.
        if (path.size <= (256 << 10) && path.recorded) {
            EXPECT_EQ(got.marks.size(), 1u);
        } else if (inflater == Inflater::Zlib) {
            EXPECT_EQ(reported, expected);
        } else if (path.recorded) {
            for (const auto& e : expected) {
                if (e.first + (64 << 10) >= original.size()) {
                    EXPECT_TRUE(reported.count(e)) << "ISA-L misses the boundary at output " << e.first;
                }
            }
        } else {
            EXPECT_GT(reported.size(), 2u);
        }
        // A splice resumes from the last boundaries.
        for (size_t k = got.marks.size() >= 3 ? got.marks.size() - 3 : 0; k < got.marks.size(); ++k) {
            const BoundaryMark& m = got.marks[k];
            EXPECT_TRUE(inflateFrom(m, compressed, original) == original.substr(m.outPos))
                << "the stream does not resume at output " << m.outPos;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, DeflateInflate,
                         ::testing::Combine(::testing::ValuesIn(kPaths),
                                            ::testing::Values(Inflater::Zlib, Inflater::Isal)),
                         [](const auto& info) {
                             std::string name;
                             for (const char* c = std::get<0>(info.param).name; *c; ++c) {
                                 if (isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                                 else if (name.back() != '_')
                                     name += '_';
                             }
                             return name + (std::get<1>(info.param) == Inflater::Zlib ? "_zlib" : "_isal");
                         });

// A failure on either side of the threads reaches the caller: a read that fails or throws
// (read ahead on the third thread), a callback that throws (on the second), and a part cut
// short, found by the decoder on the caller's.
TEST(DeflateInflateFailures, ReachTheCallerFromEitherThread) {
    const std::string original = sheetLike(3 << 20);
    const std::string compressed = qm::test::rawDeflate(original, 6);
    for (const Inflater inflater : {Inflater::Zlib, Inflater::Isal}) {
        if (!inflaterAvailable(inflater)) continue;
        SCOPED_TRACE(inflater == Inflater::Zlib ? "zlib" : "ISA-L");
        for (const int fault : {0, 1, 2, 3}) {
            SCOPED_TRACE("fault " + std::to_string(fault));
            std::string input = compressed;
            if (fault == 3) input.resize(input.size() / 2);
            size_t offset = 0;
            uint64_t seen = 0;
            auto run = [&] {
                return inflateByBlocks(
                    [&](char* buf, size_t n) -> int64_t {
                        if (offset > input.size() / 2 && fault == 0) return -1;
                        if (offset > input.size() / 2 && fault == 1) throw std::runtime_error("the disk went away");
                        n = std::min(n, input.size() - offset);
                        std::memcpy(buf, input.data() + offset, n);
                        offset += n;
                        return static_cast<int64_t>(n);
                    },
                    [&](std::string_view bytes) {
                        seen += bytes.size();
                        if (fault == 2 && seen > original.size() / 2) throw std::runtime_error("the scan gave up");
                    },
                    [](const BoundaryMark&) {}, original.size(), inflater);
            };
            try {
                run();
                ADD_FAILURE() << "nothing thrown";
            } catch (const std::runtime_error& e) {
                const char* const expected[] = {"its compressed data cannot be read", "the disk went away",
                                                "the scan gave up", "its compressed data ends too early"};
                EXPECT_STREQ(e.what(), expected[fault]);
            }
        }
    }
}

}  // namespace
}  // namespace qm::wb
