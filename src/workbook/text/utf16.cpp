/*
 * Converts between UTF-16LE bytes and UTF-8 through one decoder and one encoder. utf8CharAt checks
 * and decodes a single UTF-8 character, codePoints walks a text with it, and utf8ToUtf16le writes
 * those code points out as 16-bit units. utf16leToUtf8 pairs surrogates and hands each value to
 * appendUtf8. The keepLoneSurrogates flag is passed through every step, so a lone surrogate
 * survives a round trip in its three-byte form instead of becoming U+FFFD.
 */
#include "workbook/text/utf16.h"

namespace qm::wb {

// The byte count follows from the value's range, with no range check of its own, so a caller must
// pass at most U+10FFFF; a surrogate value comes out as three bytes starting ED. Example: U+20AC
// gives E2 82 AC.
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
        // A high surrogate (D800..DBFF) joins only with a low one (DC00..DFFF) right after it.
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else {
            // Any unit in D800..DFFF that reaches here is unpaired: a low surrogate, or a high one
            // at the end or before a unit that is not a low surrogate.
            appendUtf8(out, u >= 0xD800 && u < 0xE000 && !keepLoneSurrogates ? 0xFFFD : u);
        }
    }
    return out;
}

Utf8Char utf8CharAt(std::string_view s, std::size_t i, bool keepLoneSurrogates) {
    const std::size_t n = s.size();
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Whether the byte at k continues a sequence, within [lo, hi].
    const auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < n && at(k) >= lo && at(k) <= hi;
    };
    const auto bits = [&](std::size_t k) { return static_cast<uint32_t>(at(k) & 0x3F); };
    const unsigned char b = at(i);
    // Each branch that returns {} leaves length 0, meaning no character here; lead bytes 80..C1
    // and F5..FF reach the final return.
    if (b < 0x80) return {1, b};
    if (b >= 0xC2 && b <= 0xDF) {
        if (!cont(i + 1)) return {};
        return {2, (static_cast<uint32_t>(b & 0x1F) << 6) | bits(i + 1)};
    }
    if (b >= 0xE0 && b <= 0xEF) {
        // E0 needs A0..BF (no overlong forms); ED needs 80..9F (no surrogates), but where lone
        // surrogates are kept.
        const unsigned char hi = b == 0xED && !keepLoneSurrogates ? 0x9F : 0xBF;
        // Only the second byte's range depends on the lead; the third may be any continuation
        // byte. With keepLoneSurrogates, ED A0 80 decodes to 0xD800.
        if (!cont(i + 1, b == 0xE0 ? 0xA0 : 0x80, hi) || !cont(i + 2)) return {};
        return {3, (static_cast<uint32_t>(b & 0x0F) << 12) | (bits(i + 1) << 6) | bits(i + 2)};
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // F0 needs 90..BF (no overlong forms), F4 needs 80..8F (nothing past U+10FFFF).
        if (!cont(i + 1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) || !cont(i + 2) || !cont(i + 3)) return {};
        return {4, (static_cast<uint32_t>(b & 0x07) << 18) | (bits(i + 1) << 12) | (bits(i + 2) << 6) | bits(i + 3)};
    }
    return {};
}

std::vector<uint32_t> codePoints(std::string_view s, bool keepLoneSurrogates) {
    std::vector<uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char c = utf8CharAt(s, i, keepLoneSurrogates);
        // An undecodable byte becomes U+FFFD and only that byte is skipped, so each continuation
        // byte after a broken lead yields its own U+FFFD.
        out.push_back(c.length == 0 ? 0xFFFD : c.value);
        i += c.length == 0 ? 1 : c.length;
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
        // Values above U+FFFF split into a pair: U+1F600 minus 0x10000 is 0xF600, giving D800 +
        // 0x3D = D83D and DC00 + 0x200 = DE00. A kept lone surrogate is below 0x10000 and goes
        // back out as the single unit it was.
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
