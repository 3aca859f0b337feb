/*
 * Tests the header and footer text functions. `split` turns a header or footer string into its
 * left, center and right sections, and `join` builds such a string back from them. `excelLength`
 * counts the text's length in UTF-16 code units, and `printingProblems` lists the sentences
 * describing what will not print as typed. The split and join tables are each run through a
 * parameterised suite, where every row also checks the round trip between `join` and `split`. Rows
 * marked as mended allow `join` to change a section, but the result must still be stable.
 */
#include "workbook/text/header_footer_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace qm::wb::hf {

// How GoogleTest shows a Sections value in a failure message.
static void PrintTo(const Sections& s, std::ostream* os) {
    *os << "{left \"" << s.left << "\", center \"" << s.center << "\", right \"" << s.right << "\"}";
}

namespace {

// Long sections on both sides of a "&&" check that the pair stays with the left section however
// long the texts are.
const std::string kLongA(4000, 'a');
const std::string kLongB(4000, 'b');

// `name` becomes the GoogleTest name of the instance, so each must be unique and made of letters,
// digits or underscores only.
struct SplitRow {
    const char* name;
    std::string text;
    Sections expected;
    // join() has to mend a section of this split (a trailing "&" or an open &"font
    // followed by another section), so joining and splitting again does not give it back.
    bool mended = false;
};

// The rows pin the splitting rules. Text before the first section code goes to the center, as in
// "a&Lb&Cc", which gives left "b" and center "ac". A repeated code appends to its section. "&&" is
// one literal pair and never starts a code, and lowercase letters are no section codes. Inside
// &"…" section codes are font text until the closing quote, and an unclosed quote takes the rest.
const SplitRow kSplitRows[] = {
    {"Empty", "", {"", "", ""}},
    {"OnlySectionCodes", "&L&C&R", {"", "", ""}},
    {"SectionCodesOutOfOrder", "&Rr&Cc&Ll", {"l", "c", "r"}},
    {"OnlyOtherCodes", "&P&N&D&T", {"", "&P&N&D&T", ""}},
    {"PlainTextIsCenter", "hello", {"", "hello", ""}},
    {"TextBeforeFirstCode", "head&Lleft&Rright", {"left", "head", "right"}},
    {"TextBeforeFirstCodeContinuedByC", "a&Lb&Cc", {"b", "ac", ""}},
    {"RepeatedSectionCode", "&Lone&Ctwo&Lthree", {"onethree", "two", ""}},
    {"SameCodeTwiceInARow", "&La&L&Lb", {"ab", "", ""}},
    {"DoubleAmpAtStart", "&&Lx", {"", "&&Lx", ""}},
    {"DoubleAmpInMiddle", "&La&&b", {"a&&b", "", ""}},
    {"DoubleAmpAtEnd", "&Lab&&", {"ab&&", "", ""}},
    {"DoubleAmpBeforeSectionCode", "&La&&&Rb", {"a&&", "", "b"}},
    {"DoubleAmpThenSectionLetter", "&L&&C&&R", {"&&C&&R", "", ""}},
    {"DoubleAmpsAsWholeSections", "&L&&&C&&&R&&", {"&&", "&&", "&&"}},
    {"TripleAmpThenL", "&&&L", {"", "&&", ""}},
    {"LoneAmp", "&", {"", "&", ""}},
    {"TripleAmp", "&&&", {"", "&&&", ""}},
    {"TrailingAmp", "&Labc&", {"abc&", "", ""}},
    {"TrailingAmpBeforeEarlierSection", "&Rr&Lx&", {"x&", "", "r"}, true},
    {"OnlyAmpBeforeEarlierSection", "&Cc&L&", {"&", "c", ""}, true},
    {"FontWithSectionCodesInside", "&L&\"Arial&L,Bold&R\"x&Ry", {"&\"Arial&L,Bold&R\"x", "", "y"}},
    {"FontWithAmpsInside", "&C&\"a&&b&\"&Lz", {"z", "&\"a&&b&\"", ""}},
    {"FontEmpty", "&\"\"&Lx", {"x", "&\"\"", ""}},
    {"FontUnterminated", "&Lx&\"Arial&Ry", {"x&\"Arial&Ry", "", ""}},
    {"FontUnterminatedBeforeEarlierSection", "&Rr&Lx&\"Arial", {"x&\"Arial", "", "r"}, true},
    {"FontQuoteOnly", "&\"", {"", "&\"", ""}},
    {"FontAndFieldCodes", "&C&\"Arial,Bold\"&14Page &P of &N&R&D &T", {"", "&\"Arial,Bold\"&14Page &P of &N", "&D &T"}},
    {"ColourCodes", "&L&KFF0000red&C&K01+000theme&R&Kff00ffx", {"&KFF0000red", "&K01+000theme", "&Kff00ffx"}},
    {"Sizes", "&L&8small&C&12mid&R&999big", {"&8small", "&12mid", "&999big"}},
    {"SizeRightBeforeSectionCode", "&L&12&Rx", {"&12", "", "x"}},
    {"OtherCodes", "&L&F &A&C&B&I&U&E&S&X&Y&Z&G", {"&F &A", "&B&I&U&E&S&X&Y&Z&G", ""}},
    {"Cyrillic", "&LПривет&Cмир", {"Привет", "мир", ""}},
    {"Cjk", "&R日本語&L中文", {"中文", "", "日本語"}},
    {"Emoji", "&C😀&&😀&R🎉", {"", "😀&&😀", "🎉"}},
    {"AmpBeforeMultiByte", "&Lx&é&Ry", {"x&é", "", "y"}},
    {"AmpBeforeMultiByteAtEnd", "&L&日", {"&日", "", ""}},
    {"LowercaseCodesAreNotSections", "&lleft&cmid&rright", {"", "&lleft&cmid&rright", ""}},
    {"LongSections", "&L" + kLongA + "&&&R" + kLongB, {kLongA + "&&", "", kLongB}},
};

class SplitTest : public testing::TestWithParam<SplitRow> {};

TEST_P(SplitTest, SplitsIntoSections) {
    const SplitRow& row = GetParam();
    EXPECT_EQ(split(row.text), row.expected);
}

TEST_P(SplitTest, JoinRoundTrips) {
    const SplitRow& row = GetParam();
    const std::string joined = join(row.expected);
    const Sections back = split(joined);
    // A mended row cannot come back exactly. For "&Rr&Lx&", the left section "x&" is written
    // before "&Rr", so its trailing "&" is dropped and "x" comes back.
    if (!row.mended) {
        EXPECT_EQ(back, row.expected) << "joined: " << joined;
    }
    // join(split(x)) is canonical: splitting and joining it again changes nothing.
    EXPECT_EQ(join(back), joined);
    EXPECT_EQ(split(join(back)), back);
}

// The lambda gives each instance its row's name in place of an index.
INSTANTIATE_TEST_SUITE_P(Rows, SplitTest, testing::ValuesIn(kSplitRows),
                         [](const testing::TestParamInfo<SplitRow>& info) { return info.param.name; });

struct JoinRow {
    const char* name;
    Sections sections;
    std::string expected;
    // What splitting the result gives back, where join() had to mend a section.
    std::optional<Sections> mended = std::nullopt;
};

// Joining writes the non-empty sections in L, C, R order and leaves empty ones out. A lone
// trailing "&" survives only in the last written section: {"a&","b&","c&"} becomes "&La&Cb&Rc&",
// which splits back as "a", "b", "c&". An open font quote is closed before a later section.
const JoinRow kJoinRows[] = {
    {"AllEmpty", {"", "", ""}, ""},
    {"AllThree", {"l", "c", "r"}, "&Ll&Cc&Rr"},
    {"CenterOnly", {"", "c", ""}, "&Cc"},
    {"EmptyMiddleLeftOut", {"l", "", "r"}, "&Ll&Rr"},
    {"TrailingAmpDroppedBeforeLaterSection", {"abc&", "", "r"}, "&Labc&Rr", Sections{"abc", "", "r"}},
    {"TrailingAmpKeptAtEnd", {"abc&", "", ""}, "&Labc&"},
    {"TrailingAmpKeptOnlyInLastSection", {"a&", "b&", "c&"}, "&La&Cb&Rc&", Sections{"a", "b", "c&"}},
    {"DoubleAmpIsNotMended", {"abc&&", "", "r"}, "&Labc&&&Rr"},
    {"TripleAmpLosesOne", {"abc&&&", "c", ""}, "&Labc&&&Cc", Sections{"abc&&", "c", ""}},
    {"SectionOfOnlyAmpDisappears", {"&", "c", "r"}, "&Cc&Rr", Sections{"", "c", "r"}},
    {"CenterOfOnlyAmpDisappears", {"l", "&", "r"}, "&Ll&Rr", Sections{"l", "", "r"}},
    {"OpenFontClosedBeforeLaterSection", {"x&\"Arial", "", "r"}, "&Lx&\"Arial\"&Rr", Sections{"x&\"Arial\"", "", "r"}},
    {"OpenFontKeptAtEnd", {"x&\"Arial", "", ""}, "&Lx&\"Arial"},
    {"BareFontQuoteClosed", {"&\"", "c", ""}, "&L&\"\"&Cc", Sections{"&\"\"", "c", ""}},
    {"AmpInsideOpenFontIsFontText", {"x&\"a&", "", "r"}, "&Lx&\"a&\"&Rr", Sections{"x&\"a&\"", "", "r"}},
    {"ClosedFontThenTrailingAmp", {"&\"A\"x&", "", "r"}, "&L&\"A\"x&Rr", Sections{"&\"A\"x", "", "r"}},
    {"AmpBeforeMultiByteIsNotTrailing", {"x&é", "c", ""}, "&Lx&é&Cc"},
};

class JoinTest : public testing::TestWithParam<JoinRow> {};

TEST_P(JoinTest, BuildsTheString) {
    const JoinRow& row = GetParam();
    const std::string joined = join(row.sections);
    EXPECT_EQ(joined, row.expected);
    const Sections back = split(joined);
    // `value_or` falls back to the input sections for the rows that `join` leaves unmended.
    EXPECT_EQ(back, row.mended.value_or(row.sections));
    EXPECT_EQ(join(back), joined);
}

INSTANTIATE_TEST_SUITE_P(Rows, JoinTest, testing::ValuesIn(kJoinRows),
                         [](const testing::TestParamInfo<JoinRow>& info) { return info.param.name; });

// Four-byte UTF-8 sequences count two units and valid shorter ones one each. "a😀b🎉" is 1+2+1+2 =
// 6. Each byte of an invalid or truncated sequence counts one.
TEST(ExcelLength, CountsUtf16CodeUnits) {
    const struct {
        std::string text;
        std::size_t expected;
    } rows[] = {
        {"", 0},
        {"&L&P of &N", 10},
        {"Привет", 6},  // two bytes each, one unit each
        {"日本語", 3},  // three bytes each, one unit each
        {"😀", 2},       // outside the BMP: a surrogate pair
        {"a😀b🎉", 6},
        {"\xEF\xBF\xBF", 1},      // U+FFFF, the last BMP character
        {"\xF4\x8F\xBF\xBF", 2},  // U+10FFFF
        {"\xFF", 1},              // invalid bytes count one each
        {"\x80\x80", 2},          // stray continuation bytes
        {"\xE2\x82", 2},          // truncated three-byte sequence
        {"\xE2\x82x", 3},
        {"\xC0\x80", 2},          // overlong NUL
        {"\xED\xA0\x80", 1},      // a lone surrogate kept from a binary workbook: one unit, as stored
        {"\xF4\x90\x80\x80", 4},  // past U+10FFFF
        {"\xF0\x9F\x98", 3},      // truncated emoji
        {std::string(255, 'x'), 255},
    };
    // Streaming the text makes a failure say which row broke.
    for (const auto& row : rows) EXPECT_EQ(excelLength(row.text), row.expected) << row.text;
}

// The character positions are 1-based and count characters, not bytes. In "Größe &Q und &p" the
// second "&" is character 14, though it is byte 16, because ö and ß take two bytes each.
TEST(PrintingProblems, FindsWhatWillNotPrintAsTyped) {
    struct Row {
        const char* text;
        std::vector<std::string> expected;
    };
    // The first two rows use only codes that print, including "&12" sizes, both "&K" colour forms
    // and "&&", so they expect no messages at all.
    const std::vector<Row> rows = {
        {"Page &P of &N, &D &T &F &Z&A &G &B&I&U&E&S&X&Y&O&H &12&KFF00aa&K01+25 &&", {}},
        {"&\"Arial,Bold\"Sales &LLeft&CCenter&RRight", {}},
        {"Ctr & Co",
         {"The \"&\" at character 5 starts no code: it and the \" \" after it print nothing (\"&&\" prints an "
          "ampersand)."}},
        {"Größe &Q und &p",
         {"\"&Q\" at character 7 is no code Excel knows; it prints nothing.",
          "\"&p\" at character 14 is no code Excel knows; it prints nothing."}},
        {"&K12 red",
         {"The colour code \"&K\" at character 1 is not followed by a colour (six hex digits, such as &KFF0000)."}},
        {"Total &\"Arial,Bold",
         {"The font code at character 7 has no closing quote, so the rest of the text is taken for a font name."}},
        {"50%&", {"The \"&\" at character 4 ends the text and prints nothing (\"&&\" prints an ampersand)."}},
        {"A&éB",
         {"The \"&\" at character 2 starts no code: it and the \"é\" after it print nothing (\"&&\" prints an "
          "ampersand)."}},
    };
    // As above, the failing text is printed beside the mismatch.
    for (const auto& row : rows) EXPECT_EQ(printingProblems(row.text), row.expected) << row.text;
}

}  // namespace
}  // namespace qm::wb::hf
