/*
 * Converts between UTF-16LE bytes and UTF-8. utf16leToUtf8 pairs surrogates and hands each value
 * to appendUtf8. codePoints decodes UTF-8 with its own lead-byte and continuation checks, and
 * utf8ToUtf16le writes those code points out as 16-bit units. keepLoneSurrogates flows through
 * both paths, so a lone surrogate keeps its code unit.
 */
#include "workbook/utf16.h"

namespace qm::wb {

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16leToUtf8(std::string_view bytes, bool keepLoneSurrogates) {
    std::string out;
    const size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    };
    for (size_t i = 0; i < units; ++i) {
        const uint32_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, u >= 0xD800 && u < 0xE000 && !keepLoneSurrogates ? 0xFFFD : u);
        }
    }
    return out;
}

std::vector<uint32_t> codePoints(std::string_view s, bool keepLoneSurrogates) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        // The lead byte gives the number of continuation bytes: 0 for ASCII, 1 for 110xxxxx, 2 for
        // 1110xxxx and 3 for 11110xxx. A stray continuation byte or F8..FF gives -1. The next line
        // keeps the lead's payload bits.
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        // All continuation bytes must lie inside the text before any is read, so a sequence cut
        // off at the end fails here.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto t = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
            if ((t & 0xC0) != 0x80)
                ok = false;
            else
                c = c << 6 | (t & 0x3F);
        }
        // The smallest value each length may encode, which rejects overlong forms: C0 80 decodes
        // to 0, below 0x80, and becomes U+FFFD.
        const uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : extra == 3 ? 0x10000 : 0;
        // On any failure only the lead byte is consumed, so the bytes after it are decoded afresh,
        // and each stray continuation byte gives its own U+FFFD. Leads F5..F7 pass the length test
        // but fail the U+10FFFF limit, e.g. F5 80 80 80 decodes to 0x140000.
        if (!ok || c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000 && !keepLoneSurrogates)) {
            out.push_back(0xFFFD);
            ++i;
        } else {
            out.push_back(c);
            i += static_cast<size_t>(extra) + 1;
        }
    }
    return out;
}

std::string utf8ToUtf16le(std::string_view utf8, bool keepLoneSurrogates) {
    std::string out;
    auto put = [&](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (uint32_t c : codePoints(utf8, keepLoneSurrogates)) {
        // Example: U+1F600 becomes D83D DE00, and put writes each unit low byte first.
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

}  // namespace qm::wb
