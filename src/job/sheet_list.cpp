/*
 * Turns the sheet list text into worksheet positions. splitSheetList cuts the text at each space.
 * sheetListPosition checks each item with parseDecimalNumber, rounds it half to even and fits it
 * into 16 bits. checkSheetListNamesWorksheet uses both to refuse a list in which no item gives a
 * position of 1 or more.
 */
#include "job/sheet_list.h"

#include <cmath>

#include "platform/decimal_number.h"

namespace qm::job {

std::vector<std::string> splitSheetList(const std::string& text) {
    std::vector<std::string> items;
    // An empty text gives no items, but a single space gives two empty ones: find returns 0 and
    // pushes "", then substr(1) at the end of the text pushes "" again.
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
    // Taking floor first keeps negatives right. For -2.5, lower is -3 and diff is 0.5; -3 is odd,
    // so the result is -2. Likewise 2.5 gives 2 and 3.5 gives 4.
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
    // The sign is taken off here and applied at the end, so the body handed to the platform reader
    // carries none.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t bodyStart = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together, so ".5" and "3." pass but "." and "+" do
    // not. The check comes before the exponent, so "e5" is refused.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < text.size() && isDigit(text[i])) ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    // Anything left over, such as a blank or a second point, refuses the whole text.
    if (i != text.size()) return std::nullopt;

    // The body holds digits, a point and an exponent alone: its value is the platform's reading.
    const std::string_view body = text.substr(bodyStart);
    const platform::DecimalValue read = platform::readDecimal(body);
    // Out-of-range exponents give HUGE_VAL or 0; both are numbers all the same, and the
    // caller's range check decides.
    if (read.length != body.size()) return std::nullopt;
    double value = read.value;
    if (read.outOfRange) {
        // The sign already sits before bodyStart, so any '-' after the e is the exponent's.
        // "1e-999" becomes 0, and "1e999" becomes HUGE_VAL, which sheetListPosition then refuses
        // as out of range.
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
    // The bounds are those of std::int16_t. "32767.4" rounds to 32767 and passes, while "32767.5"
    // rounds half to even to 32768 and fails.
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        throw SheetListError("The sheet list item \"" + item + "\" is out of range.");
    return static_cast<std::int16_t>(rounded);
}

Status checkSheetListNamesWorksheet(const std::string& list) {
    for (const std::string& item : splitSheetList(list)) {
        try {
            // The first item at position 1 or more ends the search. "0 -1" and "x" fail, but "x 2"
            // passes.
            if (sheetListPosition(item) >= 1) return {};
        } catch (const SheetListError&) {
            // Reported for every workbook; another item may still name a worksheet.
        }
    }
    return fault("The sheet list \"" + list +
                 "\" names no worksheet: give positions such as \"1 3\", separated by single spaces.");
}

}  // namespace qm::job
