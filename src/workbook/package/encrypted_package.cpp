/*
 * Exposes a password-protected package as plain bytes and writes a new one back. open() finds the
 * compound file's EncryptionInfo and EncryptedPackage streams, reads the cipher from the first and
 * unlocks it, and the package then wraps the second in DecryptedBytes, which decrypts a window of
 * segments per read. A save goes through startSave(), a Sink that libzip writes into via
 * callback(), then finishSave(). The Sink keeps plain segments in a small cache and stores them
 * encrypted in a scratch file. The stream layout both sides use is an 8-byte little-endian plain
 * size followed by encrypted segments padded to 16-byte blocks.
 */
#include "workbook/package/encrypted_package.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "workbook/files/source_file.h"

namespace qm::wb {

namespace {

using crypto::kSegment;

// Segments decrypted at once while the package is read, and plain segments a save keeps.
constexpr uint64_t kReadSegments = 64;
// Sink's cache holds this many slots; a segment needed beyond them evicts the least recently used
// one.
constexpr size_t kCachedSegments = 32;

// Rounds up to whole 16-byte blocks: 0 stays 0, 16 stays 16, 17 becomes 32.
uint64_t roundedToBlock(uint64_t n) { return (n + 15) / 16 * 16; }

Error damagedPackage(const std::string& file, const std::string& fault) {
    return Error(ErrorKind::Damaged, quoted(file) + " is damaged: " + fault + ".");
}

// The package decrypted as it is read: a window of segments decrypted at once, for libzip's
// reads of a few kilobytes each, mostly forwards.
class DecryptedBytes final : public PackageBytes {
public:
    // Reads the stated size from the stream's first 8 bytes, least significant first. The loop
    // starts at head[7], so it ends up in the top byte. The stream must hold at least that many
    // bytes rounded to blocks after the header. The `stored_ < 8` test comes first so that
    // `stored_ - 8` cannot wrap.
    DecryptedBytes(const cfb::CompoundFile& file, uint32_t id, const crypto::PackageCipher& cipher)
        : file_(file), id_(id), cipher_(cipher), stored_(file.streamSize(id)) {
        if (stored_ < 8) throw damagedPackage(file.path(), "its encrypted package is cut short before its size");
        char head[8];
        file.readStreamAt(id, 0, head, 8);
        for (int i = 7; i >= 0; --i) size_ = size_ << 8 | static_cast<unsigned char>(head[i]);
        if (roundedToBlock(size_) > stored_ - 8)
            throw damagedPackage(file.path(), "its encrypted package is shorter than the size it states");
    }
    // The window holds decrypted bytes, so it is wiped before it is freed.
    ~DecryptedBytes() override { crypto::wipe(window_); }

    uint64_t size() const override { return size_; }

    void read(uint64_t offset, char* out, size_t n) const override {
        // Tested as `n > size_ - offset` rather than `offset + n > size_`, so a huge n cannot wrap
        // the sum.
        if (offset > size_ || n > size_ - offset)
            throw damagedPackage(file_.path(), "a read of its encrypted package runs past its end");
        // The window and its start are shared, mutable state; the lock keeps concurrent reads from
        // refilling it under each other.
        std::lock_guard lock(mutex_);
        while (n != 0) {
            // The window covers plain bytes [windowFirst_*kSegment, windowFirst_*kSegment +
            // window_.size()); any offset outside that refills it from the offset's segment.
            const uint64_t first = offset / kSegment;
            if (window_.empty() || first < windowFirst_ || offset >= windowFirst_ * kSegment + window_.size())
                fill(first);
            const uint64_t in = offset - windowFirst_ * kSegment;
            const size_t take = static_cast<size_t>(std::min<uint64_t>(n, window_.size() - in));
            std::memcpy(out, window_.data() + in, take);
            out += take, offset += take, n -= take;
        }
    }

private:
    // Decrypts up to kReadSegments segments from `first`, stopping at the package's size. The
    // padded length is read because the ciphertext is whole blocks. For example, if 10 plain bytes
    // remain, 16 are read and decrypted, and the window is cut back to 10 afterwards. Each segment
    // is decrypted under its own absolute index, and only the last may be shorter than kSegment.
    void fill(uint64_t first) const {
        const uint64_t from = first * kSegment;
        const uint64_t to = std::min(size_, from + kReadSegments * kSegment);
        const uint64_t stored = roundedToBlock(to - from);
        window_.resize(static_cast<size_t>(stored));
        windowFirst_ = first;
        file_.readStreamAt(id_, 8 + from, window_.data(), window_.size());
        for (uint64_t at = 0; at < stored; at += kSegment) {
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(kSegment, stored - at));
            try {
                cipher_.decrypt(first + at / kSegment, window_.data() + at, piece);
            } catch (const PartFault& e) {
                throw damagedPackage(file_.path(),
                                     std::string("its encrypted package cannot be decrypted (") + e.what() + ")");
            }
        }
        window_.resize(static_cast<size_t>(to - from));
    }

