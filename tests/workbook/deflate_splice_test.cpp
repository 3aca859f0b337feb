#include "workbook/zip/deflate_splice.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zip_builder.h"
#include "fixtures/zip_reader.h"
#include "workbook/workbook.h"
#include "deflate_splice_parts.h"

namespace qm::wb {
namespace {

// Compressed, then the last 1000 bytes in stored blocks (zlib switches level mid-stream).
std::string zlibDeflateStoredTail(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out, buf(1 << 20, '\0');
    const size_t head = data.size() - 1000;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(head);
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    deflate(&z, Z_NO_FLUSH);
    deflateParams(&z, 0, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + head));
    z.avail_in = static_cast<uInt>(data.size() - head);
    deflate(&z, Z_FINISH);
    out.assign(buf.data(), buf.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

std::string libdeflateDeflate(const std::string& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
    out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

std::string rawInflate(const std::string& compressed) {
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    std::string out, buf(1 << 16, '\0');
    int ret;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf.data());
        z.avail_out = static_cast<uInt>(buf.size());
        ret = inflate(&z, Z_NO_FLUSH);
        out.append(buf.data(), buf.size() - z.avail_out);
    } while (ret == Z_OK);
    inflateEnd(&z);
    EXPECT_EQ(ret, Z_STREAM_END) << "the spliced stream does not end cleanly";
    return out;
}

// Scans `compressed` as the engine does, then splices an edit of the header and footer.
struct SpliceOutcome {
    bool spliced = false;
    std::string stream;  // the whole new compressed stream
    uint32_t crc = 0;
    uint64_t size = 0;
};
// `insideBlock` closes the boundary's block at the cut instead of compressing it anew; a block
// that does not allow it gives no splice.
SpliceOutcome spliceEdit(const std::string& compressed, const std::string& original, const std::string& insert,
                         Inflater inflater, bool insideBlock = false) {
    const uint64_t cut = original.rfind("<headerFooter>");
    const uint64_t skip = original.rfind("</worksheet>") - cut;
    SpliceRecorder recorder(16u << 20);
    size_t offset = 0;
    uint64_t seen = 0;
    inflateByBlocks(
        [&](char* buf, size_t n) -> int64_t {
            // Small reads, so boundaries fall at every position of the input buffer.
            n = std::min<size_t>({n, compressed.size() - offset, 1000});
            std::memcpy(buf, compressed.data() + offset, n);
            offset += n;
            return static_cast<int64_t>(n);
        },
        [&](std::string_view bytes) {
            recorder.output(bytes);
            seen += bytes.size();
            if (seen > cut) recorder.freeze(cut);
        },
        [&](const BoundaryMark& mark) { recorder.boundary(mark); },
        // Its size, as a package records it: large streams are then scanned on a second thread.
        original.size(), inflater);
    auto splice = recorder.finish();
    SpliceOutcome out;
    if (!splice) return out;
    if (insideBlock) {
        auto within = cutInsideBlock(*splice, std::string_view(compressed).substr(splice->boundary.prefixBytes), cut,
                                     skip, insert);
        if (!within) return out;
        out.spliced = true;
        std::string kept = compressed.substr(0, within->keptBytes);
        if (within->finalFlagBit >= 0)
            kept[within->finalFlagBit / 8] &= static_cast<char>(~(1 << (within->finalFlagBit % 8)));
        out.stream = kept + within->tail.compressed;
        out.crc = within->tail.crc;
        out.size = within->tail.size;
        return out;
    }
    out.spliced = true;
    SplicedTail tail = compressTail(*splice, cut, skip, insert);
    out.stream = compressed.substr(0, splice->boundary.prefixBytes) + tail.compressed;
    out.crc = tail.crc;
    out.size = tail.size;
    return out;
}

// The tests of inflating and splicing run once with each decoder: the splice must not depend on
// which one found the boundaries.
class DeflateSpliceDecoders : public ::testing::TestWithParam<Inflater> {
protected:
    void SetUp() override {
        if (!inflaterAvailable(GetParam())) GTEST_SKIP() << "this build has no ISA-L";
    }
};
INSTANTIATE_TEST_SUITE_P(Inflaters, DeflateSpliceDecoders, ::testing::Values(Inflater::Zlib, Inflater::Isal),
                         [](const ::testing::TestParamInfo<Inflater>& info) {
                             return std::string(info.param == Inflater::Isal ? "Isal" : "Zlib");
                         });

TEST_P(DeflateSpliceDecoders, ContinuesStreamsOfEveryProducer) {
    const std::string original = sheetXml(20000);
    const std::string insert = "<headerFooter><oddHeader>&amp;LNew &amp;P</oddHeader></headerFooter>";
    std::string edited = original;
    const size_t cut = original.rfind("<headerFooter>");
    edited.replace(cut, original.rfind("</worksheet>") - cut, insert);

    struct Producer {
        const char* name;
        std::function<std::string()> make;
        bool expectSplice;
        bool closesInside;
    };
    const std::vector<Producer> producers = {
        {"zlib level 1", [&] { return zlibDeflate(original, 1, Z_DEFAULT_STRATEGY, 0); }, true, true},
        {"zlib level 6", [&] { return zlibDeflate(original, 6, Z_DEFAULT_STRATEGY, 0); }, true, true},
        {"zlib level 9", [&] { return zlibDeflate(original, 9, Z_DEFAULT_STRATEGY, 0); }, true, true},
        {"zlib fixed codes", [&] { return zlibDeflate(original, 6, Z_FIXED, 0); }, true, true},
        {"all stored", [&] { return zlibDeflate(original, 0, Z_DEFAULT_STRATEGY, 0); }, true, false},
        {"sync flushes", [&] { return zlibDeflate(original, 6, Z_DEFAULT_STRATEGY, 7777); }, true, true},
        {"a stored tail", [&] { return zlibDeflateStoredTail(original); }, true, false},
        {"libdeflate level 6", [&] { return libdeflateDeflate(original, 6); }, true, true},
        {"libdeflate level 12", [&] { return libdeflateDeflate(original, 12); }, true, true},
    };
    for (const auto& p : producers) {
        SCOPED_TRACE(p.name);
        const std::string compressed = p.make();
        ASSERT_TRUE(rawInflate(compressed) == original) << "the producer itself is broken";
        for (const bool insideBlock : {false, true}) {
            SCOPED_TRACE(insideBlock ? "closing the block at the cut" : "compressing the block anew");
            SpliceOutcome out = spliceEdit(compressed, original, insert, GetParam(), insideBlock);
            // Stored blocks have no codes to cut between.
            ASSERT_EQ(out.spliced, insideBlock ? p.closesInside : p.expectSplice);
            if (!out.spliced) continue;
            EXPECT_TRUE(rawInflate(out.stream) == edited) << "the spliced stream inflates to something else";
            EXPECT_EQ(out.size, edited.size());
            EXPECT_EQ(out.crc,
                      crc32(0, reinterpret_cast<const Bytef*>(edited.data()), static_cast<uInt>(edited.size())));
            // The untouched stored bytes are nearly all of the stream.
            EXPECT_GT(out.stream.size(), compressed.size() / 2);
        }
    }
}

// A small part is one block, the last: it is either compressed anew from its start or closed
// at the cut, its last-block flag cleared, whatever the cut (inside a match or not).
TEST_P(DeflateSpliceDecoders, SmallStreamsAreSplicedFromTheirStartOrClosedAtTheCut) {
    // The second text holds the bytes around the cut twice, so producers cover the cut with a
    // match that starts before it.
    const std::string plain = sheetXml(20);
    const std::string repeated = plain.substr(plain.rfind("<pageMargins")) + plain;
    std::vector<std::pair<std::string, const std::string*>> streams;
    for (const std::string* text : {&plain, &repeated}) {
        const std::string which = text == &plain ? "" : ", cut inside a match";
        streams.emplace_back("zlib level 6" + which, text);
        streams.emplace_back("zlib fixed codes" + which, text);
        streams.emplace_back("libdeflate level 1" + which, text);
        streams.emplace_back("libdeflate level 12" + which, text);
    }
    auto compress = [](const std::string& name, const std::string& text) {
        if (name.starts_with("zlib level 6")) return zlibDeflate(text, 6, Z_DEFAULT_STRATEGY, 0);
        if (name.starts_with("zlib fixed")) return zlibDeflate(text, 6, Z_FIXED, 0);
        return libdeflateDeflate(text,
                                 name.starts_with("libdeflate level 1,") || name == "libdeflate level 1" ? 1 : 12);
    };
    const std::vector<std::string> inserts = {"<headerFooter><oddFooter>F</oddFooter></headerFooter>",
                                              "<headerFooter><oddHeader>&amp;LOld</oddHeader></headerFooter>", ""};
    for (const auto& [name, text] : streams) {
        const std::string& original = *text;
        const std::string compressed = compress(name, original);
        for (const std::string& insert : inserts) {
            for (const bool insideBlock : {false, true}) {
                SCOPED_TRACE(std::string(name) + ", insert \"" + insert + "\"" +
                             (insideBlock ? ", closed at the cut" : ""));
                std::string edited = original;
                const size_t cut = original.rfind("<headerFooter>");
                edited.replace(cut, original.rfind("</worksheet>") - cut, insert);
                SpliceOutcome out = spliceEdit(compressed, original, insert, GetParam(), insideBlock);
                ASSERT_TRUE(out.spliced);
                EXPECT_TRUE(rawInflate(out.stream) == edited);
                EXPECT_EQ(out.size, edited.size());
                EXPECT_EQ(out.crc,
                          crc32(0, reinterpret_cast<const Bytef*>(edited.data()), static_cast<uInt>(edited.size())));
            }
        }
    }
}

// Closing a one-block stream works at every byte: before a literal, at the start of a match,
// inside a match (of every length up to the longest), right after the block's header and right
// before its end. A kept part whose bytes disagree with the stream is refused.
TEST(DeflateSplice, ClosesOneBlockStreamsAtEveryByte) {
    const std::string plain = sheetXml(12);
    const std::string text = plain.substr(plain.rfind("<pageMargins")) + plain.substr(0, 700) + plain;
    const std::string insert = "<headerFooter/>";
    const std::vector<std::pair<const char*, std::string>> streams = {
        {"zlib level 1", zlibDeflate(text, 1, Z_DEFAULT_STRATEGY, 0)},
        {"zlib level 9", zlibDeflate(text, 9, Z_DEFAULT_STRATEGY, 0)},
        {"zlib fixed codes", zlibDeflate(text, 6, Z_FIXED, 0)},
        {"libdeflate level 1", libdeflateDeflate(text, 1)},
        {"libdeflate level 12", libdeflateDeflate(text, 12)},
    };
    Splice whole;
    whole.tail = text;
    for (const auto& [name, compressed] : streams) {
        SCOPED_TRACE(name);
        for (uint64_t cut = 1; cut < text.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const uint64_t skip = std::min<uint64_t>(7, text.size() - cut);
            auto within = cutInsideBlock(whole, compressed, cut, skip, insert);
            ASSERT_TRUE(within);
            std::string kept = compressed.substr(0, within->keptBytes);
            if (within->finalFlagBit >= 0)
                kept[within->finalFlagBit / 8] &= static_cast<char>(~(1 << (within->finalFlagBit % 8)));
            std::string edited = text;
            edited.replace(cut, skip, insert);
            ASSERT_TRUE(rawInflate(kept + within->tail.compressed) == edited);
            ASSERT_EQ(within->tail.size, edited.size());
            ASSERT_EQ(within->tail.crc,
                      crc32(0, reinterpret_cast<const Bytef*>(edited.data()), static_cast<uInt>(edited.size())));
        }
        Splice disagreeing = whole;
        for (const uint64_t at : {uint64_t{0}, text.size() / 2, text.size() - 30}) {
            disagreeing.tail[at] ^= 0x20;
            EXPECT_FALSE(cutInsideBlock(disagreeing, compressed, text.size() - 20, 0, insert)) << "changed at " << at;
            disagreeing.tail[at] ^= 0x20;
        }
    }
}

// A small part is inflated in one call when the package records its size; a wrong record or
// damaged data go the streaming way and come out as they would there.
TEST_P(DeflateSpliceDecoders, SmallPartsInflateWhateverTheirRecordedSize) {
    const std::string original = sheetXml(200);
    const std::string compressed = zlibDeflate(original, 6, Z_DEFAULT_STRATEGY, 0);
    std::string damaged = compressed;
    damaged[0] |= 0x06;  // the first block's type becomes the reserved one
    struct Case {
        const char* what;
        const std::string* stream;
        uint64_t recorded;
        bool throws;
    };
    const std::vector<Case> cases = {
        {"size recorded", &compressed, original.size(), false},
        {"size unknown", &compressed, 0, false},
        {"recorded too small", &compressed, original.size() / 3, false},
        {"recorded too large", &compressed, original.size() + 999, false},
        {"damaged, size recorded", &damaged, original.size(), true},
        {"truncated, size recorded", nullptr, original.size(), true},
    };
    const std::string truncated = compressed.substr(0, compressed.size() / 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& stream = c.stream ? *c.stream : truncated;
        size_t offset = 0;
        std::string out;
        int boundariesAtStart = 0;
        auto run = [&] {
            return inflateByBlocks(
                [&](char* buf, size_t n) -> int64_t {
                    n = std::min<size_t>({n, stream.size() - offset, 500});
                    std::memcpy(buf, stream.data() + offset, n);
                    offset += n;
                    return static_cast<int64_t>(n);
                },
                [&](std::string_view bytes) { out.append(bytes); },
                [&](const BoundaryMark& mark) { boundariesAtStart += mark.outPos == 0; }, c.recorded, GetParam());
        };
        if (c.throws) {
            // zlib refuses a damaged stream; ISA-L may decline it instead, for zlib to read again.
            bool refused = false;
            try {
                refused = run().declined && GetParam() == Inflater::Isal;
            } catch (const std::runtime_error&) {
                refused = true;
            }
            EXPECT_TRUE(refused);
            continue;
        }
        const InflateResult r = run();
        EXPECT_TRUE(out == original);
        EXPECT_EQ(r.size, original.size());
        EXPECT_EQ(r.compressedSize, compressed.size());
        EXPECT_EQ(r.crc, crc32(0, reinterpret_cast<const Bytef*>(original.data()), static_cast<uInt>(original.size())));
        EXPECT_EQ(boundariesAtStart, 1);
    }
}

// ISA-L does not report boundaries; they are read from its state where a call stopped between
// two blocks. Each must be one zlib reports, with the same bits, output position and CRC-32. In
// streams of dynamic and long stored blocks, none may be missing near the recorded end, where
// edits lie, and without a recorded size they are still found throughout (short headers, of
// fixed-code blocks or of a flush's empty stored block, may be passed over). The output and
// the result are zlib's, whatever the reads.
TEST(DeflateSplice, IsalFindsZlibsBoundariesNearTheEnd) {
    if (!inflaterAvailable(Inflater::Isal)) GTEST_SKIP() << "this build has no ISA-L";
    const std::string original = sheetXml(60000);
    const std::vector<std::pair<const char*, std::string>> producers = {
        {"zlib level 1", zlibDeflate(original, 1, Z_DEFAULT_STRATEGY, 0)},
        {"zlib level 9", zlibDeflate(original, 9, Z_DEFAULT_STRATEGY, 0)},
        {"sync flushes", zlibDeflate(original, 6, Z_DEFAULT_STRATEGY, 7777)},
        {"all stored", zlibDeflate(original, 0, Z_DEFAULT_STRATEGY, 0)},
        {"a stored tail", zlibDeflateStoredTail(original)},
        {"zlib fixed codes", zlibDeflate(original, 6, Z_FIXED, 0)},
        {"libdeflate level 12", libdeflateDeflate(original, 12)},
    };
    struct Run {
        std::vector<BoundaryMark> marks;
        std::string out;
        InflateResult result;
    };
    auto inflateWith = [](Inflater inflater, const std::string& stream, uint64_t recorded, size_t readSize) {
        Run run;
        size_t offset = 0;
        run.result = inflateByBlocks(
            [&](char* buf, size_t n) -> int64_t {
                n = std::min({n, stream.size() - offset, readSize});
                std::memcpy(buf, stream.data() + offset, n);
                offset += n;
                return static_cast<int64_t>(n);
            },
            [&](std::string_view bytes) { run.out.append(bytes); },
            [&](const BoundaryMark& mark) { run.marks.push_back(mark); }, recorded, inflater);
        return run;
    };
    for (const auto& [name, compressed] : producers) {
        const bool shortHeaders = std::string_view(name) == "zlib fixed codes" ||
                                  std::string_view(name) == "sync flushes" || std::string_view(name) == "a stored tail";
        for (const uint64_t recorded : {uint64_t{original.size()}, uint64_t{0}}) {
            for (const size_t readSize : {size_t{1000}, size_t{1} << 16}) {
                SCOPED_TRACE(std::string(name) + (recorded ? ", size recorded" : ", size unknown") + ", reads of " +
                             std::to_string(readSize));
                const Run zlib = inflateWith(Inflater::Zlib, compressed, recorded, readSize);
                const Run isal = inflateWith(Inflater::Isal, compressed, recorded, readSize);
                ASSERT_TRUE(isal.out == original);
                EXPECT_EQ(isal.result.size, zlib.result.size);
                EXPECT_EQ(isal.result.crc, zlib.result.crc);
                EXPECT_EQ(isal.result.compressedSize, compressed.size());
                std::map<uint64_t, BoundaryMark> byOut;
                for (const BoundaryMark& m : zlib.marks) byOut[m.outPos] = m;  // the last of several at one place
                ASSERT_FALSE(isal.marks.empty());
                for (const BoundaryMark& m : isal.marks) {
                    SCOPED_TRACE("ISA-L's boundary at output " + std::to_string(m.outPos));
                    const auto found = byOut.find(m.outPos);
                    ASSERT_NE(found, byOut.end()) << "zlib has no boundary there";
                    // Empty stored blocks of a flush leave several boundaries at one output
                    // position: ISA-L's must be one of them.
                    bool same = false;
                    for (const BoundaryMark& z : zlib.marks)
                        same = same ||
                               (z.outPos == m.outPos && z.prefixBytes == m.prefixBytes &&
                                z.partialBits == m.partialBits && z.partialByte == m.partialByte && z.crc == m.crc);
                    EXPECT_TRUE(same) << "at byte " << m.prefixBytes << " bit " << m.partialBits;
                }
                std::set<uint64_t> isalAt;
                for (const BoundaryMark& m : isal.marks) isalAt.insert(m.outPos);
                if (recorded && !shortHeaders) {
                    for (const auto& [at, mark] : byOut) {
                        if (at + (64 << 10) >= original.size()) {
                            EXPECT_TRUE(isalAt.count(at))
                                << "the boundary at output " << at << " near the end is missed";
                        }
                    }
                }
                if (!recorded && !shortHeaders) {
                    // One about every megabyte: no gap much wider than that and a block.
                    uint64_t last = 0;
                    for (const uint64_t at : isalAt) {
                        EXPECT_LT(at - last, uint64_t{3} << 19) << "no boundary between " << last << " and " << at;
                        last = at;
                    }
                }
            }
        }
    }
}

// A large worksheet part whose compressed data is damaged is refused as damaged, naming the
// part, whichever way the damage shows: a block of the reserved type, which ISA-L declines and
// zlib, reading the part again, refuses with its reason; or bytes that decode to other output,
// which fails the CRC check.
TEST(DeflateSplice, EngineRefusesADamagedLargeSheet) {
    test::TempDir dir;
    const std::string path = dir.file("damaged.xlsx");
    test::makeWorkbook(path, {{.name = "Data", .header = "&LOld", .rows = 100000}});
    const std::string bytes = test::readFile(path);
    // The worksheet's stored bytes follow its local header: the signature, 26 bytes of fields
    // (the name's length and the extra field's at 26 and 28), the name, the extra field.
    const std::string name = "xl/worksheets/sheet1.xml";
    const size_t namePos = bytes.find(name);
    ASSERT_NE(namePos, std::string::npos);
    const size_t extra = static_cast<uint8_t>(bytes[namePos - 2]) | static_cast<uint8_t>(bytes[namePos - 1]) << 8;
    const size_t data = namePos + name.size() + extra;
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"the first block of the reserved type", [&](std::string& b) { b[data] |= 0x06; },
         "cannot be read (its compressed data is damaged)"},
        {"bytes overwritten midway",
         [&](std::string& b) { std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2), 64, '\x3c'); },
         "fails its CRC check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = bytes;
        c.damage(damaged);
        test::writeFile(path, damaged);
        try {
            auto wb = Workbook::open(path);
            wb->headerFooter(1, HfPart::LeftHeader);
            ADD_FAILURE() << "the damage went unnoticed";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged) << e.what();
            EXPECT_NE(std::string(e.what()).find("xl/worksheets/sheet1.xml " + std::string(c.reason)),
                      std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace qm::wb
