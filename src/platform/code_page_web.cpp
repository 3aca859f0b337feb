// The browser's code pages: emscripten's C library converts with its own tables, which lack
// the Mac's (Mac Roman, the one Excel 5.0/95 on the Mac wrote) and put "*" in place of a
// character a code page has no place for. Mac Roman is converted here; the others through
// iconv, where a character put in place of another is a character with no place.
#include <array>
#include <cstdint>
#include <string>

#include "platform/code_page.h"
#include "platform/code_page_iconv.h"

namespace qm::platform {

namespace {

// Mac Roman's characters for the bytes 0x80 to 0xFF (below them, ASCII), as GNU's C library
// has them, so that the page reads and writes what the command does (0xC6 is U+0394, the Apple
// logo at 0xF0 a private character, U+E01E).
constexpr std::array<char16_t, 128> kMacRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x0394, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xE01E, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

bool isMacRoman(unsigned codePage) { return codePage == 10000 || codePage == 32768; }

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string fromMacRoman(std::string_view bytes) {
    std::string out;
    for (char b : bytes) {
        const auto byte = static_cast<uint8_t>(b);
        appendUtf8(out, byte < 0x80 ? byte : kMacRoman[byte - 0x80]);
    }
    return out;
}

Result<std::string> toMacRoman(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (i + length > utf8.size()) return fault("the text is not UTF-8");
        uint32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            size_t at = 0;
            while (at < kMacRoman.size() && kMacRoman[at] != c) ++at;
            if (at == kMacRoman.size())
                return fault("the text has no place in code page 10000 at byte " + std::to_string(i));
            out += static_cast<char>(0x80 + at);
        }
        i += length;
    }
    return out;
}

}  // namespace

Result<std::string> fromCodePage(unsigned codePage, std::string_view bytes) {
    if (isMacRoman(codePage)) return fromMacRoman(bytes);
    return iconv_code_page::convert(iconv_code_page::name(codePage), "UTF-8", bytes, codePage);
}

Result<std::string> toCodePage(unsigned codePage, std::string_view utf8) {
    if (isMacRoman(codePage)) return toMacRoman(utf8);
    return iconv_code_page::convert("UTF-8", iconv_code_page::name(codePage), utf8, codePage);
}

}  // namespace qm::platform
