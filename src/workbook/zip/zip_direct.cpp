/*
 * Reads the layout of a zip package held in memory and writes a new package from it directly.
 * readZipLayout walks the end record, then each central record and the local header it points to
 * (readLocal), refusing any layout a plain byte copy could get wrong; the extents it returns point
 * into the caller's bytes. DirectZipWriter then takes entries in the caller's order: copy appends
 * an entry and its record unchanged, while splice and replace build new headers from the source's
 * through writeNew. finish appends the gathered central records and a new end record. zipNameFault
 * stands apart: it reads a package piece by piece through a callback and reports names that a NUL
 * or a disagreeing local header leave ambiguous.
 */
#include "workbook/zip/zip_direct.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace qm::wb {

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
// Lengths of the fixed parts of a local header, a central record and the end record; the name,
// extra field and comment follow each of them.
constexpr uint64_t kLocalFixed = 30;
constexpr uint64_t kCentralFixed = 46;
constexpr uint64_t kEndFixed = 22;

// Flag bits: encrypted, strong encryption, masked central directory, and the data descriptor.
constexpr uint16_t kEncrypted = 1u << 0;
constexpr uint16_t kStrongEncryption = 1u << 6;
constexpr uint16_t kMaskedDirectory = 1u << 13;
constexpr uint16_t kDescriptor = 1u << 3;

// The only two compression methods readZipLayout accepts.
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// libzip's deflate level for an entry it compresses without being told one.
constexpr int kLibzipDefaultLevel = Z_BEST_COMPRESSION;

// Little-endian reads and writes, as zip fields are stored; string_view's operator[] does not
// check bounds, so each caller first shows the bytes are there.
uint16_t get16(std::string_view b, uint64_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t get32(std::string_view b, uint64_t at) {
    return static_cast<uint32_t>(get16(b, at)) | static_cast<uint32_t>(get16(b, at + 2)) << 16;
}
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xff);
    b[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& b, size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v & 0xffff));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
// Grows the string by the field's width, then fills the new bytes in place through put16/put32.
void append16(std::string& b, uint16_t v) {
    b.append(2, '\0');
    put16(b, b.size() - 2, v);
}
void append32(std::string& b, uint32_t v) {
    b.append(4, '\0');
    put32(b, b.size() - 4, v);
}

// Whether an extra field block is a whole number of (id, length, data) fields, none of which
// carries zip64 sizes or encryption: those would make the copied sizes or bytes mean
// something else.
bool plainExtraFields(std::string_view extra) {
    // Walks the block one field header at a time. Fewer than 4 bytes left, or a length that runs
    // past the block, fails; e.g. a 9-byte block holding one field of length 4 ends at 8 and
    // leaves 1 byte over, so it returns false.
    uint64_t at = 0;
    while (at < extra.size()) {
        if (extra.size() - at < 4) return false;
        const uint16_t id = get16(extra, at);
        const uint16_t length = get16(extra, at + 2);
        if (id == 0x0001 || id == 0x0017 || id == 0x9901) return false;  // zip64, strong encryption, AES
        if (extra.size() - at - 4 < length) return false;
        at += 4 + length;
    }
    return true;
}

