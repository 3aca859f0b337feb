/*
 * Quotes bytes as a JSON string, walking them one character at a time with the UTF-8 decoder.
 */
#include "batch/json_text.h"

#include <cstdio>

#include "workbook/text/utf16.h"

namespace qm::batch {

namespace {

void appendEscape(std::string& out, unsigned code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    out += buf;
}

}  // namespace

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const char ch = s[i];
        const auto u = static_cast<unsigned char>(ch);
        const std::size_t length = wb::utf8CharAt(s, i).length;  // 0: no valid character starts here
        if (length == 0) {
            appendEscape(out, 0xDC00 + u);
            ++i;
            continue;
        }
        if (length > 1) {
            // A multibyte character is copied unchanged.
            out.append(s.substr(i, length));
            i += length;
            continue;
        }
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F)
                appendEscape(out, u);
            else
                out += ch;
        }
        ++i;
    }
    return out + "\"";
}

}  // namespace qm::batch
