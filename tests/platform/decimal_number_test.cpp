// Decimal numbers read and written as the C locale has them, whatever the process's locale: the
// text a number is written as is the shortest that reads back as that number.
#include <gtest/gtest.h>

#include <string>

#include "platform/decimal_number.h"

namespace {

using qm::platform::decimalText;
using qm::platform::readDecimal;

TEST(DecimalNumber, WritesTheShortestTextThatReadsBackAsTheNumber) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {100, "100"}, {62.5, "62.5"}, {0.1, "0.1"}, {1.0 / 3, "0.3333333333333333"}, {10000, "10000"}, {0.25, "0.25"},
    };
    for (const auto& c : cases) {
        const std::string text = decimalText(c.value);
        EXPECT_EQ(text, c.text);
        const qm::platform::DecimalValue read = readDecimal(text);
        EXPECT_EQ(read.value, c.value) << text;
        EXPECT_EQ(read.length, text.size()) << text;
    }
}

}  // namespace