// The central record of `e` and the local header it points to, checked against each other and
// against the package's bounds; fills in `e`'s extents. `limit` is where the entries' bytes
// must end (the central directory's start).
bool readLocal(std::string_view bytes, uint64_t limit, ZipRecord& e) {
    // Each subtraction from `limit` comes after a check that the subtracted amount is no larger,
    // so none of the unsigned differences below can wrap.
    if (e.local > limit || limit - e.local < kLocalFixed || get32(bytes, e.local) != kLocalSignature) return false;
    const uint16_t version = get16(bytes, e.local + 4);
    const uint16_t flags = get16(bytes, e.local + 6);
    const uint16_t method = get16(bytes, e.local + 8);
    const uint32_t time = get32(bytes, e.local + 10);  // and date
    const uint64_t nameLength = get16(bytes, e.local + 26);
    const uint64_t extraLength = get16(bytes, e.local + 28);
    // What libzip's consistency check compares, and the flags besides.
    if (version > get16(bytes, e.central + 6) || flags != e.flags || method != e.method ||
        time != get32(bytes, e.central + 12) || nameLength != e.name.size())
        return false;
    // Both lengths come from 16-bit fields, so their sum cannot overflow; the name and extra field
    // must end before `limit`.
    if (limit - e.local - kLocalFixed < nameLength + extraLength) return false;
    if (bytes.substr(e.local + kLocalFixed, nameLength) != e.name) return false;
    if (!plainExtraFields(bytes.substr(e.local + kLocalFixed + nameLength, extraLength))) return false;
    // The data starts after the local header's own extra field, which may differ in length from
    // the central record's; the central compressed size then has to fit before the central
    // directory.
    e.data = e.local + kLocalFixed + nameLength + extraLength;
    if (limit - e.data < e.compressedSize) return false;
    const uint32_t crc = get32(bytes, e.local + 14);
    const uint32_t compressedSize = get32(bytes, e.local + 18);
    const uint32_t size = get32(bytes, e.local + 22);
    const uint64_t after = e.data + e.compressedSize;
    // Without a descriptor, the local header must repeat the central CRC and sizes exactly, and
    // the entry ends where its stored bytes end.
    if (!(flags & kDescriptor)) {
        if (crc != e.crc || compressedSize != e.compressedSize || size != e.size) return false;
        e.end = after;
        return true;
    }
    // With a data descriptor the local header may leave the CRC and sizes zero.
    if ((crc != e.crc || compressedSize != e.compressedSize || size != e.size) &&
        (crc != 0 || compressedSize != 0 || size != 0))
        return false;
    // Whether 12 bytes at `at` (CRC, compressed size, size) fit before `limit` and match the
    // central record; `at - after` is 0 or 4, so the first test asks for 12 or 16 bytes past the
    // data.
    auto describes = [&](uint64_t at) {
        return limit - after >= at - after + 12 && get32(bytes, at) == e.crc &&
               get32(bytes, at + 4) == e.compressedSize && get32(bytes, at + 8) == e.size;
    };
    // The descriptor's signature is optional: a descriptor without one is 12 bytes.
    if (limit - after >= 16 && get32(bytes, after) == kDescriptorSignature && describes(after + 4))
        e.end = after + 16;
    else if (describes(after))
        e.end = after + 12;
    else
        return false;
    // e.end now covers the descriptor too, so copy() carries it along and the overlap check in
    // readZipLayout counts it.
    return true;
}

// crc32 takes a uInt length, so the data goes in pieces of at most 2^30 bytes, each piece
// continuing the running CRC.
uint32_t crcOf(std::string_view data) {
    uLong crc = crc32(0, nullptr, 0);
    while (!data.empty()) {
        const uInt n = static_cast<uInt>(std::min<size_t>(data.size(), 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), n);
        data.remove_prefix(n);
    }
    return static_cast<uint32_t>(crc);
}

