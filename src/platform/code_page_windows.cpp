/*
 * Converts between workbook code pages and UTF-8 through the system's calls, by way of UTF-16:
 * each direction maps the workbook's number to Windows' own, rejects code pages the system lacks,
 * then asks each call first for the size it needs and then fills a buffer of that size.
 */
#include <windows.h>

#include <string>

#include "platform/code_page.h"

namespace qm::platform {

namespace {

// Windows' number for a code page as a workbook names it: the Mac's Roman by its Windows number.
UINT windowsCodePage(unsigned codePage) {
    switch (codePage) {
    case 32768: return 10000;
    case 32769: return 1252;  // what the oldest Excel versions wrote for Windows ANSI
    case 367: return 20127;   // US-ASCII
    // Other numbers pass through unchanged, so 1250 stays 1250 and IsValidCodePage decides whether
    // the system has it.
    default: return static_cast<UINT>(codePage);
    }
}

Fault unknown(unsigned codePage) {
    return fault("the code page " + std::to_string(codePage) + " is not known here", Fault::Kind::Unsupported);
}

}  // namespace

Result<std::string> fromCodePage(unsigned codePage, std::string_view bytes) {
    // Empty text returns at once, since a size query over zero bytes returns 0, which would read
    // as a fault below.
    if (bytes.empty()) return std::string();
    const UINT cp = windowsCodePage(codePage);
    if (!IsValidCodePage(cp)) return unknown(codePage);
    const int in = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), in, nullptr, 0);
    // With MB_ERR_INVALID_CHARS, bytes that are not text in the code page make the size query
    // return 0.
    if (units <= 0) return fault("the text has no place in code page " + std::to_string(codePage));
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), in, wide.data(), units);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data(), size, nullptr, nullptr);
    return out;
}

Result<std::string> toCodePage(unsigned codePage, std::string_view utf8) {
    if (utf8.empty()) return std::string();
    const UINT cp = windowsCodePage(codePage);
    if (!IsValidCodePage(cp)) return unknown(codePage);
    const int in = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
    // Invalid UTF-8 fails the size query here, just as bad bytes do in fromCodePage.
    if (units <= 0) return fault("the text is not UTF-8");
    std::wstring wide(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, wide.data(), units);
    // No best-fit mapping: a character the code page lacks is a fault, not a look-alike.
    BOOL lost = FALSE;
    const DWORD flags = WC_NO_BEST_FIT_CHARS;
    // The lost flag turns true when any character had to be replaced by the code page's default
    // character.
    const int size = WideCharToMultiByte(cp, flags, wide.data(), units, nullptr, 0, nullptr, &lost);
    if (size <= 0 || lost) return fault("the text has no place in code page " + std::to_string(codePage));
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(cp, flags, wide.data(), units, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace qm::platform
