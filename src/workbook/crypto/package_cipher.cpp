/*
 * Reads the binary header of an encrypted package's encryption information and builds one of two
 * password ciphers from it, then serves the package's segments. The Agile cipher reads an XML
 * header: a secret key is encrypted under keys derived from the password, each segment gets its
 * own IV, and an HMAC protects the package's integrity. The Standard cipher reads a binary header,
 * derives its key straight from the password and runs AES in ECB. Either one must be unlocked (or
 * given a password by `make`) before it decrypts or renews. For a save, `renewed` gives a copy
 * with fresh salts and keys under the same password, and `encryptionInfo` writes that copy's
 * header back in the layout `read` accepts.
 */
#include "workbook/crypto/package_cipher.h"

#include <openssl/evp.h>

#include <pugixml.hpp>

#include <cstring>

#include "workbook/error.h"

namespace qm::wb::crypto {

namespace {

[[noreturn]] void damaged(const std::string& what) { throw PartFault(ErrorKind::Damaged, what); }
[[noreturn]] void unsupported(const std::string& what) { throw PartFault(ErrorKind::UnsupportedFormat, what); }

// Little-endian; the caller has checked that the bytes are there.
uint16_t le16(const char* p) {
    return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
uint32_t le32(const char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
}
void put32(std::string& s, uint32_t v) {
    put16(s, static_cast<uint16_t>(v));
    put16(s, static_cast<uint16_t>(v >> 16));
}

// Cut to `size` bytes, or padded to it with 0x36, as the formats fit a hash to a key or an IV.
std::string fitted(std::string bytes, size_t size) {
    // For example, a 64-byte SHA-512 digest fitted to a 16-byte IV keeps its first 16 bytes, and a
    // 20-byte SHA-1 digest fitted to 32 gains twelve 0x36 bytes.
    bytes.resize(size, '\x36');
    return bytes;
}

// Padded with zeros to a whole number of AES blocks.
std::string blockPadded(std::string bytes) {
    // For example, 20 bytes become 32, 32 stay 32 and 0 stay 0.
    bytes.resize((bytes.size() + 15) / 16 * 16, '\0');
    return bytes;
}

// The password's hash after the spin: H0 = H(salt + password), then H(i + H) `spin` times.
Secret spunHash(Hash hash, std::string_view salt, const Secret& password16, uint32_t spin) {
    // Each `finish` restarts the hasher. The loop reads the previous hash from `h` and writes the
    // next one over it: the bytes are fed to the digest before finish overwrites them. A spin of 0
    // gives H0.
    Hasher hasher(hash);
    hasher.add(salt);
    hasher.add(password16.bytes);
    Secret h(hasher.finish());
    const size_t size = h.bytes.size();
    unsigned char* at = reinterpret_cast<unsigned char*>(h.bytes.data());
    for (uint32_t i = 0; i < spin; ++i) {
        hasher.add(i);
        hasher.add(std::string_view(h.bytes.data(), size));
        hasher.finish(at);
    }
    return h;
}

// ---- Agile ----------------------------------------------------------------------------------

constexpr char kVerifierInputBlock[] = "\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79";
// Eight-byte constants; `block` views the eight bytes without each array's terminating zero.
constexpr char kVerifierValueBlock[] = "\xd7\xaa\x0f\x6d\x30\x61\x34\x4e";
constexpr char kKeyValueBlock[] = "\x14\x6e\x0b\xe7\xab\xac\xd0\xd6";
constexpr char kIntegrityKeyBlock[] = "\x5f\xb2\xad\x01\x0c\xb9\xe1\xf6";
constexpr char kIntegrityValueBlock[] = "\xa0\x67\x7f\x02\xb2\x2c\x84\x33";
constexpr std::string_view block(const char (&b)[9]) { return std::string_view(b, 8); }

constexpr char kPasswordUri[] = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// The parameters of keyData and of the password's encryptedKey, which name them alike.
struct CipherParams {
    // Sizes as the header states them; readParams checks them against the salt and the hash.
    uint32_t saltSize = 0, blockSize = 0, keyBits = 0, hashSize = 0;
    std::string cipherAlgorithm, cipherChaining, hashAlgorithm;
    Hash hash = Hash::Sha1;
    std::string salt;

    size_t keyBytes() const { return keyBits / 8; }
};

// Drops any namespace prefix, so "p:encryptedKey" matches "encryptedKey" whatever prefix a writer
// chose.
std::string_view localName(const char* name) {
    std::string_view n(name);
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The first element child with that local name, or a null node, which tests false.
pugi::xml_node child(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && localName(c.name()) == name) return c;
    return {};
}

// Digits only, at most ten of them, so the value fits in 64 bits before it is checked against
// `most`; "", "-1" and "12a" are refused, and so is "20000000" when `most` is 10,000,000.
uint32_t number(pugi::xml_node node, const char* attribute, uint32_t most) {
    const pugi::xml_attribute a = node.attribute(attribute);
    const std::string_view text = a.value();
    if (!a || text.empty() || text.size() > 10)
        damaged(std::string("its encryption header has no usable ") + attribute);
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') damaged(std::string("its encryption header has no usable ") + attribute);
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > most) damaged(std::string("its encryption header's ") + attribute + " is implausibly large");
    return static_cast<uint32_t>(v);
}

std::string binary(pugi::xml_node node, const char* attribute) {
    // An absent attribute reads as empty text, so a missing value, bad Base64 and an empty
    // decoding all end in the same refusal.
    std::optional<std::string> b = fromBase64(node.attribute(attribute).value());
    if (!b || b->empty()) damaged(std::string("its encryption header has no usable ") + attribute);
    return std::move(*b);
}

CipherParams readParams(pugi::xml_node node) {
    CipherParams p;
    // Every size is bounded before use. The cipher, chaining and hash names are then checked, and
    // the hash size must equal the digest's length, for example 64 for SHA512.
    p.saltSize = number(node, "saltSize", 65536);
    p.blockSize = number(node, "blockSize", 65536);
    p.keyBits = number(node, "keyBits", 65536);
    p.hashSize = number(node, "hashSize", 65536);
    p.cipherAlgorithm = node.attribute("cipherAlgorithm").value();
    p.cipherChaining = node.attribute("cipherChaining").value();
    p.hashAlgorithm = node.attribute("hashAlgorithm").value();
    p.salt = binary(node, "saltValue");
    if (p.cipherAlgorithm != "AES")
        unsupported("it is encrypted with the cipher \"" + p.cipherAlgorithm + "\", which Quillmarch does not read");
    if (p.cipherChaining != "ChainingModeCBC")
        unsupported("it is encrypted in the chaining \"" + p.cipherChaining + "\", which Quillmarch does not read");
    const std::optional<Hash> hash = hashNamed(p.hashAlgorithm);
    if (!hash) unsupported("it is encrypted with the hash \"" + p.hashAlgorithm + "\", which Quillmarch does not read");
    p.hash = *hash;
    if (p.blockSize != 16) damaged("its encryption header gives AES a block size other than 16 bytes");
    if (p.keyBits != 128 && p.keyBits != 192 && p.keyBits != 256)
        damaged("its encryption header gives AES a key of " + std::to_string(p.keyBits) + " bits");
    if (p.hashSize != hashSize(p.hash)) damaged("its encryption header's hash size does not fit its hash");
    if (p.saltSize == 0 || p.salt.size() != p.saltSize) damaged("its encryption header's salt is not of its size");
    return p;
}

// Writes the same attribute names readParams reads, so a written header reads back as the same
// parameters.
void writeParams(std::string& xml, const CipherParams& p) {
    xml += " saltSize=\"" + std::to_string(p.saltSize) + "\" blockSize=\"" + std::to_string(p.blockSize) +
           "\" keyBits=\"" + std::to_string(p.keyBits) + "\" hashSize=\"" + std::to_string(p.hashSize) +
           "\" cipherAlgorithm=\"" + p.cipherAlgorithm + "\" cipherChaining=\"" + p.cipherChaining +
           "\" hashAlgorithm=\"" + p.hashAlgorithm + "\" saltValue=\"" + toBase64(p.salt) + "\"";
}

// The XML-headed scheme. It keeps the parameters of the data (`data_`) and of the password key
// (`key_`), the three encrypted verifier values and, once unlocked, the secret key, the password
// and the integrity key.
class AgileCipher final : public PackageCipher {
public:
    AgileCipher(uint16_t major, uint16_t minor, uint32_t flags, std::string_view xml)
        : major_(major), minor_(minor), flags_(flags) {
        pugi::xml_document doc;
        if (!doc.load_buffer(xml.data(), xml.size())) damaged("its encryption header is not well-formed XML");
        const pugi::xml_node root = doc.document_element();
        if (localName(root.name()) != "encryption") damaged("its encryption header is not an encryption element");
        const pugi::xml_node keyData = child(root, "keyData");
        if (!keyData) damaged("its encryption header has no keyData");
        data_ = readParams(keyData);
        // The integrity check is read but not needed to open: the save writes a new one.
        pugi::xml_node password;
        // Each keyEncryptor must be the password one, or the file is refused; when there are
        // several, the last encryptedKey found is the one used.
        if (const pugi::xml_node encryptors = child(root, "keyEncryptors")) {
            for (pugi::xml_node e : encryptors.children()) {
                if (e.type() != pugi::node_element || localName(e.name()) != "keyEncryptor") continue;
                if (std::string_view(e.attribute("uri").value()) != kPasswordUri)
                    unsupported(
                        "it is encrypted for a certificate as well as a password, which Quillmarch does not "
                        "keep when it saves");
                password = child(e, "encryptedKey");
            }
        }
        if (!password) damaged("its encryption header has no password key");
        key_ = readParams(password);
        // The spin is bounded because unlock hashes that many times.
        spinCount_ = number(password, "spinCount", 10000000);
        verifierInput_ = binary(password, "encryptedVerifierHashInput");
        verifierValue_ = binary(password, "encryptedVerifierHashValue");
        keyValue_ = binary(password, "encryptedKeyValue");
        // Each value must be whole AES blocks, as aesCbc requires.
        for (const std::string* v : {&verifierInput_, &verifierValue_, &keyValue_})
            if (v->size() % 16 != 0) damaged("its encryption header's verifier is not a whole number of AES blocks");
        // These minimums let unlock take saltSize bytes of the input, compare hashSize bytes of
        // the value and keep keyBytes of the key without running short.
        if (verifierInput_.size() < key_.saltSize || verifierValue_.size() < key_.hashSize ||
            keyValue_.size() < data_.keyBytes())
            damaged("its encryption header's verifier is cut short");
    }

