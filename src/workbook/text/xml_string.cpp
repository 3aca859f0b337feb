/*
 * Escapes and unescapes OOXML string text. encodeXstring walks the text byte by byte: it copies
 * valid multi-byte UTF-8 and replaces XML's three special characters with entities. It writes
 * control characters, U+FFFE, U+FFFF and any underscore that would start a literal escape as
 * _xHHHH_. decodeXstring finds each underscore, turns a valid escape back into UTF-8 and rejoins
 * surrogate pairs. escapeAt is the one test of what counts as an escape, so both directions agree
 * on it.
 */
#include "workbook/text/xml_string.h"

#include "workbook/text/utf16.h"
#include "workbook/text/xml_scan.h"

namespace qm::wb::xml {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The code unit of an escape "_xHHHH_" at text[i] (hex digits of either case), or -1.
long escapeAt(std::string_view text, std::size_t i) {
    // Seven bytes are needed: underscore, lowercase x, four hex digits and a closing underscore.
    // The x must be lowercase, but the digits may be of either case. Example: "_x000D_" gives 13.
    if (text.size() - i < 7 || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
    long unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int v = hexValue(text[k]);
        if (v < 0) return -1;
        unit = unit * 16 + v;
    }
    return unit;
}

void appendEscape(std::string& out, unsigned unit) {
    out += "_x";
    // Four upper-case hex digits, highest nibble first: unit 0x5F gives _x005F_.
    for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(unit >> shift) & 0xF];
    out += '_';
}

// Length of the well-formed UTF-8 sequence of two or more bytes starting at text[i] (its
// code point in cp), or 0 when the bytes there are not one.
std::size_t multiByteAt(std::string_view text, std::size_t i, char32_t& cp) {
    const Utf8Char c = utf8CharAt(text, i);
    // The caller only comes here for bytes 0x80 and up, where a length of 1 cannot occur, so
    // anything under 2 means invalid.
    if (c.length < 2) return 0;
    cp = c.value;
    return c.length;
}

}  // namespace

std::string encodeXstring(std::string_view text) {
    std::string out;
    // Reserves an eighth more than the input for entities and escapes; the string still grows past
    // that if it must.
    out.reserve(text.size() + text.size() / 8);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) {
            char32_t cp = 0;
            const std::size_t len = multiByteAt(text, i, cp);
            if (len == 0) {
                // An invalid byte becomes U+FFFD and only that byte is skipped. A three-byte
                // surrogate such as ED A0 80 therefore yields three replacements, since this
                // decoding does not keep lone surrogates.
                out += kReplacement;
                ++i;
            } else {
                // U+FFFE and U+FFFF are valid UTF-8 but not XML characters, so they are written as
                // their code unit.
                if (cp == 0xFFFE || cp == 0xFFFF)
                    appendEscape(out, cp);
                else
                    out.append(text.data() + i, len);
                i += len;
            }
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\t':
        case '\n': out += c; break;
        case '_':
            // A literal "_xHHHH_" would be read back as an escape: its underscore is escaped.
            if (escapeAt(text, i) >= 0)
                appendEscape(out, '_');
            else
                out += c;
            break;
        default:
            if (b < 0x20)
                appendEscape(out, b);  // control characters, CR included
            else
                out += c;
        }
        // Every single-byte case above consumes exactly one byte, unlike the multi-byte branch,
        // which steps past its own length and continues.
        ++i;
    }
    return out;
}

std::string decodeXstring(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t underscore = text.find('_', i);
        if (underscore == std::string_view::npos) break;
        // The text between one stop and the next underscore is copied unchanged.
        out.append(text.substr(i, underscore - i));
        i = underscore;
        const long unit = escapeAt(text, i);
        if (unit < 0) {
            // An underscore that starts no escape stays literal and the scan resumes one byte on.
            // So "__x0041_" keeps the first underscore and decodes the rest to "A".
            out += '_';
            ++i;
            continue;
        }
        i += 7;
        // A high-surrogate escape counts only with a low-surrogate escape right after it, so
        // _xD83D__xDE00_ becomes U+1F600. Without one it becomes U+FFFD, and the text after it is
        // read as usual.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long low = escapeAt(text, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                    (static_cast<char32_t>(low) - 0xDC00));
                i += 7;
            } else {
                out += kReplacement;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate with no high one before it has no character of its own.
            out += kReplacement;
        } else {
            appendUtf8(out, static_cast<char32_t>(unit));
        }
    }
    // After the loop breaks because no underscore is left, the rest of the text is copied here:
    // everything after the last underscore, or the whole text if there was none.
    if (i < n) out.append(text.substr(i));
    return out;
}

}  // namespace qm::wb::xml