// Raw deflate of `data` at `level`; nothing when zlib fails.
std::optional<std::string> deflated(std::string_view data, int level) {
    z_stream z{};
    // Negative window bits give a raw deflate stream with no zlib header or trailer, the form a
    // zip entry stores.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    // deflateBound sizes the buffer for the whole input, so one deflate call with Z_FINISH is
    // expected to end the stream; any other result is a failure once the unused space is trimmed.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

// A name as a sentence shows it: control bytes as \xNN.
std::string shownName(std::string_view name) {
    // Bytes 0x00 to 0x1F and 0x7F become two uppercase hex digits, e.g. byte 0x0A becomes \x0A;
    // every other byte, including those of multibyte characters, passes through.
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

uint64_t get64(std::string_view b, uint64_t at) {
    return static_cast<uint64_t>(get32(b, at)) | static_cast<uint64_t>(get32(b, at + 4)) << 32;
}

}  // namespace

std::optional<std::string> zipNameFault(const ZipReadAt& read, uint64_t size) {
    constexpr uint32_t kZip64EndSignature = 0x06064b50;
    constexpr uint64_t kMaxDirectory = 64u << 20;
    // A failed read or missing structure returns nothing: only name faults are reported.
    if (size < kEndFixed) return std::nullopt;
    // The end record is 22 bytes plus a comment of up to 0xffff bytes, and a 20-byte zip64 locator
    // may sit just before it; the tail read covers all of that.
    const uint64_t tailSize = std::min<uint64_t>(size, kEndFixed + 0xffff + 20);
    std::string tail(static_cast<size_t>(tailSize), '\0');
    if (!read(size - tailSize, tail.data(), tail.size())) return std::nullopt;
    std::optional<uint64_t> end;  // in `tail`
    // Scans backwards from the last place a whole end record fits and takes the first signature
    // found; readZipLayout, unlike this, also requires the comment to reach the file's end.
    for (uint64_t at = tailSize - kEndFixed + 1; at-- > 0;) {
        if (get32(tail, at) == kEndSignature) {
            end = at;
            break;
        }
    }
    if (!end) return std::nullopt;
    uint64_t count = get16(tail, *end + 10);
    uint64_t directorySize = get32(tail, *end + 12);
    uint64_t directoryStart = get32(tail, *end + 16);
    // A zip64 locator right before the end record points at the zip64 end record, whose 64-bit
    // count, size and start replace the narrower ones.
    if (*end >= 20 && get32(tail, *end - 20) == kZip64LocatorSignature) {
        const uint64_t at = get64(tail, *end - 20 + 8);
        std::string record(56, '\0');
        if (at > size || size - at < record.size() || !read(at, record.data(), record.size()) ||
            get32(record, 0) != kZip64EndSignature)
            return std::nullopt;
        count = get64(record, 32);
        directorySize = get64(record, 40);
        directoryStart = get64(record, 48);
    }
    // The directory must lie inside the file and stay under 64 MiB, which bounds the allocation
    // below.
    if (directoryStart > size || directorySize > size - directoryStart || directorySize > kMaxDirectory)
        return std::nullopt;
    std::string directory(static_cast<size_t>(directorySize), '\0');
    if (!read(directoryStart, directory.data(), directory.size())) return std::nullopt;

    std::string local;
    uint64_t at = 0;
    // Stops at the first record that lacks its signature or runs past the directory; the records
    // before it have already been checked.
    for (uint64_t k = 0; k < count && directory.size() - at >= kCentralFixed; ++k) {
        if (get32(directory, at) != kCentralSignature) break;
        const uint64_t nameLength = get16(directory, at + 28);
        const uint64_t extraLength = get16(directory, at + 30);
        const uint64_t commentLength = get16(directory, at + 32);
        if (directory.size() - at - kCentralFixed < nameLength + extraLength + commentLength) break;
        const std::string_view name = std::string_view(directory).substr(at + kCentralFixed, nameLength);
        if (name.find('\0') != std::string_view::npos)
            return "its entry \"" + shownName(name) + "\" has a NUL character in its name";
        // An offset of 0xffffffff means the real one is in the zip64 extra field.
        uint64_t offset = get32(directory, at + 42);
        if (offset == UINT32_MAX) {
            // The zip64 extra field holds the offset after whichever sizes are also too large.
            const std::string_view extra =
                std::string_view(directory).substr(at + kCentralFixed + nameLength, extraLength);
            // In that field each size comes first only when its 32-bit field is 0xffffffff,
            // uncompressed (at+24) before compressed (at+20); with both too large, the offset
            // starts 16 bytes into the data.
            uint64_t skip =
                (get32(directory, at + 24) == UINT32_MAX ? 8 : 0) + (get32(directory, at + 20) == UINT32_MAX ? 8 : 0);
            for (uint64_t e = 0; e + 4 <= extra.size();) {
                const uint16_t id = get16(extra, e), length = get16(extra, e + 2);
                // A zip64 field is used only when it is long enough to hold the offset past the
                // skipped sizes; a later such field overrides an earlier one.
                if (id == 0x0001 && skip + 8 <= length && extra.size() - e - 4 >= length)
                    offset = get64(extra, e + 4 + skip);
                e += 4 + length;
            }
        }
        // Advances before the local header is read, so each `continue` below moves on to the next
        // record.
        at += kCentralFixed + nameLength + extraLength + commentLength;
        // A local header out of bounds, unreadable or without its signature is skipped: that
        // damage is the zip reader's to report.
        if (offset > size || size - offset < kLocalFixed) continue;
        local.resize(static_cast<size_t>(kLocalFixed));
        if (!read(offset, local.data(), local.size()) || get32(local, 0) != kLocalSignature) continue;
        const uint64_t localLength = get16(local, 26);
        if (size - offset - kLocalFixed < localLength) continue;
        local.resize(static_cast<size_t>(kLocalFixed + localLength));
        if (!read(offset + kLocalFixed, local.data() + kLocalFixed, static_cast<size_t>(localLength))) continue;
        const std::string_view localName = std::string_view(local).substr(kLocalFixed);
        if (localName != name)
            return "its entry \"" + shownName(name) + "\" is named \"" + shownName(localName) +
                   "\" in its local header";
    }
    return std::nullopt;
}

std::optional<ZipLayout> readZipLayout(std::string_view bytes) {
    // A package of 0xffffffff bytes or more could not be copied without zip64, so it is refused
    // before any scan.
    if (bytes.size() < kEndFixed || bytes.size() > UINT32_MAX) return std::nullopt;
    // The end record is the last one whose comment runs exactly to the end of the file.
    std::optional<uint64_t> end;
    // The end record can start at most 0xffff bytes (the longest comment) before the last place it
    // fits; `lowest` keeps the scan within that range and off negative offsets.
    const uint64_t lowest = bytes.size() - kEndFixed > 0xffff ? bytes.size() - kEndFixed - 0xffff : 0;
    // A signature found inside a comment is passed over unless its comment length makes the record
    // end exactly at the file's end; e.g. in a 1000-byte file, a record at 970 needs a comment
    // length of 8.
    for (uint64_t at = bytes.size() - kEndFixed + 1; at-- > lowest;) {
        if (get32(bytes, at) == kEndSignature && at + kEndFixed + get16(bytes, at + 20) == bytes.size()) {
            end = at;
            break;
        }
    }
    if (!end) return std::nullopt;
    const uint64_t e = *end;
    const uint16_t disk = get16(bytes, e + 4);
    const uint16_t centralDisk = get16(bytes, e + 6);
    const uint16_t onDisk = get16(bytes, e + 8);
    const uint16_t count = get16(bytes, e + 10);
    const uint32_t centralSize = get32(bytes, e + 12);
    const uint32_t centralStart = get32(bytes, e + 16);
    // One disk, no zip64 values or records, and the central directory right before the end.
    if (disk != 0 || centralDisk != 0 || onDisk != count || count == 0xffff || centralSize == UINT32_MAX ||
        centralStart == UINT32_MAX)
        return std::nullopt;
    // A zip64 locator before the end record means the 16- and 32-bit values may not be the real
    // ones, so the package is refused.
    if (e >= 20 && get32(bytes, e - 20) == kZip64LocatorSignature) return std::nullopt;
    // No gap may lie between the directory and the end record.
    if (static_cast<uint64_t>(centralStart) + centralSize != e) return std::nullopt;

    ZipLayout layout;
    layout.centralStart = centralStart;
    layout.comment = bytes.substr(e + kEndFixed);
    layout.entries.reserve(count);
    uint64_t at = centralStart;
    for (uint16_t k = 0; k < count; ++k) {
        // Each record must start with its signature and fit before the end record; the records are
        // taken in directory order, the order libzip numbers entries in.
        if (e - at < kCentralFixed || get32(bytes, at) != kCentralSignature) return std::nullopt;
        ZipRecord r;
        r.central = at;
        r.flags = get16(bytes, at + 8);
        r.method = get16(bytes, at + 10);
        r.crc = get32(bytes, at + 16);
        const uint32_t compressedSize = get32(bytes, at + 20);
        const uint32_t size = get32(bytes, at + 24);
        const uint64_t nameLength = get16(bytes, at + 28);
        const uint64_t extraLength = get16(bytes, at + 30);
        const uint64_t commentLength = get16(bytes, at + 32);
        const uint16_t startDisk = get16(bytes, at + 34);
        const uint32_t local = get32(bytes, at + 42);
        if (r.flags & (kEncrypted | kStrongEncryption | kMaskedDirectory)) return std::nullopt;
        if (r.method != kStored && r.method != kDeflated) return std::nullopt;
        // 0xffffffff marks a size or offset held in a zip64 field, which this writer does not
        // rewrite.
        if (compressedSize == UINT32_MAX || size == UINT32_MAX || local == UINT32_MAX || startDisk != 0)
            return std::nullopt;
        // A stored entry's data is its content, so both sizes must agree.
        if (r.method == kStored && compressedSize != size) return std::nullopt;
        r.compressedSize = compressedSize;
        r.size = size;
        r.local = local;
        r.centralSize = kCentralFixed + nameLength + extraLength + commentLength;
        // Checked before the name is taken, so the substr calls below stay within the directory.
        if (e - at < r.centralSize) return std::nullopt;
        r.name = bytes.substr(at + kCentralFixed, nameLength);
        // A name with a NUL in it reads differently through libzip's C strings.
        if (r.name.find('\0') != std::string_view::npos) return std::nullopt;
        if (!plainExtraFields(bytes.substr(at + kCentralFixed + nameLength, extraLength))) return std::nullopt;
        // readLocal bounds each entry's bytes by the directory's start, so no entry's data can
        // reach into the directory.
        if (!readLocal(bytes, centralStart, r)) return std::nullopt;
        layout.entries.push_back(r);
        at += r.centralSize;
    }
    // The records must fill the directory exactly; leftover bytes mean the count and the directory
    // size disagree.
    if (at != e) return std::nullopt;

    // No two entries share bytes.
    std::vector<const ZipRecord*> byOffset;
    byOffset.reserve(layout.entries.size());
    for (const auto& r : layout.entries) byOffset.push_back(&r);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const ZipRecord* a, const ZipRecord* b) { return a->local < b->local; });
    // With the pointers sorted by local-header offset, one pass suffices: an entry that starts
    // before the previous one's end, descriptor included, shares bytes with it.
    for (size_t k = 1; k < byOffset.size(); ++k)
        if (byOffset[k]->local < byOffset[k - 1]->end) return std::nullopt;
    return layout;
}