    const char* scheme() const override { return "Agile"; }

    bool unlock(const std::string& password) override {
        const Secret pw = utf16Password(password);
        // The three values below are each decrypted under their own key, H(spun hash + block)
        // fitted to the key's length, with the key salt fitted to the block size as IV.
        const Secret h = spunHash(key_.hash, key_.salt, pw, spinCount_);
        const std::string iv = fitted(key_.salt, key_.blockSize);
        auto decrypted = [&](std::string_view blockKey, const std::string& value) {
            Secret k(fitted(digest(key_.hash, h.bytes + std::string(blockKey)), key_.keyBytes()));
            Secret out(value);
            aesCbc(false, k.bytes, iv, out.bytes.data(), out.bytes.data(), out.bytes.size());
            return out;
        };
        const Secret input = decrypted(block(kVerifierInputBlock), verifierInput_);
        const Secret value = decrypted(block(kVerifierValueBlock), verifierValue_);
        const std::string expected = digest(key_.hash, std::string_view(input.bytes).substr(0, key_.saltSize));
        // The password is right when the digest of the decrypted input's first saltSize bytes
        // begins the decrypted value. A wrong one returns false and leaves the cipher as it was.
        if (value.bytes.compare(0, expected.size(), expected) != 0) return false;
        Secret secret = decrypted(block(kKeyValueBlock), keyValue_);
        // The decrypted key is whole blocks; only keyBytes of it are the key.
        secret.bytes.resize(data_.keyBytes());
        secret_ = secret;
        // Kept so that renewed can derive keys from the password again.
        password_ = Secret(password);
        return true;
    }

