/*
 * Lowers a code point through the C.UTF-8 locale, made once on the first call; without that
 * locale, ASCII letters alone.
 */
#include <locale.h>
#include <wctype.h>

#include "platform/letter_case.h"

namespace qm::platform {

char32_t lowerCase(char32_t c) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
    return c >= U'A' && c <= U'Z' ? c + 32 : c;
}

}  // namespace qm::platform
