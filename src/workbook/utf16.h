// UTF-8 and UTF-16LE, as the binary formats store their texts (record strings, compound-file
// names): one conversion each way for the whole program (the stored job's INI reader decodes
// Qt's UTF-16 escapes with it too). A lone surrogate, or a byte that starts no valid UTF-8
// sequence, becomes U+FFFD; but a text read from a workbook and written back into it keeps
// its code units (`keepLoneSurrogates`): a lone surrogate then takes the three bytes that would
// encode its value as any other code point (as WTF-8 does), and turns back into that code unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::wb {

void appendUtf8(std::string& out, uint32_t codePoint);

// UTF-16LE code units (two bytes each; an odd last byte is ignored) as UTF-8.
std::string utf16leToUtf8(std::string_view bytes, bool keepLoneSurrogates = false);

// The code points of a UTF-8 text.
std::vector<uint32_t> codePoints(std::string_view utf8, bool keepLoneSurrogates = false);

// A UTF-8 text as UTF-16LE code units.
std::string utf8ToUtf16le(std::string_view utf8, bool keepLoneSurrogates = false);

}  // namespace qm::wb