    void decrypt(uint64_t index, char* data, size_t n) const override {
        aesCbc(false, secret_.bytes, segmentIv(index), data, data, n);
    }
    void encrypt(uint64_t index, char* data, size_t n) const override {
        aesCbc(true, secret_.bytes, segmentIv(index), data, data, n);
    }

    // Copies this cipher with new salts for both parameter sets, a new secret key and a new
    // integrity key, and encrypts new verifier values and the key under the password with the new
    // key salt. Parameters and spin are kept, and this cipher is not changed. Needs `password_`,
    // set by unlock or setPassword.
    std::unique_ptr<PackageCipher> renewed() const override {
        auto fresh = std::make_unique<AgileCipher>(*this);
        fresh->data_.salt = randomBytes(data_.saltSize);
        fresh->key_.salt = randomBytes(key_.saltSize);
        fresh->secret_ = Secret(randomBytes(data_.keyBytes()));
        fresh->integrityKey_ = Secret(randomBytes(data_.hashSize));
        const Secret pw = utf16Password(password_.bytes);
        const Secret h = spunHash(key_.hash, fresh->key_.salt, pw, spinCount_);
        const std::string iv = fitted(fresh->key_.salt, key_.blockSize);
        auto encrypted = [&](std::string_view blockKey, const std::string& value) {
            Secret k(fitted(digest(key_.hash, h.bytes + std::string(blockKey)), key_.keyBytes()));
            std::string out = blockPadded(value);
            aesCbc(true, k.bytes, iv, out.data(), out.data(), out.size());
            return out;
        };
        const Secret input(randomBytes(key_.saltSize));
        fresh->verifierInput_ = encrypted(block(kVerifierInputBlock), input.bytes);
        // The value is the digest of the random input, padded to blocks; a 64-byte SHA-512 digest
        // needs no padding.
        fresh->verifierValue_ = encrypted(block(kVerifierValueBlock), digest(key_.hash, input.bytes));
        fresh->keyValue_ = encrypted(block(kKeyValueBlock), fresh->secret_.bytes);
        return fresh;
    }

