// Protects a workbook package with a password, as Excel does, for bench/run's protected
// workloads: the engine's own encryptor (Agile, or Standard with --standard), the package read
// and encrypted a segment at a time, never held whole.
//
// usage: qm-bench-protect IN.xlsx OUT.xlsx PASSWORD_FILE [--standard]
// (the password is the file's first line, never an argument another user's `ps` would show)
#include <cstring>
#include <iostream>
#include <string>

#include "fixtures/compound_writer.h"
#include "platform/files.h"
#include "workbook/compound/cfb.h"
#include "workbook/crypto/package_cipher.h"

namespace {

using qm::wb::crypto::kSegment;

// The EncryptedPackage stream's bytes at [at, at + n): the package's size, then its segments.
void streamBytes(const qm::platform::File& in, uint64_t size, const qm::wb::crypto::PackageCipher& cipher, uint64_t at,
                 char* out, size_t n) {
    std::string segment;
    uint64_t loaded = UINT64_MAX;
    while (n != 0) {
        if (at < 8) {
            *out++ = static_cast<char>(size >> (8 * at));
            ++at, --n;
            continue;
        }
        const uint64_t index = (at - 8) / kSegment;
        if (index != loaded) {
            const uint64_t from = index * kSegment;
            const size_t plain = static_cast<size_t>(std::min<uint64_t>(kSegment, size - from));
            segment.assign((plain + 15) / 16 * 16, '\0');
            if (!in.readExactlyAt(from, segment.data(), plain)) throw std::runtime_error("the workbook cannot be read");
            cipher.encrypt(index, segment.data(), segment.size());
            loaded = index;
        }
        const size_t in_segment = static_cast<size_t>((at - 8) % kSegment);
        const size_t take = std::min(n, segment.size() - in_segment);
        std::memcpy(out, segment.data() + in_segment, take);
        out += take, at += take, n -= take;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--standard")) {
        std::cerr << "usage: qm-bench-protect IN.xlsx OUT.xlsx PASSWORD_FILE [--standard]\n";
        return 2;
    }
    try {
        auto in = qm::platform::File::openForReading(argv[1]);
        if (!in) throw std::runtime_error(in.fault().what);
        const uint64_t size = in->status()->size;
        auto passwordFile = qm::platform::File::openForReading(argv[3]);
        if (!passwordFile) throw std::runtime_error(passwordFile.fault().what);
        auto password = passwordFile->readRest();
        if (!password) throw std::runtime_error(password.fault().what);
        password->resize(password->find('\n') == std::string::npos ? password->size() : password->find('\n'));
        const auto cipher = qm::wb::crypto::PackageCipher::make(argc == 4, *password);
        qm::wb::crypto::wipe(*password);
        const uint64_t stored = 8 + (size + 15) / 16 * 16;
        const auto read = [&](uint64_t at, char* out, size_t n) { streamBytes(*in, size, *cipher, at, out, n); };
        // The integrity check covers the whole encrypted stream: one pass for it, one to write.
        std::string hmac;
        if (cipher->hasIntegrity()) {
            qm::wb::crypto::Hmac mac(cipher->integrityHash(), cipher->integrityKey());
            std::string piece(1 << 20, '\0');
            for (uint64_t at = 0; at < stored; at += piece.size()) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), stored - at));
                read(at, piece.data(), n);
                mac.add(std::string_view(piece.data(), n));
            }
            hmac = mac.finish();
        }
        const std::string draft = std::string(argv[2]) + ".draft";
        {
            auto made = qm::platform::File::openForWriting(draft, true, false);
            const std::string bytes = qm::test::version4File(std::string(4096, '\0'), std::string(4096, '\0'),
                                                             "EncryptedPackage", "EncryptionInfo");
            if (!made || !made->writeAt(0, bytes.data(), bytes.size())) throw std::runtime_error("no draft");
        }
        qm::wb::cfb::WriteOptions options;
        options.alsoReplaced = {{{"EncryptionInfo"}, cipher->encryptionInfo(hmac)}};
        qm::wb::cfb::CompoundFile::open(draft).writeWithStreamReplaced(argv[2], {"EncryptedPackage"},
                                                                       qm::wb::cfb::NewStream{stored, read}, options);
        (void)qm::platform::removeFile(draft);
    } catch (const std::exception& e) {
        std::cerr << "qm-bench-protect: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
