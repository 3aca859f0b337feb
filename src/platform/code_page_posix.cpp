/*
 * Each direction hands the code page's iconv name and UTF-8 to the shared converter, which reports
 * faults by the workbook's own code page number.
 */
#include "platform/code_page.h"
#include "platform/code_page_iconv.h"

namespace qm::platform {

Result<std::string> fromCodePage(unsigned codePage, std::string_view bytes) {
    return iconv_code_page::convert(iconv_code_page::name(codePage), "UTF-8", bytes, codePage);
}

Result<std::string> toCodePage(unsigned codePage, std::string_view utf8) {
    return iconv_code_page::convert("UTF-8", iconv_code_page::name(codePage), utf8, codePage);
}

}  // namespace qm::platform