    void setPassword(const std::string& password) { password_ = Secret(password); }
    bool hasIntegrity() const override { return true; }
    Hash integrityHash() const override { return data_.hash; }
    std::string integrityKey() const override { return integrityKey_.bytes; }

    // The integrity key and the HMAC value are sealed under the package's secret key, each with an
    // IV of H(data salt + its block) fitted to the block size, so only a reader who has unlocked
    // can check them. The result is major, minor and flags, then the XML.
    std::string encryptionInfo(const std::string& hmacValue) const override {
        auto sealed = [&](std::string_view blockKey, const std::string& value) {
            std::string out = blockPadded(value);
            aesCbc(true, secret_.bytes, fitted(digest(data_.hash, data_.salt + std::string(blockKey)), data_.blockSize),
                   out.data(), out.data(), out.size());
            return out;
        };
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
            "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\" "
            "xmlns:c=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\"><keyData";
        writeParams(xml, data_);
        xml += "/><dataIntegrity encryptedHmacKey=\"" +
               toBase64(sealed(block(kIntegrityKeyBlock), integrityKey_.bytes)) + "\" encryptedHmacValue=\"" +
               toBase64(sealed(block(kIntegrityValueBlock), hmacValue)) + "\"/><keyEncryptors><keyEncryptor uri=\"" +
               kPasswordUri + "\"><p:encryptedKey spinCount=\"" + std::to_string(spinCount_) + "\"";
        writeParams(xml, key_);
        xml += " encryptedVerifierHashInput=\"" + toBase64(verifierInput_) + "\" encryptedVerifierHashValue=\"" +
               toBase64(verifierValue_) + "\" encryptedKeyValue=\"" + toBase64(keyValue_) +
               "\"/></keyEncryptor></keyEncryptors></encryption>";
        std::string out;
        // The eight-byte version and flags lead the XML, as read expects them at offsets 0, 2 and
        // 4.
        put16(out, major_);
        put16(out, minor_);
        put32(out, flags_);
        return out + xml;
    }

private:
    // H(data salt + index as four little-endian bytes) fitted to the block size; for example,
    // segment 0 hashes the salt followed by 00 00 00 00. The index is cut to 32 bits.
    std::string segmentIv(uint64_t index) const {
        std::string seed = data_.salt;
        put32(seed, static_cast<uint32_t>(index));
        return fitted(digest(data_.hash, seed), data_.blockSize);
    }

