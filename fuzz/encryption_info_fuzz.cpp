// The readers of a protected workbook's encryption over any bytes: the first byte chooses the
// EncryptionInfo stream of a package (even) or the FILEPASS record of a legacy workbook (odd),
// and the rest is read as one. Either reads it or refuses with a PartFault and a clause; a
// legacy workbook's cipher is also tried with a password, and a stream position run through
// it. Anything else thrown, or a read past the bytes (the sanitizers see it), is a fault.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "workbook/crypto/package_cipher.h"
#include "workbook/crypto/stream_cipher.h"
#include "workbook/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        if (data[0] % 2 == 0) {
            // Opening needs the scheme's whole key derivation (up to ten million hashes): the
            // reading alone is fuzzed.
            const auto cipher = qm::wb::crypto::PackageCipher::read(bytes);
            const std::string_view scheme = cipher->scheme();
            QM_FUZZ_CHECK(scheme == "Agile" || scheme == "Standard", "an unknown scheme was read");
        } else {
            const auto cipher = qm::wb::crypto::StreamCipher::read(bytes);
            if (cipher->unlock("password")) {
                std::string run(3000, 'x');
                cipher->apply(1000, run.data(), run.size());
                const auto renewed = cipher->renewed();
                QM_FUZZ_CHECK(renewed->filePass().size() == bytes.size(), "a renewed record of another length");
            }
        }
    } catch (const qm::wb::PartFault& e) {
        QM_FUZZ_CHECK(*e.what(), "a refusal without a clause");
    }
    return 0;
}
