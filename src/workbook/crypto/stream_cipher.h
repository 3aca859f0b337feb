// The encryption of a legacy workbook's record stream, as its FILEPASS record describes it:
// RC4 keyed anew for every 1024 bytes of the stream, the key made from the password with MD5
// (Excel 97's RC4) or with SHA-1 through CryptoAPI (Excel 2002 and later). Excel's older XOR
// obfuscation is recognised and refused. Which bytes of the stream are encrypted is the record
// layer's business (xls/); here a run of bytes at a stream position is encrypted or decrypted.
// Internal to the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "workbook/crypto/crypto.h"

namespace qm::wb::crypto {

class StreamCipher {
public:
    // Reads a FILEPASS record's data. Throws PartFault: UnsupportedFormat for XOR obfuscation
    // or an encryption not read, Damaged for data cut short or that does not hold together.
    static std::unique_ptr<StreamCipher> read(std::string_view filePass);
    // A new cipher for `password` with a fresh salt: Excel 97's RC4, or RC4 through CryptoAPI
    // (`cryptoApi`) with a key of `keyBits` (40 to 128).
    static std::unique_ptr<StreamCipher> make(bool cryptoApi, uint32_t keyBits, const std::string& password);
    ~StreamCipher();
    StreamCipher(const StreamCipher&);
    StreamCipher& operator=(const StreamCipher&) = delete;

    // "RC4" or "RC4 CryptoAPI".
    const char* scheme() const;
    // Whether the password opens the stream; when it does, the key is kept.
    bool unlock(const std::string& password);
    // XORs the key stream at stream positions [at, at + n) into `data` (encrypts or decrypts).
    // Fastest moving forwards.
    void apply(uint64_t at, char* data, size_t n) const;
    // A cipher for a save: the same scheme and key size and the password that unlocked this one,
    // with a fresh salt and verifier.
    std::unique_ptr<StreamCipher> renewed() const;
    // Whether the workbook's document properties are encrypted with the same key in a stream of
    // their own (CryptoAPI's "encryption" stream, flagged in the header): a save then keeps the
    // salt, so that the properties still decrypt.
    bool keysDocumentProperties() const { return docProps_; }
    // The FILEPASS record's data for this cipher: as long as the one read, with the new salt and
    // verifier in place.
    const std::string& filePass() const { return filePass_; }

private:
    StreamCipher() = default;
    std::string blockKey(uint32_t block) const;
    // What every block's key is made from, for a password and a salt.
    Secret baseFor(const std::string& password, const std::string& salt) const;
    void writeVerifier(const std::string& salt, const std::string& verifier);

    bool cryptoApi_ = false;
    uint32_t keyBits_ = 40;
    bool docProps_ = false;
    std::string filePass_;
    size_t saltAt_ = 0, verifierAt_ = 0, hashAt_ = 0, hashSize_ = 16;
    Secret base_;  // what every block's key is made from
    Secret password_;
    // The key stream of block `rc4Block_`, at stream position `rc4At_`, where the last call stopped.
    mutable std::unique_ptr<Rc4> rc4_;
    mutable uint64_t rc4Block_ = 0, rc4At_ = 0;
};

}  // namespace qm::wb::crypto