DirectZipWriter::DirectZipWriter(std::string_view source, const ZipLayout& layout) : source_(source), layout_(layout) {
    // The output is about as large as the source: one allocation for the usual save.
    out_.reserve(source.size() + 4096);
}

bool DirectZipWriter::copy(size_t i) {
    // The new offset must fit the 32-bit field, so output at or past 0xffffffff refuses the entry
    // before anything is appended.
    if (i >= layout_.entries.size() || out_.size() >= UINT32_MAX) return false;
    const ZipRecord& r = layout_.entries[i];
    const uint32_t offset = static_cast<uint32_t>(out_.size());
    // Local header, data and descriptor are copied unchanged; only the record's local-header
    // offset at byte 42 is rewritten, since the entry may land elsewhere than in the source.
    out_.append(source_.data() + r.local, r.end - r.local);
    const size_t record = central_.size();
    central_.append(source_.data() + r.central, r.centralSize);
    put32(central_, record + 42, offset);
    // Kept for finish(), which refuses the package when a name was written twice.
    names_.push_back(r.name);
    ++count_;
    return true;
}

bool DirectZipWriter::splice(size_t i, uint64_t prefix, int64_t clearBit, std::string_view tail, uint64_t size,
                             uint32_t crc) {
    if (i >= layout_.entries.size()) return false;
    const ZipRecord& r = layout_.entries[i];
    // Only a deflated entry has compressed bytes to splice onto, and the cleared bit must fall
    // inside the prefix: with prefix 10, bit 79 (byte 9) is allowed and bit 80 (byte 10) is not.
    if (r.method != kDeflated || prefix > r.compressedSize ||
        (clearBit >= 0 && static_cast<uint64_t>(clearBit) / 8 >= prefix))
        return false;
    return writeNew(i, source_.substr(r.data, prefix), clearBit, tail, size, crc);
}

