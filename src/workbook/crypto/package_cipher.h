// The encryption of a password-protected package (.xlsx family, .xlsb): what its EncryptionInfo
// stream says, the key a password opens, and the package's bytes decrypted and encrypted again
// segment by segment. Two schemes: Agile (an XML header, AES in CBC per 4096-byte segment with
// an HMAC over the whole encrypted stream, Excel 2010 and later) and Standard (a binary header,
// AES-128 in ECB, Excel 2007). The EncryptedPackage stream is the package's size as 8 bytes,
// then its segments, the last one padded to a whole AES block.
// Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "workbook/crypto/crypto.h"

namespace qm::wb::crypto {

inline constexpr size_t kSegment = 4096;

class PackageCipher {
public:
    virtual ~PackageCipher() = default;

    // Reads an EncryptionInfo stream. Throws PartFault: Damaged for a header that is cut short or
    // does not hold together, UnsupportedFormat for a scheme or cipher that is not read (a
    // certificate's key, a cipher other than AES, the "extensible" scheme); the fault's words
    // say which, as a clause ("its encryption header ...").
    static std::unique_ptr<PackageCipher> read(std::string_view encryptionInfo);
    // A new cipher for `password`, with fresh salts and keys, as Excel makes them: Agile with
    // AES-256, SHA-512 and 100,000 spins, or Standard with AES-128 (`agile` false).
    static std::unique_ptr<PackageCipher> make(bool agile, const std::string& password);

    // "Agile" or "Standard".
    virtual const char* scheme() const = 0;
    // Whether the password opens the package; when it does, the key is kept for the segments.
    virtual bool unlock(const std::string& password) = 0;
    // Decrypts or encrypts one segment in place: `n` bytes, a whole number of AES blocks, at
    // most kSegment, of segment `index`. Needs unlock() or renewed() first.
    virtual void decrypt(uint64_t index, char* data, size_t n) const = 0;
    virtual void encrypt(uint64_t index, char* data, size_t n) const = 0;

    // A cipher for a save: the same scheme, cipher, hash, spin count and key size, and the
    // password that unlocked this one, with fresh salts, a fresh key and fresh verifiers.
    virtual std::unique_ptr<PackageCipher> renewed() const = 0;
    // The HMAC's key of the data integrity check, where the scheme has one (Agile): the save
    // feeds it the whole EncryptedPackage stream and gives the value to encryptionInfo().
    virtual bool hasIntegrity() const { return false; }
    virtual Hash integrityHash() const { return Hash::Sha1; }
    virtual std::string integrityKey() const { return {}; }
    // The EncryptionInfo stream that describes this cipher (a renewed one), with the HMAC value.
    virtual std::string encryptionInfo(const std::string& hmacValue) const = 0;
};

// Base64 as the Agile header writes its binary values; nothing when `text` is not such.
std::optional<std::string> fromBase64(std::string_view text);
std::string toBase64(std::string_view bytes);

}  // namespace qm::wb::crypto
