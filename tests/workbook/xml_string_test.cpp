/*
 * Tests encodeXstring and decodeXstring, which carry arbitrary UTF-8 text through XML element
 * content using `_xHHHH_` escapes. The table rows fix the encoder's exact output. They also send
 * that output through pugixml and decodeXstring, expecting the text back. The decode table checks
 * that the decoder accepts either hex case, joins surrogate pairs, replaces lone surrogates, and
 * never rescans what an escape produced. One further test round-trips every Unicode scalar value
 * in a single string.
 */
#include "workbook/text/xml_string.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <optional>
#include <string>

namespace qm::wb::xml {
namespace {

using namespace std::string_literals;

// In the rows below, each byte of an invalid UTF-8 sequence becomes one copy of this. For example,
// the three bytes of EncodedSurrogate give three copies.
const std::string kFFFD = "\xEF\xBF\xBD";
const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600

// The element text an XML reader hands over for encodeXstring's output.
std::string readAsElementText(const std::string& encoded) {
    // Wrapping the text in an element and parsing it makes pugixml resolve entities and line ends
    // as any XML reader would. The default parse turns `\r\n` into `\n`, which is why CR must
    // reach the reader escaped.
    const std::string xml = "<t>" + encoded + "</t>";
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    EXPECT_TRUE(parsed) << parsed.description() << " in " << xml;
    return doc.child("t").text().get();
}

// `name` becomes the test's name through the generator below, so it must be unique and made only
// of letters, digits and underscores.
struct EncodeRow {
    const char* name;
    std::string text;
    std::string encoded;
    // What decoding gives back, where it is not the text itself (invalid UTF-8).
    std::optional<std::string> back = std::nullopt;
};

// Control characters other than tab and LF are escaped, as are U+FFFE and U+FFFF, while DEL stays
// raw. Text that already looks like an escape (lowercase x, exactly four hex digits, closing
// underscore) has its leading `_` written as `_x005F_`. In "_x0041_x0042_", the two lookalikes
// share an underscore, and each one gets its own `_x005F_`.
const EncodeRow kEncodeRows[] = {
    {"Empty", "", ""},
    {"Plain", "Page 1 of 3", "Page 1 of 3"},
    {"XmlSpecials", "a&b<c>d\"e'", "a&amp;b&lt;c&gt;d\"e'"},
    {"EntityLookalike", "&amp;", "&amp;amp;"},
    {"Cr", "a\rb", "a_x000D_b"},
    {"CrLf", "a\r\nb", "a_x000D_\nb"},
    {"Lf", "a\nb", "a\nb"},
    {"Tab", "a\tb", "a\tb"},
    {"Nul", "a\0b"s, "a_x0000_b"},
    {"U0001", "\x01", "_x0001_"},
    {"U000B", "\x0B", "_x000B_"},
    {"U001F", "x\x1Fy", "x_x001F_y"},
    {"U007FStaysRaw", "\x7F", "\x7F"},
    {"LiteralEscape", "_x0041_", "_x005F_x0041_"},
    {"LiteralEscapeLowercaseHex", "_x00ff_", "_x005F_x00ff_"},
    {"LiteralEscapeOfUnderscore", "_x005F_", "_x005F_x005F_"},
    {"LiteralEscapesSharingUnderscore", "_x0041_x0042_", "_x005F_x0041_x005F_x0042_"},
    {"LiteralEscapeAfterUnderscore", "__x0041__", "__x005F_x0041__"},
    {"CapitalXIsNotAnEscape", "_X0041_", "_X0041_"},
    {"TooFewDigits", "_x00_", "_x00_"},
    {"NonHexDigit", "_x00G1_", "_x00G1_"},
    {"CutOffAtEnd", "ab_x004", "ab_x004"},
    {"Cyrillic", "Привет", "Привет"},
    {"Cjk", "日本語", "日本語"},
    {"Emoji", "a" + kGrin + "b", "a" + kGrin + "b"},
    {"UFFFE", "\xEF\xBF\xBE", "_xFFFE_"},
    {"UFFFF", "x\xEF\xBF\xBF", "x_xFFFF_"},
    {"InvalidByte", "a\xFF!", "a" + kFFFD + "!", "a" + kFFFD + "!"},
    {"StrayContinuation", "\x80", kFFFD, kFFFD},
    {"TruncatedSequence", "\xE2\x82", kFFFD + kFFFD, kFFFD + kFFFD},
    {"Overlong", "\xC0\xAF", kFFFD + kFFFD, kFFFD + kFFFD},
    {"EncodedSurrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD},
    {"PastLastCodePoint", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD, kFFFD + kFFFD + kFFFD + kFFFD},
    {"Mixed", "&L_x000D_\r\n&P<", "&amp;L_x005F_x000D__x000D_\n&amp;P&lt;"},
};

class EncodeTest : public testing::TestWithParam<EncodeRow> {};

TEST_P(EncodeTest, Encodes) {
    const EncodeRow& row = GetParam();
    EXPECT_EQ(encodeXstring(row.text), row.encoded);
}

TEST_P(EncodeTest, RoundTripsThroughXml) {
    const EncodeRow& row = GetParam();
    // `back` is set only for invalid UTF-8, whose replacement characters cannot give the original
    // bytes back; every other row must return its text unchanged.
    EXPECT_EQ(decodeXstring(readAsElementText(encodeXstring(row.text))), row.back.value_or(row.text));
}

INSTANTIATE_TEST_SUITE_P(Rows, EncodeTest, testing::ValuesIn(kEncodeRows),
                         [](const testing::TestParamInfo<EncodeRow>& info) { return info.param.name; });

TEST(EncodeXstring, EveryCodePointRoundTrips) {
    std::string text = "_x0041__xD83D__xdE00__x005F_";  // look like escapes, are text
    // Appends the UTF-8 form of cp. For example, U+20AC gives E0|2 = E2, then 80|(0x82&3F) = 82,
    // then 80|(0xAC&3F) = AC.
    auto add = [&](char32_t cp) {
        if (cp < 0x80) {
            text += static_cast<char>(cp);
        } else if (cp < 0x800) {
            text += static_cast<char>(0xC0 | (cp >> 6));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            text += static_cast<char>(0xE0 | (cp >> 12));
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (cp >> 18));
            text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not scalar values, and their UTF-8 form is invalid input that would come
        // back as replacement characters.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        add(cp);
    }
    const std::string encoded = encodeXstring(text);
    const std::string back = decodeXstring(readAsElementText(encoded));
    // The size is compared first to stop early. The contents are then compared with EXPECT_TRUE so
    // that a failure does not print both multi-megabyte strings.
    ASSERT_EQ(back.size(), text.size());
    EXPECT_TRUE(back == text);
}

TEST(DecodeXstring, Decodes) {
    const struct {
        std::string text;
        std::string expected;
    } rows[] = {
        {"", ""},
        {"_x0041_", "A"},
        {"a_x0009_b", "a\tb"},
        {"_x000D__x000A_", "\r\n"},
        {"_x0000_", "\0"s},
        {"_x00e9_ _x00E9_", "é é"},
        {"_x20AC_", "€"},
        {"_xFFFD_", kFFFD},
        {"_X0041_", "_X0041_"},
        {"_x00_", "_x00_"},
        {"_x0041", "_x0041"},
        {"_x00G1_", "_x00G1_"},
        {"_x005F_x0041_", "_x0041_"},  // the produced "_" is not read again
        {"_x005F__x0041_", "_A"},
        {"_x0041_x0042_", "Ax0042_"},
        {"__x0041__", "_A_"},
        {"_xD83D__xDE00_", kGrin},  // a surrogate pair
        {"_xd83d__xde00_", kGrin},
        {"a_xD83D__xDE00_b", "a" + kGrin + "b"},
        {"_xD83D_", kFFFD},  // high surrogate alone
        {"_xD83D_x", kFFFD + "x"},
        {"_xD83D__x0041_", kFFFD + "A"},
        {"_xD83D_\xF0\x9F\x98\x80", kFFFD + kGrin},
        {"_xDE00_", kFFFD},  // low surrogate alone
        {"_xDE00__xD83D_", kFFFD + kFFFD},
        {"_xD83D__xD83D__xDE00_", kFFFD + kGrin},
        {"日本語_", "日本語_"},
    };
    // Streaming the input names the row that fails, since the rows have no names of their own.
    for (const auto& row : rows) EXPECT_EQ(decodeXstring(row.text), row.expected) << row.text;
}

}  // namespace
}  // namespace qm::wb::xml
