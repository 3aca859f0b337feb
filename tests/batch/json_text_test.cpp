#include <gtest/gtest.h>

#include <string>

#include "batch/file_list.h"
#include "batch/json_text.h"

using qm::batch::jsonString;

// Well-formed UTF-8 passes as it is; every byte of a malformed sequence becomes its own \udcXX,
// so the output is valid JSON and the bytes can be had back.
TEST(JsonString, KeepsUtf8AndEscapesEveryOtherByte) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain.xlsx", "\"plain.xlsx\""},
        {"a\"b\\c\n\r\t\x01\x7f", "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x84", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x84\""},
        {"latin\xe9.xlsx", "\"latin\\udce9.xlsx\""},               // a lone Latin-1 byte
        {"\xc3", "\"\\udcc3\""},                                   // a sequence cut short at the end
        {"\xc3(", "\"\\udcc3(\""},                                 // a lead byte without its continuation
        {"\x80\xbf", "\"\\udc80\\udcbf\""},                        // stray continuation bytes
        {"\xc0\xaf", "\"\\udcc0\\udcaf\""},                        // an overlong '/'
        {"\xe0\x80\xaf", "\"\\udce0\\udc80\\udcaf\""},             // an overlong three-byte form
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},             // an encoded surrogate
        {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // past U+10FFFF
        {"\xf5", "\"\\udcf5\""},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.in), c.out) << c.in;
}

TEST(FileList, SplitsLinesAndNulSeparatedNames) {
    using qm::batch::FileListSeparator;
    using Names = std::vector<std::string>;
    EXPECT_EQ(qm::batch::splitFileList("a.xlsx\r\n\nb c.xlsx\n\r\nlast.xlsx", FileListSeparator::Line),
              (Names{"a.xlsx", "b c.xlsx", "last.xlsx"}));
    // Between NULs every byte is the name's, a CR and a line feed too.
    const std::string nul("a\nb.xlsx\0-x.xlsx\r\0\0", 19);
    EXPECT_EQ(qm::batch::splitFileList(nul, FileListSeparator::Nul), (Names{"a\nb.xlsx", "-x.xlsx\r"}));
    EXPECT_EQ(qm::batch::splitFileList("", FileListSeparator::Nul), Names{});
}
