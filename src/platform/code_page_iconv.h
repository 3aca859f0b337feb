// The code pages through the C library's iconv, for the systems that have it (Linux, and the
// browser for all but the Mac's). Internal to the platform layer.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qm::platform::iconv_code_page {

// iconv's name for a Windows code page; the Mac's own code pages by their name.
std::string name(unsigned codePage);

// Converts `in` from one encoding to the other in one go; the fault says what stopped it. A
// character the library put in place of another (some count them rather than stop) had no
// place in the code page either.
Result<std::string> convert(const std::string& from, const std::string& to, std::string_view in, unsigned codePage);

}  // namespace qm::platform::iconv_code_page
