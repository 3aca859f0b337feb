#include "workbook/xls/xls_crypto.h"

#include <algorithm>
#include <cstring>

namespace qm::wb::biff8 {

namespace {

constexpr uint16_t kBof = 0x0809, kFilePass = 0x002F, kUsrExcl = 0x0194, kFileLock = 0x0195, kInterfaceHdr = 0x00E1,
                   kRrdInfo = 0x0196, kRrdHead = 0x0138, kBoundSheet = 0x0085, kEof = 0x000A;
constexpr uint64_t kMarkEvery = 64 << 10;

struct Head {
    uint16_t type = 0, length = 0;
};

// The record head at `at`; nothing where no whole head fits before the stream's end (a stream
// padded after its last record).
std::optional<Head> headAt(const StreamReader& s, uint64_t at) {
    if (at > s.size() || s.size() - at < 4) return std::nullopt;
    unsigned char h[4];
    s.read(at, reinterpret_cast<char*>(h), 4);
    return Head{static_cast<uint16_t>(h[0] | h[1] << 8), static_cast<uint16_t>(h[2] | h[3] << 8)};
}

// The records kept in the clear whole.
bool clearRecord(uint16_t type) {
    return type == kBof || type == kFilePass || type == kUsrExcl || type == kFileLock || type == kInterfaceHdr ||
           type == kRrdInfo || type == kRrdHead;
}

}  // namespace

std::optional<RecordPlace> findFilePass(const StreamReader& stream) {
    for (uint64_t at = 0;;) {
        const std::optional<Head> h = headAt(stream, at);
        if (!h || h->type == kEof) return std::nullopt;
        if (h->type == kFilePass) return RecordPlace{at, h->length};
        at += 4 + static_cast<uint64_t>(h->length);
    }
}

void RecordWalk::encryptedParts(uint64_t from, uint64_t to, const std::function<void(uint64_t, uint64_t)>& part) const {
    from = std::max(from, clearUpTo_);
    if (from >= to) return;
    // From the last record start at or before `from` that is known.
    uint64_t at = cursor_;
    if (at > from) at = *std::prev(std::upper_bound(marks_.begin(), marks_.end(), from));
    while (at < to) {
        cursor_ = at;
        if (at >= marks_.back() + kMarkEvery) marks_.push_back(at);
        const std::optional<Head> h = headAt(stream_, at);
        if (!h) return;  // what follows the last whole record is left as it is
        const uint64_t end = at + 4 + h->length;
        if (end > from && at >= clearUpTo_ && !clearRecord(h->type)) {
            // A sheet's entry keeps its position (the first 4 bytes of its data) in the clear.
            const uint64_t body = at + 4 + (h->type == kBoundSheet ? std::min<uint64_t>(4, h->length) : 0);
            const uint64_t a = std::max(body, from), b = std::min(end, to);
            if (a < b) part(a, b);
        }
        at = end;
    }
}

void DecryptedStream::read(uint64_t offset, char* out, size_t n) const {
    stored_.read(offset, out, n);
    walk_.encryptedParts(offset, offset + n, [&](uint64_t a, uint64_t b) {
        cipher_.apply(a, out + (a - offset), static_cast<size_t>(b - a));
    });
}

void EncryptedStream::read(uint64_t offset, char* out, size_t n) const {
    plain_.read(offset, out, n);
    // The new FILEPASS data, where the read covers it.
    const uint64_t passFrom = filePass_.at + 4, passTo = filePass_.end();
    const uint64_t a = std::max(offset, passFrom), b = std::min(offset + n, passTo);
    if (a < b) std::memcpy(out + (a - offset), cipher_.filePass().data() + (a - passFrom), static_cast<size_t>(b - a));
    walk_.encryptedParts(offset, offset + n, [&](uint64_t x, uint64_t y) {
        cipher_.apply(x, out + (x - offset), static_cast<size_t>(y - x));
    });
}

}  // namespace qm::wb::biff8