    const cfb::CompoundFile& file_;
    uint32_t id_;
    const crypto::PackageCipher& cipher_;
    uint64_t stored_ = 0, size_ = 0;
    mutable std::mutex mutex_;
    mutable std::string window_;
    mutable uint64_t windowFirst_ = 0;
};

}  // namespace

EncryptedPackage::EncryptedPackage(cfb::CompoundFile file, std::unique_ptr<crypto::PackageCipher> cipher,
                                   uint32_t packageId)
    : file_(std::move(file)), cipher_(std::move(cipher)) {
    // DecryptedBytes keeps references to this object's file_ and *cipher_, not copies.
    bytes_ = std::make_shared<DecryptedBytes>(file_, packageId, *cipher_);
}

std::shared_ptr<EncryptedPackage> EncryptedPackage::open(cfb::CompoundFile file, const Passwords* passwords) {
    const std::string name = quoted(file.path());
    const auto streamNamed = [&file](const char* n) -> std::optional<uint32_t> {
        // Only a stream entry counts; a storage with the same name is treated as absent.
        const auto id = file.find({n});
        if (id && file.entries()[*id].type == cfb::EntryType::Stream) return id;
        return std::nullopt;
    };
    const std::optional<uint32_t> info = streamNamed("EncryptionInfo");
    const std::optional<uint32_t> package = streamNamed("EncryptedPackage");
    if (!info) throw damagedPackage(file.path(), "it has an encrypted package but no encryption header");
    if (!package) throw damagedPackage(file.path(), "it has an encryption header but no encrypted package");
    // The encryption header is read whole into memory, so anything over 1 MiB is refused first.
    constexpr uint64_t kLargestHeader = 1 << 20;
    if (file.streamSize(*info) > kLargestHeader)
        throw damagedPackage(file.path(), "its encryption header is implausibly large");
    std::unique_ptr<crypto::PackageCipher> cipher;
    try {
        cipher = crypto::PackageCipher::read(file.readStream(*info));
        // Each password costs the scheme's whole key derivation (100,000 hashes for Excel's).
        crypto::unlockWith(name, passwords, [&](const std::string& password) { return cipher->unlock(password); });
    } catch (const PartFault& e) {
        // A scheme the cipher cannot handle gets advice to remove the password. Every other fault
        // while reading or unlocking is reported as damage.
        if (e.kind() == ErrorKind::UnsupportedFormat)
            throw Error(ErrorKind::UnsupportedFormat, name + " is password-protected, but " + e.what() +
                                                          ". Remove the password in Excel, save it, "
                                                          "and try again.");
        throw damagedPackage(file.path(), e.what());
    }
    return std::make_shared<EncryptedPackage>(std::move(file), std::move(cipher), *package);
}

std::unique_ptr<EncryptedPackage::Sink> EncryptedPackage::startSave(const std::string& target) const {
    try {
        // The save encrypts with a cipher renewed from the one that opened the package, not with
        // that cipher itself.
        return std::make_unique<Sink>(cipher_->renewed(), target);
    } catch (const PartFault& e) {
        throw Error(ErrorKind::WriteFailed, "Could not save " + quoted(target) + ": " + e.what() + ".");
    }
}

// The sink must be finished first: the stored size and the HMAC over the stored stream both come
// from finish(), and the new encryption header is built from that HMAC. The compound file then
// copies the stored bytes from the scratch file on demand.
void EncryptedPackage::finishSave(Sink& sink, const std::string& target, cfb::WriteOptions options) const {
    uint64_t stored = 0;
    std::string info;
    try {
        stored = sink.finish();
        info = sink.cipher().encryptionInfo(sink.hmac());
    } catch (const PartFault& e) {
        throw Error(ErrorKind::WriteFailed, "Could not save " + quoted(target) + ": " + e.what() + ".");
    }
    options.alsoReplaced = {{{"EncryptionInfo"}, std::move(info)}};
    file_.writeWithStreamReplaced(
        target, {"EncryptedPackage"},
        cfb::NewStream{stored, [&sink](uint64_t at, char* out, size_t n) { sink.readStored(at, out, n); }}, options);
}

