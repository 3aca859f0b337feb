// A decimal number's value, read as the C locale writes numbers whatever the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace qm::platform {

struct DecimalValue {
    double value = 0;
    // How many characters of the text the number took (0: the text starts with none).
    std::size_t length = 0;
    // The number is too large or too small in magnitude for a double: `value` is then
    // whatever the C++ library gives.
    bool outOfRange = false;
};

// The decimal number at the start of `text` (digits, an optional point and an optional
// exponent; no sign), the nearest double to it.
DecimalValue readDecimal(std::string_view text);

// The shortest text that readDecimal reads back as `value` (finite), as the C locale writes it:
// "100", "62.5".
std::string decimalText(double value);

}  // namespace qm::platform
