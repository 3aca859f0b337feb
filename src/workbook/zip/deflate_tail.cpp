/*
 * Writes the new compressed end of an edited part in one of two ways. compressTail deflates
 * everything from the recorded boundary again, continuing the old bit stream with the boundary's
 * partial byte and 32 KB window, and combines its CRC with the CRC of the untouched prefix.
 * cutInsideBlock keeps the old stream up to a code inside a block that findBlockCut locates,
 * closes that block with its end-of-block code, and follows it with new blocks. Both build the new
 * output from three views: the kept output before the cut, the insert, and the output after the
 * skipped bytes.
 */
#include "workbook/zip/deflate_tail.h"

#include <zlib.h>

#include <stdexcept>

#include "workbook/zip/deflate_codec.h"

namespace qm::wb {

namespace {
// Edited parts up to this size that are compressed anew from their start are deflated in one
// call: libdeflate does that faster than zlib's streams.
constexpr uint64_t kWholeDeflateLimit = 4 << 20;
// The new tail after a block closed at the edit is stored, not compressed, up to this size.
constexpr uint64_t kStoredTailLimit = 1024;
}  // namespace

SplicedTail compressTail(const Splice& splice, uint64_t cut, uint64_t skip, std::string_view insert, int level) {
    const BlockBoundary& b = splice.boundary;
    // The cut and the skip after it must lie inside the tail kept after the boundary; cut - outPos
    // is only computed once cut >= outPos is known, so it cannot wrap.
    if (cut < b.outPos || cut - b.outPos + skip > splice.tail.size())
        throw std::logic_error("the edit lies outside the kept tail");
    const std::string_view tail(splice.tail);
    const size_t keep = static_cast<size_t>(cut - b.outPos);
    const std::string_view pieces[3] = {tail.substr(0, keep), insert, tail.substr(keep + static_cast<size_t>(skip))};

    SplicedTail out;
    const uint64_t total = pieces[0].size() + pieces[1].size() + pieces[2].size();
    // At a boundary at the stream's start nothing old is kept, so a small part is compressed whole
    // and its CRC is computed from zero; these bytes replace the entire stream.
    if (b.outPos == 0 && total <= kWholeDeflateLimit) {
        std::string whole;
        whole.reserve(static_cast<size_t>(total));
        for (const std::string_view piece : pieces) whole.append(piece);
        libdeflate_compressor* c = threadCompressor(level);
        out.compressed.resize(libdeflate_deflate_compress_bound(c, whole.size()));
        const size_t n =
            libdeflate_deflate_compress(c, whole.data(), whole.size(), out.compressed.data(), out.compressed.size());
        if (n == 0) throw std::runtime_error("the compressor failed");
        out.compressed.resize(n);
        out.size = total;
        out.crc = libdeflate_crc32(0, whole.data(), whole.size());
        return out;
    }

    // Only the low partialBits bits of the partial byte belong before the boundary, so the rest
    // are masked off: with 3 bits, partialByte & 7 is kept.
    DeflatedPieces tailOut = deflatePieces(pieces, b.window, b.partialBits,
                                           b.partialBits ? b.partialByte & ((1 << b.partialBits) - 1) : 0, level);
    out.compressed = std::move(tailOut.compressed);
    // Size and CRC describe the whole part: the outPos prefix bytes with CRC b.crc, combined with
    // the new tail.
    out.size = b.outPos + tailOut.size;
    out.crc = static_cast<uint32_t>(crc32_combine(b.crc, tailOut.crc, static_cast<z_off_t>(tailOut.size)));
    return out;
}

BlockCut cutInsideBlock(const Splice& splice, const BlockCutPoint& point, uint64_t skip, std::string_view insert,
                        int level) {
    const BlockBoundary& b = splice.boundary;
    if (point.cut < point.kept || point.kept < b.outPos || point.cut - b.outPos + skip > splice.tail.size())
        throw std::logic_error("the edit lies outside the kept tail");
    const uint64_t codeBit = point.codeBit;
    const uint64_t blockStart = point.blockStart;

    // The kept bits, then the block's end-of-block code, then the new blocks.
    BlockCut result;
    // Whole bytes before the code are kept, and the code's first codeBit % 8 bits come from
    // codeByte. For codeBit 13, one more byte is kept and bits holds the low 5 bits of codeByte.
    result.keptBytes = b.prefixBytes + codeBit / 8;
    uint32_t bits = point.codeByte & ((1u << (codeBit % 8)) - 1);
    int count = static_cast<int>(codeBit % 8);
    // The BFINAL flag is the block's first header bit, at blockStart. If it lies in a kept byte,
    // the caller gets its absolute bit position to clear. Otherwise it is still in bits and is
    // cleared here.
    if (point.finalBlock) {
        // The cut block was the last one; now blocks follow it.
        if (blockStart / 8 < codeBit / 8)
            result.finalFlagBit = static_cast<int64_t>(b.prefixBytes * 8 + blockStart);
        else
            bits &= ~(1u << (blockStart % 8));
    }
    // Huffman codes go into the stream most significant bit first, each bit at the next free
    // position.
    for (int i = point.endCodeLength - 1; i >= 0; --i) bits |= ((point.endCode >> i) & 1u) << count++;
    std::string bridge;
    // Full bytes go out now, and fewer than eight bits stay in bits for the next block's header.
    while (count >= 8) {
        bridge.push_back(static_cast<char>(bits & 0xff));
        bits >>= 8;
        count -= 8;
    }

    const std::string_view tail(splice.tail);
    const size_t from = static_cast<size_t>(point.kept - b.outPos);
    const size_t wanted = static_cast<size_t>(point.cut - b.outPos);
    const std::string_view pieces[3] = {tail.substr(from, wanted - from), insert,
                                        tail.substr(wanted + static_cast<size_t>(skip))};
    DeflatedPieces tailOut;
    const uint64_t total = pieces[0].size() + pieces[1].size() + pieces[2].size();
    if (total <= kStoredTailLimit) {
        // A short tail goes into one stored block: compressing it would save a few hundred
        // bytes and cost more than the rest of the save.
        bits |= 1u << count;  // last block, stored
        count += 3;
        tailOut.compressed.reserve(static_cast<size_t>(total) + 6);
        tailOut.compressed.push_back(static_cast<char>(bits & 0xff));
        // The three header bits (BFINAL set, type 00) bring count to at most 10. A stored block's
        // lengths start at a byte boundary, so the remaining bits of the last byte are zero
        // padding.
        if (count > 8) tailOut.compressed.push_back(static_cast<char>((bits >> 8) & 0xff));
        const auto len = static_cast<uint16_t>(total);
        // LEN and its ones' complement NLEN go out little-endian; a total of at most 1024 fits in
        // 16 bits.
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
    // The CRC is extended over the old output from the boundary up to point.kept, then combined
    // with the new blocks' CRC.
    const uint32_t keptCrc = libdeflate_crc32(b.crc, tail.data(), from);
    result.tail.size = point.kept + tailOut.size;
    result.tail.crc = static_cast<uint32_t>(crc32_combine(keptCrc, tailOut.crc, static_cast<z_off_t>(tailOut.size)));
    return result;
}

std::optional<BlockCut> cutInsideBlock(const Splice& splice, std::string_view stream, uint64_t cut, uint64_t skip,
                                       std::string_view insert, int level) {
    // If the edit falls outside the tail, or findBlockCut cannot place the cut, this returns no
    // cut instead of throwing.
    if (cut < splice.boundary.outPos || cut - splice.boundary.outPos + skip > splice.tail.size()) return std::nullopt;
    const std::optional<BlockCutPoint> point = findBlockCut(splice, stream, cut);
    if (!point) return std::nullopt;
    return cutInsideBlock(splice, *point, skip, insert, level);
}

}  // namespace qm::wb