// ---- the sink -------------------------------------------------------------------------------

struct EncryptedPackage::Sink::Segment {
    // UINT64_MAX marks an empty slot. Empty slots have `used` 0, so segment() fills them before
    // evicting a live one.
    uint64_t index = UINT64_MAX;
    uint64_t used = 0;  // when it was last used, for choosing which to store
    bool dirty = false;
    std::string plain;
};

EncryptedPackage::Sink::Sink(std::unique_ptr<crypto::PackageCipher> cipher, const std::string& target)
    : cipher_(std::move(cipher)), target_(target), cache_(kCachedSegments) {
    // The scratch file is made from the target's path. A failure there throws WriteFailed before
    // any write.
    zip_error_init(&error_);
    if (Status made = scratch_.create(target); !made) failed(made.fault().what);
}

void EncryptedPackage::Sink::failed(const std::string& why) const {
    throw Error(ErrorKind::WriteFailed, "Could not save " + quoted(target_) + ": " + why + ".");
}

EncryptedPackage::Sink::~Sink() {
    for (Segment& s : cache_) crypto::wipe(s.plain);
    zip_error_fini(&error_);
}

// Encrypts a plain segment into the scratch file, at its place after the 8 bytes of size.
void EncryptedPackage::Sink::store(Segment& s) {
    // Only modified segments are written. A copy is encrypted so that the cached plain text stays
    // usable, and the stored_ bit tells segment() to read this index back from the scratch file
    // later.
    if (!s.dirty) return;
    std::string sealed = s.plain;
    cipher_->encrypt(s.index, sealed.data(), sealed.size());
    if (Status put = scratch_.file().writeAt(8 + s.index * kSegment, sealed.data(), sealed.size()); !put)
        failed(put.fault().what);
    if (stored_.size() <= s.index) stored_.resize(s.index + 1);
    stored_[s.index] = true;
    s.dirty = false;
}

// The plain segment, from the cache, from the scratch file, or new (zeros).
EncryptedPackage::Sink::Segment& EncryptedPackage::Sink::segment(uint64_t index) {
    // Least-recently-used lookup: a hit refreshes its stamp. A miss stores the oldest slot if it
    // is dirty and reuses it. The segment then comes from the scratch file if stored, or as zeros.
    Segment* oldest = &cache_[0];
    for (Segment& s : cache_) {
        if (s.index == index) {
            s.used = ++uses_;
            return s;
        }
        if (s.used < oldest->used) oldest = &s;
    }
    store(*oldest);
    Segment& s = *oldest;
    s.index = index;
    s.used = ++uses_;
    s.plain.assign(kSegment, '\0');
    if (index < stored_.size() && stored_[index]) {
        if (Status got = scratch_.file().readExactlyAt(8 + index * kSegment, s.plain.data(), kSegment); !got)
            failed(got.fault().what);
        cipher_->decrypt(index, s.plain.data(), kSegment);
    }
    return s;
}

// Splits a write at segment boundaries. For example, at = kSegment - 2 with n = 5 puts 2 bytes at
// the end of segment 0 and 3 at the start of segment 1. size_ grows to the furthest byte written.
void EncryptedPackage::Sink::write(uint64_t at, const char* data, size_t n) {
    while (n != 0) {
        Segment& s = segment(at / kSegment);
        const size_t in = static_cast<size_t>(at % kSegment);
        const size_t take = std::min(n, kSegment - in);
        std::memcpy(s.plain.data() + in, data, take);
        s.dirty = true;
        at += take, data += take, n -= take;
        size_ = std::max(size_, at);
    }
}

// Bytes never written read as zeros. callback() keeps reads within size_.
void EncryptedPackage::Sink::read(uint64_t at, char* out, size_t n) {
    while (n != 0) {
        Segment& s = segment(at / kSegment);
        const size_t in = static_cast<size_t>(at % kSegment);
        const size_t take = std::min(n, kSegment - in);
        std::memcpy(out, s.plain.data() + in, take);
        at += take, out += take, n -= take;
    }
}

