#include "platform/decimal_number.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <iomanip>
#include <locale>
#include <locale.h>
#include <sstream>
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

std::string decimalText(double value) {
#if defined(__cpp_lib_to_chars)
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
#else
    // Without to_chars for floating point: the fewest decimals that read back as the same
    // number, and where none up to 17 do (a number too small for them), its 17 significant digits.
    const auto written = [value](bool fixed, int precision) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        if (fixed) out << std::fixed;
        out << std::setprecision(precision) << value;
        return out.str();
    };
    for (int decimals = 0; decimals <= 17; ++decimals) {
        std::string text = written(true, decimals);
        if (readDecimal(text).value == value) return text;
    }
    return written(false, 17);
#endif
}

}  // namespace qm::platform
