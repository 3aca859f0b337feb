/*
 * Converts stored settings text to control values and puts the main window's controls back in a
 * fixed order. Each control is restored in its own trap step, so a bad value is reported and
 * skipped while the rest still load. A counter hands out line numbers 2 apart, which makes every
 * report's line predictable from firstLine.
 */
#include "app/settings_restore.h"

#include <cctype>
#include <stdexcept>

namespace qm::app {

namespace {

std::string_view trimmed(std::string_view text) {
    // Only spaces and tabs are trimmed; any other whitespace, such as a line break, makes the
    // value fail to parse.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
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
    nonZero = false;
    bool point = false;
    // A second point makes the text invalid; "-0.00" is valid with nonZero false, while "." or "+"
    // alone fails for lack of digits.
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

std::string optionKey(int option) { return "Option" + std::to_string(option); }

std::string textKey(int box) { return "Text" + std::to_string(box); }

const char* comboKey(int combo) {
    for (const ComboKey& entry : kFontNameKeys)
        if (entry.combo == combo) return entry.key;
    for (const ComboKey& entry : kFontSizeKeys)
        if (entry.combo == combo) return entry.key;
    return nullptr;
}

std::string booleanText(bool value) { return value ? "True" : "False"; }

std::optional<bool> parseBoolean(const std::string& text) {
    const std::string_view value = trimmed(text);
    if (equalsIgnoringCase(value, "true")) return true;
    if (equalsIgnoringCase(value, "false")) return false;
    bool nonZero = false;
    // A number maps to whether any non-zero digit appears: "0.5" gives true, "000" gives false.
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
    // At most nine digits keeps the number below 10^9, within int range, so the accumulation
    // cannot overflow; " 7 " parses to 7, and "1e3" fails.
    if (value.empty() || value.size() > 9) return std::nullopt;
    int number = 0;
    for (const char c : value) {
        if (!isDigit(c)) return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return negative ? -number : number;
}

void restoreSettings(const SettingsStore& store, SettingsControls& controls,
                     const std::function<std::string()>& desktopFolder, Trap& trap, int firstLine) {
    int line = firstLine;
    // Returns the current line and then advances by 2, so the first font name gets firstLine and
    // the page gets firstLine + 62.
    const auto next = [&line] {
        const int current = line;
        line += 2;
        return current;
    };

    // 1. Font names.
    for (const ComboKey& entry : kFontNameKeys)
        trap.step(next(), [&] { controls.setComboText(entry.combo, store.read(entry.key, kDefaultFontName)); });

    // 2. Font sizes.
    for (const ComboKey& entry : kFontSizeKeys)
        trap.step(next(), [&] { controls.setComboText(entry.combo, store.read(entry.key, kDefaultFontSize)); });

    // 3. The append/clear option pairs: odd numbers default to selected, even ones to not.
    for (int option = 1; option <= kStoredOptions; ++option) {
        trap.step(next(), [&] {
            const std::string key = optionKey(option);
            const std::string stored = store.read(key, option % 2 == 1 ? "1" : "0");
            const std::optional<bool> value = parseBoolean(stored);
            // A value that does not convert throws inside the step, so the trap reports it at this
            // option's line and setOptionValue is never called.
            if (!value)
                throw std::runtime_error("The setting " + quoted(key) + " holds " + quoted(stored) +
                                         ", which is neither True, False nor a number.");
            controls.setOptionValue(option, *value);
        });
    }

    // 4. The texts. The sheet list and the output folder share one line.
    int textLine = 0;
    for (int box = 1; box <= kTextBoxes; ++box) {
        if (box != 8) textLine = next();
        trap.step(textLine, [&] {
            const std::string key = textKey(box);
            std::string text;
            if (box <= 6) text = store.read(key, "");
            else if (box == 7) text = store.read(key, kDefaultSheetList);
            else {
                // The desktop folder is looked up only when nothing is stored; no stored text
                // holds a NUL character.
                const std::string absent(1, '\0');
                // The NUL sentinel lets a stored empty string stay empty instead of being replaced
                // by the desktop folder.
                const std::string stored = store.read(key, absent);
                // A throw from desktopFolder is reported on the shared line, and Text8 is left
                // unset.
                text = stored == absent ? desktopFolder() : stored;
            }
            controls.setText(box, text);
        });
    }

    // 5. The selected page.
    trap.step(next(), [&] {
        // An index that does not parse throws and leaves the selected page as it was; a negative
        // index passes the parse and goes to setSelectedTab unchanged.
        const std::string stored = store.read(kTabKey, "0");
        const std::optional<int> index = parseTabIndex(stored);
        if (!index)
            throw std::runtime_error("The setting " + quoted(kTabKey) + " holds " + quoted(stored) +
                                     ", which is not a page number.");
        controls.setSelectedTab(*index);
    });
}

}  // namespace qm::app