uint64_t EncryptedPackage::Sink::finish() {
    // Flushes the cache, then stores every segment below the size that was never written, so the
    // stream has no holes.
    for (Segment& s : cache_)
        if (s.index != UINT64_MAX) store(s);
    // Every segment is stored whole; the last one keeps only the AES blocks the size needs.
    const uint64_t segments = (size_ + kSegment - 1) / kSegment;
    for (uint64_t i = 0; i < segments; ++i)
        if (i >= stored_.size() || !stored_[i]) {
            Segment& s = segment(i);
            s.dirty = true;
            store(s);
        }
    // Segments were stored whole, so the resize below cuts the last one down to the blocks the
    // size needs.
    storedSize_ = 8 + roundedToBlock(size_);
    char head[8];
    // The size header in the same little-endian order the reader decodes.
    for (int i = 0; i < 8; ++i) head[i] = static_cast<char>(size_ >> (8 * i));
    if (Status put = scratch_.file().writeAt(0, head, 8); !put) failed(put.fault().what);
    if (Status cut = scratch_.file().resize(storedSize_); !cut) failed(cut.fault().what);
    // The HMAC covers the whole stored stream, size header included, read back from the scratch
    // file in 1 MiB pieces.
    if (cipher_->hasIntegrity()) {
        crypto::Hmac mac(cipher_->integrityHash(), cipher_->integrityKey());
        std::string buffer(1 << 20, '\0');
        for (uint64_t at = 0; at < storedSize_; at += buffer.size()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), storedSize_ - at));
            readStored(at, buffer.data(), n);
            mac.add(std::string_view(buffer.data(), n));
        }
        hmac_ = mac.finish();
    }
    return storedSize_;
}

void EncryptedPackage::Sink::readStored(uint64_t at, char* out, size_t n) const {
    if (Status got = scratch_.file().readExactlyAt(at, out, n); !got) failed(got.fault().what);
}

// libzip's source callback. Reads use readAt_ and writes use offset_, both over one size_. Any
// exception is turned into -1 with ZIP_ER_READ or ZIP_ER_WRITE, so none escapes into libzip.
zip_int64_t EncryptedPackage::Sink::callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* sink = static_cast<Sink*>(state);
    auto fail = [sink](int code) -> zip_int64_t {
        zip_error_set(&sink->error_, code, EIO);
        return -1;
    };
    try {
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = sink->size_;
            st->comp_size = sink->size_;
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&sink->error_, data, len);
        case ZIP_SOURCE_FREE: return 0;  // the save owns the sink
        case ZIP_SOURCE_OPEN: sink->readAt_ = 0; return 0;
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_READ: {
            // Clamped to what remains past readAt_. A position at or beyond the end returns 0
            // bytes.
            const uint64_t n = std::min<uint64_t>(len, sink->size_ - std::min(sink->readAt_, sink->size_));
            sink->read(sink->readAt_, static_cast<char*>(data), static_cast<size_t>(n));
            sink->readAt_ += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = zip_source_seek_compute_offset(sink->readAt_, sink->size_, data, len, &sink->error_);
            if (to < 0) return -1;
            sink->readAt_ = static_cast<uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(sink->readAt_);
        case ZIP_SOURCE_BEGIN_WRITE:
            // A new write starts from an empty package: cached slots are dropped unstored and
            // stored_ is cleared, so earlier scratch contents read as zeros.
            for (Segment& s : sink->cache_) s = Segment{};
            sink->stored_.clear();
            sink->offset_ = sink->size_ = 0;
            return 0;
        case ZIP_SOURCE_WRITE:
            sink->write(sink->offset_, static_cast<const char*>(data), static_cast<size_t>(len));
            sink->offset_ += len;
            return static_cast<zip_int64_t>(len);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t to = zip_source_seek_compute_offset(sink->offset_, sink->size_, data, len, &sink->error_);
            if (to < 0) return -1;
            sink->offset_ = static_cast<uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(sink->offset_);
        case ZIP_SOURCE_COMMIT_WRITE:
        case ZIP_SOURCE_ROLLBACK_WRITE:
        case ZIP_SOURCE_REMOVE: return 0;  // the save finishes or drops the sink
        default: zip_error_set(&sink->error_, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    } catch (const std::exception&) {
        return fail(cmd == ZIP_SOURCE_READ ? ZIP_ER_READ : ZIP_ER_WRITE);
    }
}

}  // namespace qm::wb
