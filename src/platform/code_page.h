// Text in the code pages of older file formats (an Excel 5.0/95 workbook keeps its texts as
// bytes in the code page its CODEPAGE record names), converted with the system's own tables.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qm::platform {

// `bytes` in Windows code page `codePage` (1252, 1250, 437, 932, 10000 for Mac Roman, ...) as
// UTF-8. Fails when the system does not know the code page or the bytes are not text in it.
Result<std::string> fromCodePage(unsigned codePage, std::string_view bytes);

// `utf8` in the code page. Fails when the system does not know the code page or a character has
// no place in it.
Result<std::string> toCodePage(unsigned codePage, std::string_view utf8);

}  // namespace qm::platform
