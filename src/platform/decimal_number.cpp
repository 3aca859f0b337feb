#include "platform/decimal_number.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace qm::platform {

DecimalValue readDecimal(std::string_view text) {
    DecimalValue read;
#if defined(__cpp_lib_to_chars)
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(text.data(), last, read.value, std::chars_format::general);
    read.length = static_cast<std::size_t>(result.ptr - text.data());
    read.outOfRange = result.ec == std::errc::result_out_of_range;
#else
    // A C++ library without from_chars for floating point (libc++ before 17, as emscripten
    // has it): strtod in the C locale, over a copy that ends where the text does.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    read.value = strtod_l(copy.c_str(), &end, c);
    read.length = static_cast<std::size_t>(end - copy.c_str());
    read.outOfRange = errno == ERANGE;
#endif
    return read;
}

}  // namespace qm::platform