bool DirectZipWriter::replace(size_t i, std::string_view bytes) {
    if (i >= layout_.entries.size()) return false;
    const ZipRecord& r = layout_.entries[i];
    // The CRC is always of the uncompressed content; a stored entry keeps its method, with `bytes`
    // as its data.
    const uint32_t crc = crcOf(bytes);
    if (r.method == kStored) return writeNew(i, bytes, -1, {}, bytes.size(), crc);
    // Deflated at libzip's default level; a zlib failure returns false.
    const std::optional<std::string> compressed = deflated(bytes, kLibzipDefaultLevel);
    if (!compressed) return false;
    return writeNew(i, *compressed, -1, {}, bytes.size(), crc);
}

bool DirectZipWriter::writeNew(size_t i, std::string_view head, int64_t clearBit, std::string_view rest, uint64_t size,
                               uint32_t crc) {
    const ZipRecord& r = layout_.entries[i];
    const uint64_t compressedSize = head.size() + rest.size();
    // Each value must fit a 32-bit field without reaching 0xffffffff, which would read as a zip64
    // marker.
    if (compressedSize >= UINT32_MAX || size >= UINT32_MAX || out_.size() >= UINT32_MAX) return false;
    const uint32_t offset = static_cast<uint32_t>(out_.size());
    // The descriptor bit is cleared because the new CRC and sizes go straight into the local
    // header and no descriptor follows the data.
    const uint16_t flags = static_cast<uint16_t>(r.flags & ~kDescriptor);

    // The local header: the source's, with the new flags, CRC and sizes.
    const size_t local = out_.size();
    // Copies the source local header with its name and extra field, then patches flags (6), CRC
    // (14), compressed size (18) and size (22); the method, time and name stay the source's.
    out_.append(source_.data() + r.local, r.data - r.local);
    put16(out_, local + 6, flags);
    put32(out_, local + 14, crc);
    put32(out_, local + 18, static_cast<uint32_t>(compressedSize));
    put32(out_, local + 22, static_cast<uint32_t>(size));
    const size_t data = out_.size();
    out_.append(head);
    if (clearBit >= 0) {
        // Bit k lies in byte k/8 of the head as written here, at position k%8; e.g. bit 19 clears
        // mask 0x08 in byte 2.
        char& byte = out_[data + static_cast<size_t>(clearBit / 8)];
        byte = static_cast<char>(byte & ~(1 << (clearBit % 8)));
    }
    out_.append(rest);

    // The central record likewise, pointing at the new local header.
    const size_t record = central_.size();
    central_.append(source_.data() + r.central, r.centralSize);
    // The central record gets the same flags, CRC and sizes at its own offsets, plus the new local
    // header's offset, so the two records agree as readLocal requires.
    put16(central_, record + 8, flags);
    put32(central_, record + 16, crc);
    put32(central_, record + 20, static_cast<uint32_t>(compressedSize));
    put32(central_, record + 24, static_cast<uint32_t>(size));
    put32(central_, record + 42, offset);
    names_.push_back(r.name);
    ++count_;
    return true;
}

