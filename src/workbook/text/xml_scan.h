// Small pieces of XML reading shared by the engine's own scanners (the worksheet scanner, the
// reading of a sheet's header and footer, part names): a qualified name's halves, a hex digit,
// and the end of a start tag with quoted attribute values skipped. Internal to the engine.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm::wb {

// "x:headerFooter" -> "headerFooter"; a name without a prefix is its own local name.
inline std::string_view localName(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// "x:headerFooter" -> "x"; "" without a prefix.
inline std::string_view prefixName(std::string_view qname) {
    const auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

// The value of a hex digit of either case, or -1.
inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads on through a start tag's bytes from `i` to the first '>' or '<' outside a quoted
// attribute value, and returns its position, or `n` when the bytes end first. `quote` is the
// quote character of a value still open (0 outside one); it carries over between calls, so a
// tag can be read in pieces as a stream brings it.
inline std::size_t tagEnd(const char* data, std::size_t i, std::size_t n, char& quote) {
    for (; i < n; ++i) {
        const char c = data[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>' || c == '<') {
            break;
        }
    }
    return i;
}

}  // namespace qm::wb
