// The stored job's INI reader over any bytes: it never fails, a group holds keys exactly when
// some key lies under it, and every value it gives is valid UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/ini_job_file.h"
#include "fuzz_check.h"

namespace {

bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = qm::app::IniFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    bool anyUnder = false;
    for (const char* key : {"Quillmarch/Text1", "Quillmarch/Option1", "Quillmarch/Left Header Font Style", "Text1",
                            "Quillmarch/A", "A"}) {
        const auto text = file.text(key);
        if (text) QM_FUZZ_CHECK(validUtf8(*text), "key %s", key);
        QM_FUZZ_CHECK(!text || file.holds(key), "key %s", key);
        if (file.holds(key) && std::string_view(key).starts_with("Quillmarch/")) anyUnder = true;
    }
    if (anyUnder) QM_FUZZ_CHECK(file.hasGroup("Quillmarch"), "a key under the group, and no group");
    return 0;
}
