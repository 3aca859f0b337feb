// UTF-8 and UTF-16LE, as the binary formats store their texts (record strings, compound-file
// names): one conversion each way for the whole program (the stored job's INI reader decodes
// Qt's UTF-16 escapes with it too). A lone surrogate, or a byte that starts no valid UTF-8
// sequence, becomes U+FFFD; but a text read from a workbook and written back into it keeps
// its code units (`keepLoneSurrogates`): a lone surrogate then takes the three bytes that would
// encode its value as any other code point (as WTF-8 does), and turns back into that code unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::wb {

void appendUtf8(std::string& out, uint32_t codePoint);

// The well-formed UTF-8 character that starts at s[i] (i < s.size()): its length in bytes (1 to
// 4) and its code point; a length of 0 where none starts there (a stray continuation byte, a
// sequence cut short, an overlong form, a surrogate, a value past U+10FFFF). With
// `keepLoneSurrogates`, a surrogate's three bytes are a character (see above). The program's one
// UTF-8 decoder: every reader of UTF-8 text goes through it.
struct Utf8Char {
    std::size_t length = 0;
    uint32_t value = 0;
};
Utf8Char utf8CharAt(std::string_view s, std::size_t i, bool keepLoneSurrogates = false);

// UTF-16LE code units (two bytes each; an odd last byte is ignored) as UTF-8.
std::string utf16leToUtf8(std::string_view bytes, bool keepLoneSurrogates = false);

// The code points of a UTF-8 text.
std::vector<uint32_t> codePoints(std::string_view utf8, bool keepLoneSurrogates = false);

// A UTF-8 text as UTF-16LE code units.
std::string utf8ToUtf16le(std::string_view utf8, bool keepLoneSurrogates = false);

}  // namespace qm::wb
