/*
 * Reads and writes the RC4 encryption record of a legacy workbook stream, in its plain or
 * CryptoAPI form, and encrypts or decrypts the stream's bytes with it. read() parses the record
 * and notes where the salt, verifier and verifier hash lie. unlock() derives a base key from a
 * password and checks it against the verifier. apply() then runs RC4 over any byte range, rekeyed
 * every 1024 bytes. make() and renewed() prepare a record for a save by writing a fresh salt and
 * an encrypted random verifier into a copy.
 */
#include "workbook/crypto/stream_cipher.h"

#include "workbook/error.h"

namespace qm::wb::crypto {

namespace {

// RC4 is rekeyed from blockKey() at each multiple of this many stream bytes.
constexpr uint64_t kBlock = 1024;

[[noreturn]] void damaged(const std::string& what) { throw PartFault(ErrorKind::Damaged, what); }

// Little-endian reads; each caller checks beforehand that the bytes are there.
uint16_t le16(const char* p) {
    return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
uint32_t le32(const char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
std::string bytes32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// The header's flag for document properties encrypted in a stream of their own.
constexpr uint32_t kDocProps = 0x08;

}  // namespace

StreamCipher::~StreamCipher() = default;

// Copies the record, offsets, key size, base key and password but not the cached RC4 state, so a
// copy starts with no keystream and rekeys on first use.
StreamCipher::StreamCipher(const StreamCipher& o)
    : cryptoApi_(o.cryptoApi_),
      keyBits_(o.keyBits_),
      docProps_(o.docProps_),
      filePass_(o.filePass_),
      saltAt_(o.saltAt_),
      verifierAt_(o.verifierAt_),
      hashAt_(o.hashAt_),
      hashSize_(o.hashSize_),
      base_(o.base_),
      password_(o.password_) {}

std::unique_ptr<StreamCipher> StreamCipher::read(std::string_view d) {
    // The first two bytes name the encryption: 0 is XOR, 1 is RC4, and any other value counts as
    // damage.
    if (d.size() < 2) damaged("its encryption record is cut short");
    const uint16_t type = le16(d.data());
    if (type == 0)
        throw PartFault(ErrorKind::UnsupportedFormat,
                        "it is protected with Excel's old XOR obfuscation, which Quillmarch does not read");
    if (type != 1) damaged("its encryption record names the unknown encryption " + std::to_string(type));
    if (d.size() < 6) damaged("its encryption record is cut short");
    const uint16_t major = le16(d.data() + 2), minor = le16(d.data() + 4);
    std::unique_ptr<StreamCipher> c(new StreamCipher);
    // The whole record is kept: unlock() reads the salt and verifier from it, and writeVerifier()
    // patches them in place.
    c->filePass_ = std::string(d);
    if (major == 1 && minor == 1) {
        // Excel 97's RC4: the salt, the verifier and its MD5 hash, 16 bytes each.
        if (d.size() < 6 + 48) damaged("its encryption record is cut short");
        // After the 2-byte type and 4-byte version come the salt, the verifier and the hash, 16
        // bytes each, at offsets 6, 22 and 38.
        c->saltAt_ = 6, c->verifierAt_ = 22, c->hashAt_ = 38, c->hashSize_ = 16;
        return c;
    }
    if ((major == 2 || major == 3 || major == 4) && minor == 2) {
        // CryptoAPI: flags, the header's size and the header, then the verifier.
        c->cryptoApi_ = true;
        if (d.size() < 14) damaged("its encryption record is cut short");
        c->docProps_ = (le32(d.data() + 6) & kDocProps) != 0;
        const uint32_t headerSize = le32(d.data() + 10);
        // The header must fit in what follows the 14 bytes of type, version, flags and size;
        // d.size() is at least 14 here, so the subtraction cannot wrap.
        if (headerSize < 32 || headerSize > d.size() - 14) damaged("its encryption header is cut short");
        const char* h = d.data() + 14;
        const uint32_t algId = le32(h + 8), algIdHash = le32(h + 12);
        c->keyBits_ = le32(h + 16);
        // A key size of 0 is taken as 40 bits.
        if (c->keyBits_ == 0) c->keyBits_ = 40;
        if (algId != 0 && algId != 0x6801)
            throw PartFault(ErrorKind::UnsupportedFormat, "it is encrypted with a cipher other than RC4");
        if (algIdHash != 0 && algIdHash != 0x8004)
            throw PartFault(ErrorKind::UnsupportedFormat, "it is encrypted with a hash other than SHA-1");
        if (c->keyBits_ < 40 || c->keyBits_ > 128 || c->keyBits_ % 8 != 0)
            damaged("its encryption header gives RC4 a key of " + std::to_string(c->keyBits_) + " bits");
        // The verifier follows the header: the salt size (must be 16), the salt, the encrypted
        // verifier, the hash size (must be 20) at v+36, and the encrypted hash, 60 bytes in all.
        const size_t v = 14 + headerSize;
        if (d.size() < v + 4 + 16 + 16 + 4 + 20) damaged("its encryption verifier is cut short");
        if (le32(d.data() + v) != 16) damaged("its encryption verifier's salt is not 16 bytes long");
        if (le32(d.data() + v + 36) != 20) damaged("its encryption verifier's hash is not 20 bytes long");
        c->saltAt_ = v + 4, c->verifierAt_ = v + 20, c->hashAt_ = v + 40, c->hashSize_ = 20;
        return c;
    }
    throw PartFault(ErrorKind::UnsupportedFormat,
                    "it is encrypted with the unknown version " + std::to_string(major) + "." + std::to_string(minor));
}

// Builds a record whose salt and verifier are zero and parses it with read(), so the offsets match
// those of a file that was read; renewed() then fills in a salt and verifier for `password`.
std::unique_ptr<StreamCipher> StreamCipher::make(bool cryptoApi, uint32_t keyBits, const std::string& password) {
    std::string d("\x01\x00", 2);
    if (!cryptoApi) {
        d += std::string("\x01\x00\x01\x00", 4) + std::string(48, '\0');
    } else {
        std::string header = bytes32(0x04) + bytes32(0) + bytes32(0x6801) + bytes32(0x8004) + bytes32(keyBits) +
                             bytes32(1) + bytes32(0) + bytes32(0);
        // The provider name is written as UTF-16LE, each character followed by a zero byte, and
        // two zero bytes end it.
        for (char c : std::string("Microsoft Enhanced Cryptographic Provider v1.0")) header += std::string{c, '\0'};
        header += std::string(2, '\0');
        d += std::string("\x02\x00\x02\x00", 4) + bytes32(0x04) + bytes32(static_cast<uint32_t>(header.size())) +
             header + bytes32(16) + std::string(32, '\0') + bytes32(20) + std::string(20, '\0');
    }
    std::unique_ptr<StreamCipher> start = read(d);
    start->password_ = Secret(password);
    return start->renewed();
}

const char* StreamCipher::scheme() const { return cryptoApi_ ? "RC4 CryptoAPI" : "RC4"; }

// The key of block `block` (1024 bytes of the stream each).
std::string StreamCipher::blockKey(uint32_t block) const {
    // CryptoAPI: SHA-1 of the base key and the block number. A 40-bit key keeps 5 bytes,
    // zero-padded to 16; other sizes keep keyBits_/8 bytes, so 128 bits keeps 16 of the 20.
    if (cryptoApi_) {
        std::string key = digest(Hash::Sha1, base_.bytes + bytes32(block));
        if (keyBits_ == 40) {
            key.resize(5);
            key.resize(16, '\0');
        } else {
            key.resize(keyBits_ / 8);
        }
        return key;
    }
    // Plain RC4: MD5 of the base key's first 5 bytes and the block number, which gives a 16-byte
    // key.
    std::string key = digest(Hash::Md5, base_.bytes.substr(0, 5) + bytes32(block));
    return key;
}

Secret StreamCipher::baseFor(const std::string& password, const std::string& salt) const {
    const Secret pw = utf16Password(password);
    if (cryptoApi_) return Secret(digest(Hash::Sha1, salt + pw.bytes));
    const Secret h0(digest(Hash::Md5, pw.bytes));
    Secret buffer;
    // Sixteen copies of 5 hash bytes plus the 16-byte salt, so 336 bytes are hashed.
    for (int i = 0; i < 16; ++i) buffer.bytes += h0.bytes.substr(0, 5) + salt;
    return Secret(digest(Hash::Md5, buffer.bytes));
}

bool StreamCipher::unlock(const std::string& password) {
    Secret base = baseFor(password, filePass_.substr(saltAt_, 16));
    // The candidate goes into base_ because blockKey() reads it there; the old base waits in
    // `base` in case the verifier does not match.
    std::swap(base_, base);
    Rc4 rc4(blockKey(0));
    Secret verifier(filePass_.substr(verifierAt_, 16)), hash(filePass_.substr(hashAt_, hashSize_));
    // One RC4 run decrypts both values, the hash continuing where the 16 verifier bytes end, just
    // as writeVerifier() encrypts them.
    rc4.apply(verifier.bytes.data(), verifier.bytes.size());
    rc4.apply(hash.bytes.data(), hash.bytes.size());
    if (digest(cryptoApi_ ? Hash::Sha1 : Hash::Md5, verifier.bytes) != hash.bytes) {
        std::swap(base_, base);
        return false;
    }
    password_ = Secret(password);
    // Drops any RC4 state that was keyed from an earlier base.
    rc4_.reset();
    return true;
}

// `at` is the position in the stream. The cached RC4 state is reused when it is on the same block
// and not past `at`; otherwise it is rekeyed at the block's start.
void StreamCipher::apply(uint64_t at, char* data, size_t n) const {
    while (n != 0) {
        const uint64_t block = at / kBlock;
        if (!rc4_ || rc4Block_ != block || rc4At_ > at) {
            const Secret key(blockKey(static_cast<uint32_t>(block)));
            rc4_ = std::make_unique<Rc4>(key.bytes);
            rc4Block_ = block;
            rc4At_ = block * kBlock;
        }
        rc4_->skip(static_cast<size_t>(at - rc4At_));
        // Stops at the block's end: with `at` 1000 and n 100, 24 bytes go under block 0, then 76
        // from 1024 under block 1.
        const size_t take = static_cast<size_t>(std::min<uint64_t>(n, (block + 1) * kBlock - at));
        rc4_->apply(data, take);
        at += take, data += take, n -= take;
        rc4At_ = at;
    }
}

void StreamCipher::writeVerifier(const std::string& salt, const std::string& verifier) {
    filePass_.replace(saltAt_, 16, salt);
    Rc4 rc4(blockKey(0));
    // base_ must already come from `salt`, since blockKey(0) reads it.
    std::string v = verifier, hash = digest(cryptoApi_ ? Hash::Sha1 : Hash::Md5, verifier);
    rc4.apply(v.data(), v.size());
    rc4.apply(hash.data(), hash.size());
    filePass_.replace(verifierAt_, 16, v);
    filePass_.replace(hashAt_, hashSize_, hash);
}

std::unique_ptr<StreamCipher> StreamCipher::renewed() const {
    std::unique_ptr<StreamCipher> fresh(new StreamCipher(*this));
    const std::string salt = randomBytes(16);
    // base_ is set before writeVerifier(), whose encryption uses blockKey(0); password_ carries
    // over from the copy.
    fresh->base_ = baseFor(password_.bytes, salt);
    fresh->writeVerifier(salt, Secret(randomBytes(16)).bytes);
    return fresh;
}

}  // namespace qm::wb::crypto
