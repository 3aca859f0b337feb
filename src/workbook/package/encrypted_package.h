// A password-protected package (.xlsx family, .xlsb): a compound file whose EncryptionInfo
// stream describes the encryption and whose EncryptedPackage stream holds the zip package,
// encrypted in segments. The package is read decrypted as the book asks for its bytes, a few
// segments at a time, and a save encrypts the new package as libzip writes it, with the same
// scheme and password and fresh salts and keys, then writes the compound file again with those
// two streams replaced and every other stream as it was.
//
// The new package is encrypted before anything of it is stored: a save keeps at most a few
// dozen plain segments in memory, and the encrypted stream in an unnamed scratch file in the
// target's folder (its segments are encrypted again when libzip goes back to fill in a header),
// from which the compound file's copy takes it. Nothing decrypted ever reaches a disk.
// Internal to the engine.
#pragma once

#include <zip.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "workbook/compound/cfb.h"
#include "workbook/crypto/package_cipher.h"
#include "workbook/crypto/passwords_tried.h"
#include "workbook/passwords.h"
#include "workbook/zip/package.h"

namespace qm::wb {

class EncryptedPackage {
public:
    // Reads the encryption of `file` and finds the password that opens it. Throws Error:
    // Encrypted or WrongPassword when none does, Damaged for a broken encryption header or
    // package stream, UnsupportedFormat for an encryption not read.
    static std::shared_ptr<EncryptedPackage> open(cfb::CompoundFile file, const Passwords* passwords);

    const cfb::CompoundFile& file() const { return file_; }
    // The package, decrypted as it is read.
    std::shared_ptr<const PackageBytes> bytes() const { return bytes_; }

    // Where a save writes its new package: a libzip source with write support (callback), or
    // whole bytes (write), encrypted as they come.
    class Sink;
    std::unique_ptr<Sink> startSave(const std::string& target) const;
    // Writes the compound file at `target` with the sink's package and a new encryption header.
    void finishSave(Sink& sink, const std::string& target, cfb::WriteOptions options) const;

    EncryptedPackage(cfb::CompoundFile file, std::unique_ptr<crypto::PackageCipher> cipher, uint32_t packageId);

private:
    cfb::CompoundFile file_;
    std::unique_ptr<crypto::PackageCipher> cipher_;
    std::shared_ptr<const PackageBytes> bytes_;
};

class EncryptedPackage::Sink {
public:
    // Makes its scratch file in the folder of `target`; throws Error (WriteFailed).
    Sink(std::unique_ptr<crypto::PackageCipher> cipher, const std::string& target);
    ~Sink();
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // The plain package's bytes, at any offset, in any order.
    void write(uint64_t at, const char* data, size_t n);
    void read(uint64_t at, char* out, size_t n);
    uint64_t size() const { return size_; }
    // libzip's source over the sink (`state`), as zip_output.h's FileSink is.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);

    // Encrypts what is left and stores the stream whole; returns its size.
    uint64_t finish();
    // The stream as stored, once finished.
    void readStored(uint64_t at, char* out, size_t n) const;
    const crypto::PackageCipher& cipher() const { return *cipher_; }
    // The HMAC over the stored stream (Agile), once finished.
    const std::string& hmac() const { return hmac_; }

private:
    struct Segment;
    Segment& segment(uint64_t index);
    void store(Segment& s);
    [[noreturn]] void failed(const std::string& why) const;

    std::unique_ptr<crypto::PackageCipher> cipher_;
    std::string target_;
    mutable platform::OutputFile scratch_;  // read back while it is const
    std::vector<Segment> cache_;
    std::vector<bool> stored_;  // which segments the scratch file holds
    uint64_t size_ = 0, offset_ = 0, readAt_ = 0, uses_ = 0, storedSize_ = 0;
    std::string hmac_;
    zip_error_t error_{};
};

}  // namespace qm::wb
