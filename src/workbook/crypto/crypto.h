// The cryptography of password-protected workbooks, from OpenSSL's libcrypto: digests, AES,
// RC4, HMAC and random bytes. Only what the workbook formats need, with no choice of its own:
// the formats' framing (key derivation, segments, headers) lives beside it in this folder.
// Every call throws PartFault (Damaged) when libcrypto refuses, which a format's caller turns
// into the sentence that names the file. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm::wb::crypto {

enum class Hash { Md5, Sha1, Sha256, Sha384, Sha512 };

// The hash a workbook names ("SHA512", "SHA-1", "SHA1"), as the encryption header spells it.
std::optional<Hash> hashNamed(std::string_view name);
// How the encryption header spells it ("SHA512").
const char* hashName(Hash hash);
size_t hashSize(Hash hash);

std::string digest(Hash hash, std::string_view data);

// A digest fed in pieces.
class Hasher {
public:
    explicit Hasher(Hash hash);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void add(std::string_view data);
    void add(uint32_t littleEndian);
    // The digest of everything added, into `out` (hashSize bytes); the hasher starts again.
    void finish(unsigned char* out);
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// AES in the chaining the formats use, without padding: `n` is a whole number of 16-byte
// blocks, and `in` and `out` may be the same. The key is 16, 24 or 32 bytes.
void aesCbc(bool encrypt, std::string_view key, std::string_view iv, const char* in, char* out, size_t n);
void aesEcb(bool encrypt, std::string_view key, const char* in, char* out, size_t n);

// RC4 with one key: each call goes on in the key stream where the last stopped. RC4 lives in
// OpenSSL 3's legacy provider, loaded into a library context of its own so that the rest of
// the process keeps the default one; where it cannot be loaded, the constructor throws.
class Rc4 {
public:
    explicit Rc4(std::string_view key);
    ~Rc4();
    Rc4(const Rc4&) = delete;
    Rc4& operator=(const Rc4&) = delete;
    void apply(char* data, size_t n);  // XORs the next n bytes of the key stream in
    void skip(size_t n);               // passes over them

private:
    void* ctx_ = nullptr;
};
// Whether RC4 is at hand (the legacy provider loads).
bool rc4Available();

// HMAC over data fed in pieces.
class Hmac {
public:
    Hmac(Hash hash, std::string_view key);
    ~Hmac();
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;
    void add(std::string_view data);
    std::string finish();

private:
    void* ctx_ = nullptr;
};

// `n` bytes from the system's random generator, through libcrypto.
std::string randomBytes(size_t n);

// Overwrites a secret (a password, a key) before its memory is given back.
void wipe(std::string& secret);

// A secret that is wiped when it goes.
struct Secret {
    std::string bytes;
    Secret() = default;
    explicit Secret(std::string b) : bytes(std::move(b)) {}
    Secret(const Secret& o) : bytes(o.bytes) {}
    Secret& operator=(const Secret& o) {
        if (this != &o) {
            wipe(bytes);
            bytes = o.bytes;
        }
        return *this;
    }
    ~Secret() { wipe(bytes); }
};

// A password as the formats hash it: UTF-16LE, from UTF-8.
Secret utf16Password(const std::string& password);

}  // namespace qm::wb::crypto
