// The restore that puts the main window's stored settings back into its controls at start-up,
// with the keys, defaults and value forms of the job's schema (job/job_schema.h).
// The save-on-change side lives with the window (ui/settings_binding.h).
#pragma once

#include <functional>
#include <string>

#include "app/error_report.h"
#include "app/settings_store.h"
#include "job/job_schema.h"
#include "job/setting_value.h"

namespace qm::app {

// The schema's keys, defaults and value forms under the names the restore's users know.
using job::booleanText;
using job::ComboKey;
using job::kFontNameKeys;
using job::kFontSizeKeys;
using job::kStoredOptions;
using job::kTextBoxes;
using job::optionKey;
using job::parseTabIndex;
using job::textKey;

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
inline constexpr int kRestoreLines =
    static_cast<int>(kFontNameKeys.size() + kFontSizeKeys.size()) + kStoredOptions + kTextBoxes - 1 + 1;
// The restore's first line when the caller names none.
inline constexpr int kRestoreFirstLine = 100;

// Puts every stored value back, in this order, one numbered line per control starting at
// `firstLine` and going up by 2:
//   1. the font-name boxes in kFontNameKeys order (default "Arial"),      lines +0 .. +10
//   2. the font-size boxes in kFontSizeKeys order (default "12"),         lines +12 .. +22
//   3. Option1..12 (default "1" for an append, "0" for a clear option),   lines +24 .. +46
//   4. Text1..6 (default ""),                                             lines +48 .. +58
//      Text7 ("1 2 3"), then Text8 (`desktopFolder()`), both on           line  +60
//   5. the selected page from "TabSel" (default "0"),                     line  +62
// A failure (a value that does not convert, a control that refuses it) is reported through
// `trap` with its line, the control keeps its state, and the restore goes on with the next
// control. The first line defaults to 100; the start-up sequence passes the number its own
// numbering gives the first restore line.
void restoreSettings(const SettingsStore& store, SettingsControls& controls,
                     const std::function<std::string()>& desktopFolder, Trap& trap, int firstLine = kRestoreFirstLine);

}  // namespace qm::app