std::optional<std::string> DirectZipWriter::finish() {
    // libzip refuses to write one name twice; so does this writer, and libzip then says why.
    std::vector<std::string_view> names = names_;
    // Sorting a copy keeps names_ in write order; equal neighbours after the sort mean a
    // duplicate.
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) return std::nullopt;
    const uint64_t centralStart = out_.size();
    // A count of 0xffff, or a directory start, size or end at 0xffffffff, would need zip64, so
    // nothing is returned.
    if (count_ >= 0xffff || centralStart >= UINT32_MAX || central_.size() >= UINT32_MAX ||
        centralStart + central_.size() >= UINT32_MAX)
        return std::nullopt;
    out_.append(central_);
    append32(out_, kEndSignature);
    append16(out_, 0);  // this disk
    append16(out_, 0);  // the central directory's disk
    // The count appears twice, entries on this disk and in all, which are equal when there is one
    // disk.
    append16(out_, static_cast<uint16_t>(count_));
    append16(out_, static_cast<uint16_t>(count_));
    append32(out_, static_cast<uint32_t>(central_.size()));
    append32(out_, static_cast<uint32_t>(centralStart));
    // The comment's length fits 16 bits because the source's end record held it in 16 bits.
    append16(out_, static_cast<uint16_t>(layout_.comment.size()));
    out_.append(layout_.comment);
    // out_ is moved out, so the writer no longer holds the package after this call.
    return std::move(out_);
}

}  // namespace qm::wb
