// A password-protected legacy workbook's record stream: which of its bytes the encryption
// covers (the records after FILEPASS but for the few kept in the clear, and of BoundSheet8 all
// but its position), that stream read decrypted, and a new stream encrypted as it is written.
// The stream's positions stay as they are: each byte is encrypted with the key stream at its
// own position, record headers included in the count though never encrypted.
// Internal to the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workbook/crypto/stream_cipher.h"
#include "workbook/xls/biff8.h"

namespace qm::wb::biff8 {

// The FILEPASS record of a stream, found among the records before the first EOF; nothing when
// the stream has none.
std::optional<RecordPlace> findFilePass(const StreamReader& stream);

// The record structure of a stream whose record headers can be read as they are (the stored
// stream, whose headers are never encrypted, or a plain one), walked as far as asked.
class RecordWalk {
public:
    // The encryption starts after the FILEPASS record, which ends at `clearUpTo`.
    RecordWalk(const StreamReader& stream, uint64_t clearUpTo) : stream_(stream), clearUpTo_(clearUpTo) {}
    // Calls `part` with each run of [from, to) that the encryption covers.
    void encryptedParts(uint64_t from, uint64_t to, const std::function<void(uint64_t, uint64_t)>& part) const;

private:
    const StreamReader& stream_;
    uint64_t clearUpTo_;
    // Where the last walk stopped (a record's start), and record starts about every 64 KB, for
    // a walk that goes back.
    mutable uint64_t cursor_ = 0;
    mutable std::vector<uint64_t> marks_{0};
};

// The stored stream as it reads decrypted.
class DecryptedStream final : public StreamReader {
public:
    DecryptedStream(const StreamReader& stored, const crypto::StreamCipher& cipher, const RecordPlace& filePass)
        : stored_(stored), cipher_(cipher), walk_(stored, filePass.end()) {}
    uint64_t size() const override { return stored_.size(); }
    void read(uint64_t offset, char* out, size_t n) const override;

private:
    const StreamReader& stored_;
    const crypto::StreamCipher& cipher_;
    RecordWalk walk_;
};

// A plain stream as it is stored encrypted with `cipher`, its FILEPASS record's data replaced
// by the cipher's own (as long as the old one).
class EncryptedStream final : public StreamReader {
public:
    EncryptedStream(const StreamReader& plain, const crypto::StreamCipher& cipher, const RecordPlace& filePass)
        : plain_(plain), cipher_(cipher), filePass_(filePass), walk_(plain, filePass.end()) {}
    uint64_t size() const override { return plain_.size(); }
    void read(uint64_t offset, char* out, size_t n) const override;

private:
    const StreamReader& plain_;
    const crypto::StreamCipher& cipher_;
    RecordPlace filePass_;
    RecordWalk walk_;
};

}  // namespace qm::wb::biff8
