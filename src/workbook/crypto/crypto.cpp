/*
 * Wraps the libcrypto calls the workbook formats need behind small functions and classes, and
 * turns every failure the library reports into a PartFault (Damaged) through `refused`. The Hash
 * enum is mapped to a library digest by `md`, and AES runs in one update call with padding
 * switched off. RC4 is fetched once from a library context of its own that loads the legacy and
 * default providers, and that context lives for the rest of the process. Hasher, Rc4 and Hmac each
 * own one library context, freed in their destructors, and `wipe` clears secrets through
 * OPENSSL_cleanse.
 */
#include "workbook/crypto/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <mutex>

#include "workbook/error.h"
#include "workbook/text/utf16.h"

namespace qm::wb::crypto {

namespace {

[[noreturn]] void refused(const char* what) {
    throw PartFault(ErrorKind::Damaged, std::string("the cryptography library refused ") + what);
}

// The final return is reached only for a value outside the enum's five cases.
const EVP_MD* md(Hash hash) {
    switch (hash) {
    case Hash::Md5: return EVP_md5();
    case Hash::Sha1: return EVP_sha1();
    case Hash::Sha256: return EVP_sha256();
    case Hash::Sha384: return EVP_sha384();
    case Hash::Sha512: return EVP_sha512();
    }
    return EVP_sha1();
}

// The key's length alone picks the variant; for example, a 24-byte key with `cbc` true gives
// AES-192 in CBC.
const EVP_CIPHER* aes(bool cbc, size_t keyBytes) {
    switch (keyBytes) {
    case 16: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: throw PartFault(ErrorKind::Damaged, "its AES key is neither 128, 192 nor 256 bits long");
    }
}

// Checks the length before any library call, so a ragged length throws Damaged and n == 0 returns
// at once; the key was already checked by `aes` in the caller.
void runAes(const EVP_CIPHER* cipher, bool encrypt, std::string_view key, const unsigned char* iv, const char* in,
            char* out, size_t n) {
    if (n % 16 != 0) throw PartFault(ErrorKind::Damaged, "its encrypted data is not a whole number of AES blocks");
    if (n == 0) return;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) refused("to make an AES context");
    int done = 0;
    // With padding off, the update call writes exactly `n` bytes and no final call is needed. A
    // `done` that differs from `n` counts as a failure.
    const bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv,
                                      encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out), &done,
                                     reinterpret_cast<const unsigned char*>(in), static_cast<int>(n)) == 1 &&
                    static_cast<size_t>(done) == n;
    // The context is freed before any throw, so it is released on every path.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) refused("an AES operation");
}

// The library context that holds RC4 (the legacy provider, with the default one beside it for
// what RC4 leans on), made once; null where the legacy provider cannot be loaded.
struct LegacyContext {
    // Both stay null when any step below fails, and a null `rc4` is what marks RC4 as unavailable.
    OSSL_LIB_CTX* ctx = nullptr;
    EVP_CIPHER* rc4 = nullptr;
    LegacyContext() {
        ctx = OSSL_LIB_CTX_new();
        if (!ctx) return;
        // RC4 needs both providers in the same context; if either fails to load, the fetch is
        // skipped.
        if (!OSSL_PROVIDER_load(ctx, "legacy") || !OSSL_PROVIDER_load(ctx, "default")) return;
        rc4 = EVP_CIPHER_fetch(ctx, "RC4", nullptr);
    }
};
// A function-local static, built once and shared by rc4Available and every Rc4.
const LegacyContext& legacy() {
    static const LegacyContext context;
    return context;
}

}  // namespace

// Drops hyphens and upper-cases ASCII letters before comparing, so "sha-256" becomes "SHA256" and
// gives Sha256; an unknown name gives nullopt.
std::optional<Hash> hashNamed(std::string_view name) {
    std::string n;
    for (char c : name)
        if (c != '-') n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (n == "SHA1") return Hash::Sha1;
    if (n == "SHA256") return Hash::Sha256;
    if (n == "SHA384") return Hash::Sha384;
    if (n == "SHA512") return Hash::Sha512;
    if (n == "MD5") return Hash::Md5;
    return std::nullopt;
}

// Gives the spelling that hashNamed reads back.
const char* hashName(Hash hash) {
    switch (hash) {
    case Hash::Md5: return "MD5";
    case Hash::Sha1: return "SHA1";
    case Hash::Sha256: return "SHA256";
    case Hash::Sha384: return "SHA384";
    case Hash::Sha512: return "SHA512";
    }
    return "SHA1";
}

size_t hashSize(Hash hash) { return static_cast<size_t>(EVP_MD_get_size(md(hash))); }

// The output is sized from hashSize beforehand, so the length the library reports is not needed.
std::string digest(Hash hash, std::string_view data) {
    std::string out(hashSize(hash), '\0');
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &size, md(hash), nullptr) !=
        1)
        refused("a digest");
    return out;
}

