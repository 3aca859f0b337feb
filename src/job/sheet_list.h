// The sheet list (Text7): worksheet positions separated by single spaces.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qm::job {

// Splits at every space; nothing is trimmed, so two spaces in a row, or a leading or trailing
// space, give an empty item. An empty text gives no items.
std::vector<std::string> splitSheetList(const std::string& text);

// A decimal number: optional sign, digits with an optional fraction, optional exponent
// ("3", "-2", "+1.5", ".5", "3.", "1e2", "2.5E-1"). Nothing else, no blanks.
std::optional<double> parseDecimalNumber(std::string_view text);

class SheetListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The worksheet position an item names: the number rounded to a whole one (a half to the even
// neighbour), as a 16-bit signed number. Throws SheetListError for an empty item, one that is
// not a number, or one outside -32768..32767 after rounding.
std::int16_t sheetListPosition(const std::string& item);

// A sheet list given for one run (the command's --sheets, the page's positions) must name at
// least one worksheet position: a list that names none would save every workbook unchanged.
// The fault's sentence says so.
Status checkSheetListNamesWorksheet(const std::string& list);

}  // namespace qm::job