    uint16_t major_, minor_;
    uint32_t flags_;
    CipherParams data_, key_;
    uint32_t spinCount_ = 0;
    std::string verifierInput_, verifierValue_, keyValue_;
    Secret secret_, password_, integrityKey_;
};

// ---- Standard -------------------------------------------------------------------------------

constexpr uint32_t kFlagCryptoApi = 0x04, kFlagAes = 0x20;
// The number of hash rounds deriveKey spins.
constexpr uint32_t kStandardSpin = 50000;

// The binary-headed scheme: one key derived from the password and salt, AES in ECB with no
// per-segment IV, and no integrity check.
class StandardCipher final : public PackageCipher {
public:
    StandardCipher(std::string_view info) {
        // Version, flags, the header's size, the header, then the verifier.
        if (info.size() < 12) damaged("its encryption header is cut short");
        // The header's size sits at offset 8, after the version and flags.
        const uint32_t headerSize = le32(info.data() + 8);
        // The subtraction cannot wrap, since at least 12 bytes were checked above.
        if (headerSize < 32 || headerSize > info.size() - 12) damaged("its encryption header is cut short");
        prefix_ = std::string(info.substr(0, 12 + headerSize));
        const char* h = prefix_.data() + 12;
        // Inside the header: flags at 0, the cipher id at 8, the hash id at 12 and the key size at
        // 16.
        const uint32_t flags = le32(h);
        algId_ = le32(h + 8);
        const uint32_t algIdHash = le32(h + 12);
        keyBits_ = le32(h + 16);
        if (!(flags & kFlagAes) || !(flags & kFlagCryptoApi))
            unsupported("it is encrypted in a way Excel 2007 did not write (not AES through CryptoAPI)");
        // Accepts 0 or one of three cipher ids.
        if (algId_ != 0 && algId_ != 0x660E && algId_ != 0x660F && algId_ != 0x6610)
            unsupported("it is encrypted with a cipher other than AES");
        if (algIdHash != 0 && algIdHash != 0x8004) unsupported("it is encrypted with a hash other than SHA-1");
        if (keyBits_ != 128 && keyBits_ != 192 && keyBits_ != 256)
            damaged("its encryption header gives AES a key of " + std::to_string(keyBits_) + " bits");
        std::string_view v = info.substr(12 + headerSize);
        // The verifier holds a 4-byte salt size, a 16-byte salt, a 16-byte encrypted verifier, a
        // 4-byte hash size and a 32-byte encrypted hash, which is 72 bytes; anything after them is
        // kept whole in `rest_`.
        if (v.size() < 4 + 16 + 16 + 4 + 32) damaged("its encryption verifier is cut short");
        if (le32(v.data()) != 16) damaged("its encryption verifier's salt is not 16 bytes long");
        salt_ = std::string(v.substr(4, 16));
        verifier_ = std::string(v.substr(20, 16));
        if (le32(v.data() + 36) != 20) damaged("its encryption verifier's hash is not 20 bytes long");
        verifierHash_ = std::string(v.substr(40, 32));
        rest_ = std::string(v.substr(72));
    }

    const char* scheme() const override { return "Standard"; }

    bool unlock(const std::string& password) override {
        Secret k = deriveKey(password, salt_);
        Secret v(verifier_), vh(verifierHash_);
        // Both values are decrypted under the derived key. The password is right when the SHA-1 of
        // the verifier equals the first 20 bytes of the decrypted hash, which was padded to 32.
        aesEcb(false, k.bytes, v.bytes.data(), v.bytes.data(), v.bytes.size());
        aesEcb(false, k.bytes, vh.bytes.data(), vh.bytes.data(), vh.bytes.size());
        if (digest(Hash::Sha1, v.bytes) != vh.bytes.substr(0, 20)) return false;
        // Only a matching password replaces the key and the password.
        key_ = k;
        password_ = Secret(password);
        return true;
    }

