#include "job/sheet_list.h"

#include <charconv>
#include <cmath>

namespace qm::job {

std::vector<std::string> splitSheetList(const std::string& text) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    std::string::size_type start = 0;
    for (;;) {
        const auto space = text.find(' ', start);
        items.push_back(text.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return items;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Rounds to the nearest whole number, a half to the even neighbour.
double roundHalfEven(double x) {
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff < 0.5) return lower;
    if (diff > 0.5) return lower + 1;
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

}  // namespace

std::optional<double> parseDecimalNumber(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t bodyStart = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < text.size() && isDigit(text[i])) ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;

    double value = 0;
    const char* first = text.data() + bodyStart;
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // Out-of-range exponents give HUGE_VAL or 0 with result_out_of_range; both are
    // numbers all the same, and the caller's range check decides.
    if (result.ptr != last) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        const auto e = text.find_first_of("eE", bodyStart);
        value = (e != std::string_view::npos && text.find('-', e) != std::string_view::npos) ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

std::int16_t sheetListPosition(const std::string& item) {
    if (item.empty()) throw SheetListError("The sheet list item \"\" is empty.");
    const auto number = parseDecimalNumber(item);
    if (!number) throw SheetListError("The sheet list item \"" + item + "\" is not a number.");
    const double rounded = roundHalfEven(*number);
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        throw SheetListError("The sheet list item \"" + item + "\" is out of range.");
    return static_cast<std::int16_t>(rounded);
}

}  // namespace qm::job