// Holds the digest type beside the context so that finish can start the same digest again.
struct Hasher::State {
    EVP_MD_CTX* ctx = nullptr;
    const EVP_MD* type = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

// If this throws, the already-built state_ is destroyed, and its destructor frees whatever context
// was made.
Hasher::Hasher(Hash hash) : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    state_->type = md(hash);
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, state_->type, nullptr) != 1) refused("a digest");
}
Hasher::~Hasher() = default;

void Hasher::add(std::string_view data) {
    if (EVP_DigestUpdate(state_->ctx, data.data(), data.size()) != 1) refused("a digest");
}

// Feeds the number as four little-endian bytes; for example, 1 is fed as 01 00 00 00.
void Hasher::add(uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    if (EVP_DigestUpdate(state_->ctx, b, 4) != 1) refused("a digest");
}

// Starting the digest again right after finishing lets one Hasher produce a chain of digests, as
// spunHash does.
void Hasher::finish(unsigned char* out) {
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->ctx, out, &size) != 1 || EVP_DigestInit_ex(state_->ctx, state_->type, nullptr) != 1)
        refused("a digest");
}

std::string Hasher::finish() {
    std::string out(static_cast<size_t>(EVP_MD_get_size(state_->type)), '\0');
    finish(reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Only the first 16 bytes of the IV are used, so a longer one is accepted.
void aesCbc(bool encrypt, std::string_view key, std::string_view iv, const char* in, char* out, size_t n) {
    if (iv.size() < 16) throw PartFault(ErrorKind::Damaged, "its AES initialisation vector is too short");
    runAes(aes(true, key.size()), encrypt, key, reinterpret_cast<const unsigned char*>(iv.data()), in, out, n);
}

void aesEcb(bool encrypt, std::string_view key, const char* in, char* out, size_t n) {
    runAes(aes(false, key.size()), encrypt, key, nullptr, in, out, n);
}

bool rc4Available() { return legacy().rc4 != nullptr; }

// The cipher is set up first, then the key length is set from `key.size()`, then the key is given,
// so a key of any length is used whole.
Rc4::Rc4(std::string_view key) {
    if (!rc4Available())
        throw PartFault(ErrorKind::UnsupportedFormat,
                        "it is encrypted with RC4, which this system's OpenSSL offers only in its legacy provider, "
                        "and that provider cannot be loaded");
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ctx_ = ctx;
    if (!ctx || EVP_CipherInit_ex(ctx, legacy().rc4, nullptr, nullptr, nullptr, 1) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) != 1 ||
        EVP_CipherInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr, 1) != 1)
        refused("an RC4 key");
}

Rc4::~Rc4() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_)); }

// Works in place, at most 1 MiB per call so the length fits the library's int; for example, 3 MiB
// goes in three pieces.
void Rc4::apply(char* data, size_t n) {
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
    while (n != 0) {
        const int piece = static_cast<int>(std::min<size_t>(n, 1 << 20));
        int done = 0;
        if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(data), &done,
                             reinterpret_cast<const unsigned char*>(data), piece) != 1 ||
            done != piece)
            refused("an RC4 operation");
        data += piece;
        n -= static_cast<size_t>(piece);
    }
}

// Moves along the key stream by encrypting scratch bytes that are thrown away; for example, 2500
// is taken as 1024, 1024 and 452.
void Rc4::skip(size_t n) {
    char scratch[1024];
    while (n != 0) {
        const size_t piece = std::min(n, sizeof scratch);
        apply(scratch, piece);
        n -= piece;
    }
}

// The MAC is fetched from the default context, and the context made from it keeps its own
// reference. The digest name is copied into a writable buffer because the parameter constructor
// takes a non-const string; the length 0 tells it to measure the string.
Hmac::Hmac(Hash hash, std::string_view key) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);
    ctx_ = ctx;
    char name[16];
    const std::string digestName = EVP_MD_get0_name(md(hash));
    std::snprintf(name, sizeof name, "%s", digestName.c_str());
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, name, 0),
                                 OSSL_PARAM_construct_end()};
    if (!ctx || EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1)
        refused("an HMAC key");
}

Hmac::~Hmac() { EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(ctx_)); }

void Hmac::add(std::string_view data) {
    if (EVP_MAC_update(static_cast<EVP_MAC_CTX*>(ctx_), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) != 1)
        refused("an HMAC");
}

std::string Hmac::finish() {
    auto* ctx = static_cast<EVP_MAC_CTX*>(ctx_);
    // The buffer is sized from the context, then cut to the length actually written.
    std::string out(EVP_MAC_CTX_get_mac_size(ctx), '\0');
    size_t size = 0;
    if (EVP_MAC_final(ctx, reinterpret_cast<unsigned char*>(out.data()), &size, out.size()) != 1) refused("an HMAC");
    out.resize(size);
    return out;
}

std::string randomBytes(size_t n) {
    std::string out(n, '\0');
    // Zero bytes skips the library call and gives an empty string.
    if (n != 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        refused("to give random bytes");
    return out;
}

void wipe(std::string& secret) {
    // OPENSSL_cleanse overwrites the bytes in a way the compiler does not drop as a dead store,
    // before clear() gives up the length.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

Secret utf16Password(const std::string& password) { return Secret(utf8ToUtf16le(password)); }

}  // namespace qm::wb::crypto
