/*
 * Reads the text forms of stored settings. Trimming and case-blind matching feed parseBoolean, and
 * digit-by-digit scanning feeds parseTabIndex and isPrintedFontSize. settingToBool and
 * settingToTabIndex turn a refused text into a std::runtime_error whose sentence quotes both the
 * key and the text. The helpers in the unnamed namespace are used only within this file.
 */
#include "job/setting_value.h"

#include <cctype>
#include <stdexcept>
#include <string_view>

namespace qm::job {

namespace {

std::string_view trimmed(std::string_view text) {
    // Only spaces and tabs count as blanks. A newline or any other whitespace stays in the text,
    // and every reader below then refuses it.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Compares byte by byte after std::tolower, so only single-byte letters fold. Texts of
    // different lengths never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Sign, digits, optionally a point and more digits; at least one digit. Sets `nonZero`.
bool decimalNumber(std::string_view text, bool& nonZero) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    // A point with no digit ("." or "+.") fails on the digits flag. "0.000" sets digits but not
    // nonZero, so parseBoolean reads it as false, while "-0.5" reads as true.
    nonZero = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            digits = true;
            if (text[i] != '0') nonZero = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string booleanText(bool value) { return value ? "True" : "False"; }

std::optional<bool> parseBoolean(const std::string& text) {
    const std::string_view value = trimmed(text);
    // Words are tried before numbers, so "TRUE" and " false\t" match after trimming.
    if (equalsIgnoringCase(value, "true")) return true;
    if (equalsIgnoringCase(value, "false")) return false;
    bool nonZero = false;
    if (decimalNumber(value, nonZero)) return nonZero;
    return std::nullopt;
}

std::optional<int> parseTabIndex(const std::string& text) {
    std::string_view value = trimmed(text);
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    // The sign is taken off first, so "-" alone or "+ 3" end empty or with a non-digit and are
    // refused. At most nine digits keep number below one thousand million, inside int:
    // "1234567890" is refused rather than wrapped.
    if (value.empty() || value.size() > 9) return std::nullopt;
    int number = 0;
    for (const char c : value) {
        if (!isDigit(c)) return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return negative ? -number : number;
}

bool isPrintedFontSize(const std::string& size) {
    // Unlike the other readers the size is not trimmed, so " 9" is refused. The three-character
    // cap bounds value at 999, and the range test then refuses 0 and 410 to 999. "009" reads as 9
    // and passes.
    if (size.empty() || size.size() > 3) return false;
    int value = 0;
    for (const char c : size) {
        if (!isDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 409;
}

std::string refusedBooleanSentence(const std::string& key, const std::string& text) {
    return "The setting " + quoted(key) + " holds " + quoted(text) + ", which is neither True, False nor a number.";
}

bool settingToBool(const std::string& key, const std::string& text) {
    const std::optional<bool> value = parseBoolean(text);
    if (!value) throw std::runtime_error(refusedBooleanSentence(key, text));
    return *value;
}

int settingToTabIndex(const std::string& key, const std::string& text) {
    const std::optional<int> index = parseTabIndex(text);
    if (!index)
        throw std::runtime_error("The setting " + quoted(key) + " holds " + quoted(text) +
                                 ", which is not a page number.");
    return *index;
}

}  // namespace qm::job