    void setPassword(const std::string& password) { password_ = Secret(password); }
    // The segment index is not used: ECB takes no IV.
    void decrypt(uint64_t, char* data, size_t n) const override { aesEcb(false, key_.bytes, data, data, n); }
    void encrypt(uint64_t, char* data, size_t n) const override { aesEcb(true, key_.bytes, data, data, n); }

    // Keeps the header as it is and makes a new salt, key and random verifier; the verifier's
    // 20-byte SHA-1 is padded to 32 bytes, two blocks, and encrypted.
    std::unique_ptr<PackageCipher> renewed() const override {
        auto fresh = std::make_unique<StandardCipher>(*this);
        fresh->salt_ = randomBytes(16);
        fresh->key_ = deriveKey(password_.bytes, fresh->salt_);
        const Secret verifier(randomBytes(16));
        fresh->verifier_ = verifier.bytes;
        aesEcb(true, fresh->key_.bytes, fresh->verifier_.data(), fresh->verifier_.data(), 16);
        fresh->verifierHash_ = blockPadded(digest(Hash::Sha1, verifier.bytes));
        aesEcb(true, fresh->key_.bytes, fresh->verifierHash_.data(), fresh->verifierHash_.data(), 32);
        return fresh;
    }

    // There is no integrity value to write, so the HMAC is not used. The layout rebuilt here is
    // the one the constructor reads.
    std::string encryptionInfo(const std::string&) const override {
        std::string out = prefix_;
        put32(out, 16);
        out += salt_ + verifier_;
        put32(out, 20);
        return out + verifierHash_ + rest_;
    }

private:
    // SHA-1 spun 50,000 times, then widened to the key through the two pads of CryptoAPI.
    Secret deriveKey(const std::string& password, const std::string& salt) const {
        // The spun hash is hashed once more with four zero bytes appended, XORed into a 64-byte
        // pad of 0x36 and one of 0x5c, and the key is the start of SHA-1(first) + SHA-1(second),
        // 40 bytes. A 128-bit key takes 16 bytes from the first digest; a 256-bit key takes all 20
        // and 12 from the second.
        const Secret h = spunHash(Hash::Sha1, salt, utf16Password(password), kStandardSpin);
        Secret final(digest(Hash::Sha1, h.bytes + std::string("\0\0\0\0", 4)));
        Secret x1(std::string(64, '\x36')), x2(std::string(64, '\x5c'));
        for (size_t i = 0; i < final.bytes.size(); ++i) {
            x1.bytes[i] = static_cast<char>(x1.bytes[i] ^ final.bytes[i]);
            x2.bytes[i] = static_cast<char>(x2.bytes[i] ^ final.bytes[i]);
        }
        Secret key(digest(Hash::Sha1, x1.bytes) + digest(Hash::Sha1, x2.bytes));
        key.bytes.resize(keyBits_ / 8);
        return key;
    }

