// The main window's settings: the key of every stored control, their defaults and value
// forms, and the restore that puts the stored values back into the controls at start-up.
// The save-on-change side lives with the window (ui/settings_binding.h).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/error_report.h"
#include "app/settings_store.h"

namespace qm::app {

struct ComboKey {
    int combo;        // the combo box's design number
    const char* key;  // its settings key
};

// In the order the restore puts them back.
inline constexpr std::array<ComboKey, 6> kFontNameKeys = {{
    {1, "Left Header Font Style"},
    {4, "Right Header Font Style"},
    {6, "Center Footer Font Style"},
    {10, "Center Header Font Style"},
    {8, "Left Footer Font Style"},
    {12, "Right Footer Font Style"},
}};
inline constexpr std::array<ComboKey, 6> kFontSizeKeys = {{
    {2, "Left Header Font Size"},
    {3, "Right Header Font Size"},
    {5, "Center Footer Font Size"},
    {9, "Center Header Font Size"},
    {7, "Left Footer Font Size"},
    {11, "Right Footer Font Size"},
}};

inline constexpr char kDefaultFontName[] = "Arial";
inline constexpr char kDefaultFontSize[] = "12";
inline constexpr char kDefaultSheetList[] = "1 2 3";
inline constexpr char kTabKey[] = "TabSel";
inline constexpr int kStoredOptions = 12;  // Option1..12; Option13 and 14 are not stored
inline constexpr int kTextBoxes = 8;       // Text1..8

// "Option1".."Option12", "Text1".."Text8".
std::string optionKey(int option);
std::string textKey(int box);
// The key of a combo box's text; nullptr for a number that has none.
const char* comboKey(int combo);

// "True" or "False", as option keys are written.
std::string booleanText(bool value);
// An option key's text as a Boolean: "True"/"False" in any letter case, or a decimal number
// (0 false, any other true), blanks around allowed. Nothing for any other text.
std::optional<bool> parseBoolean(const std::string& text);
// "TabSel" as a page index: a decimal whole number, blanks around allowed.
std::optional<int> parseTabIndex(const std::string& text);

// The controls the restore sets. Setting a control raises its change events as a user's edit
// would. Each call may throw; the restore reports it.
class SettingsControls {
public:
    virtual ~SettingsControls() = default;
    virtual void setComboText(int combo, const std::string& text) = 0;
    virtual void setOptionValue(int option, bool value) = 0;
    virtual void setText(int box, const std::string& text) = 0;  // Text1..8
    virtual void setSelectedTab(int index) = 0;
};

// The number of numbered lines the restore takes, 2 apart: one per control, except that the
// sheet list and the output folder share one.
inline constexpr int kRestoreLines = 6 + 6 + kStoredOptions + kTextBoxes - 1 + 1;

// Puts every stored value back, in this order, one numbered line per control starting at
// `firstLine` and going up by 2:
//   1. the font-name boxes in kFontNameKeys order (default "Arial"),      lines +0 .. +10
//   2. the font-size boxes in kFontSizeKeys order (default "12"),         lines +12 .. +22
//   3. Option1..12 (default "1" for odd, "0" for even numbers),           lines +24 .. +46
//   4. Text1..6 (default ""),                                             lines +48 .. +58
//      Text7 ("1 2 3"), then Text8 (`desktopFolder()`), both on           line  +60
//   5. the selected page from "TabSel" (default "0"),                     line  +62
// A failure (a value that does not convert, a control that refuses it) is reported through
// `trap` with its line, the control keeps its state, and the restore goes on with the next
// control. The first line defaults to 100; the start-up sequence passes the number its own
// numbering gives the first restore line.
void restoreSettings(const SettingsStore& store, SettingsControls& controls,
                     const std::function<std::string()>& desktopFolder, Trap& trap, int firstLine = 100);

}  // namespace qm::app
