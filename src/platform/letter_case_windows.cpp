/*
 * Lowers ASCII directly and any other code point through the invariant locale's table, passing a
 * supplementary character as its surrogate pair and rebuilding the code point from the pair that
 * comes back.
 */
#include "platform/letter_case.h"
#include "platform/windows_support.h"

namespace qm::platform {

char32_t lowerCase(char32_t c) {
    if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 32 : c;
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return c;
    // The invariant locale's table, which takes a supplementary character as its two units.
    wchar_t in[2], out[2];
    int n = 1;
    if (c >= 0x10000) {
        in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        n = 2;
    } else {
        in[0] = static_cast<wchar_t>(c);
    }
    // A result whose length differs from the input's is not taken, and the code point stays as it
    // was.
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, n, out, 2, nullptr, nullptr, 0) != n) return c;
    if (n == 1) return static_cast<char16_t>(out[0]);
    return 0x10000 + ((static_cast<char32_t>(static_cast<char16_t>(out[0])) - 0xD800) << 10) +
           (static_cast<char32_t>(static_cast<char16_t>(out[1])) - 0xDC00);
}

}  // namespace qm::platform