    std::string prefix_;  // version, flags, header size and header, kept as they are
    uint32_t algId_ = 0, keyBits_ = 0;
    std::string salt_, verifier_, verifierHash_, rest_;
    Secret key_, password_;
};

}  // namespace

// The first eight bytes are major, minor and flags. Version 4.4 is Agile and gets only the XML
// that follows them. A minor of 2 with major 2, 3 or 4 is Standard and gets the whole stream,
// since it reads its own version, flags and header. A minor of 3 with major 3 or 4 is refused as
// unsupported, and any other version as damaged.
std::unique_ptr<PackageCipher> PackageCipher::read(std::string_view info) {
    if (info.size() < 8) damaged("its encryption header is cut short");
    const uint16_t major = le16(info.data()), minor = le16(info.data() + 2);
    const uint32_t flags = le32(info.data() + 4);
    if (major == 4 && minor == 4) return std::make_unique<AgileCipher>(major, minor, flags, info.substr(8));
    if ((major == 2 || major == 3 || major == 4) && minor == 2) return std::make_unique<StandardCipher>(info);
    if ((major == 3 || major == 4) && minor == 3)
        unsupported("it is encrypted with the extensible scheme, which Quillmarch does not read");
    damaged("its encryption header has the unknown version " + std::to_string(major) + "." + std::to_string(minor));
}

// Builds a header whose salts and verifiers are zeros, just so the constructor's checks pass,
// gives it the password without unlocking, then renews it so that every random part is made
// afresh.
std::unique_ptr<PackageCipher> PackageCipher::make(bool agile, const std::string& password) {
    std::unique_ptr<PackageCipher> start;
    if (agile) {
        // The zero values are sized to pass the constructor: a 16-byte input (saltSize), a 64-byte
        // value (hashSize of SHA512) and a 32-byte key (256 bits).
        const std::string zero16 = toBase64(std::string(16, '\0'));
        const std::string zero64 = toBase64(std::string(64, '\0'));
        const std::string params =
            " saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" "
            "cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue=\"" +
            zero16 + "\"";
        const std::string xml = "<encryption><keyData" + params + "/><keyEncryptors><keyEncryptor uri=\"" +
                                kPasswordUri + "\"><encryptedKey spinCount=\"100000\"" + params +
                                " encryptedVerifierHashInput=\"" + zero16 + "\" encryptedVerifierHashValue=\"" +
                                zero64 + "\" encryptedKeyValue=\"" + toBase64(std::string(32, '\0')) +
                                "\"/></keyEncryptor></keyEncryptors></encryption>";
        // Version 4.4 with flags 0x40.
        auto cipher = std::make_unique<AgileCipher>(4, 4, 0x40, xml);
        cipher->setPassword(password);
        start = std::move(cipher);
    } else {
        std::string header;
        // The header: flags, extra size, cipher id, hash id, key bits, provider type, two reserved
        // words, then the provider's name.
        put32(header, kFlagCryptoApi | kFlagAes);
        put32(header, 0);       // no extra bytes
        put32(header, 0x660E);  // AES-128
        put32(header, 0x8004);  // SHA-1
        put32(header, 128);
        put32(header, 0x18);  // the AES provider's type
        put32(header, 0);
        put32(header, 0);
        // Each ASCII character is widened to two bytes as UTF-16LE, then a two-byte zero ends the
        // name.
        for (char c : std::string("Microsoft Enhanced RSA and AES Cryptographic Provider")) put16(header, c);
        put16(header, 0);
        std::string info;
        put16(info, 3);
        put16(info, 2);
        put32(info, kFlagCryptoApi | kFlagAes);
        put32(info, static_cast<uint32_t>(header.size()));
        info += header;
        put32(info, 16);
        // A salt size of 16, then 32 zeros for the salt and the encrypted verifier.
        info += std::string(32, '\0');
        put32(info, 20);
        // A hash size of 20, then 32 zeros for the padded encrypted hash.
        info += std::string(32, '\0');
        auto cipher = std::make_unique<StandardCipher>(info);
        cipher->setPassword(password);
        start = std::move(cipher);
    }
    return start->renewed();
}

std::optional<std::string> fromBase64(std::string_view text) {
    // The text must be a whole number of four-character groups, and '=' may only stand in the last
    // two places with nothing but '=' after it.
    if (text.size() % 4 != 0) return std::nullopt;
    size_t pad = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool letter =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=' && i + 2 >= text.size()) {
            ++pad;
        } else if (!letter || pad != 0) {
            return std::nullopt;
        }
    }
    // The library decodes padding as zero bytes, so the output is a full three bytes per group and
    // the padding is cut off after; for example, "QUI=" decodes to 3 bytes and keeps 2. Empty text
    // gives an empty string.
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0 || static_cast<size_t>(n) != out.size()) return std::nullopt;
    out.resize(out.size() - pad);
    return out;
}

std::string toBase64(std::string_view bytes) {
    // Four characters for each started group of three bytes, plus one for the terminator the
    // library writes; for example, 5 bytes need 8 characters and a 9-byte buffer.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace qm::wb::crypto
