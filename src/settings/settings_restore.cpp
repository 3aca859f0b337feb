#include "settings/settings_restore.h"

namespace qm::app {

void restoreSettings(const SettingsStore& store, SettingsControls& controls,
                     const std::function<std::string()>& desktopFolder, Trap& trap, int firstLine) {
    int line = firstLine;
    const auto next = [&line] {
        const int current = line;
        line += 2;
        return current;
    };

    // 1. Font names.
    for (const ComboKey& entry : kFontNameKeys)
        trap.step(next(), [&] { controls.setComboText(entry.combo, store.read(entry.key, job::kDefaultFontName)); });

    // 2. Font sizes.
    for (const ComboKey& entry : kFontSizeKeys)
        trap.step(next(), [&] { controls.setComboText(entry.combo, store.read(entry.key, job::kDefaultFontSize)); });

    // 3. The append/clear option pairs, by number.
    for (int option = 1; option <= kStoredOptions; ++option) {
        trap.step(next(), [&] {
            const std::string key = optionKey(option);
            controls.setOptionValue(option, job::settingToBool(key, store.read(key, job::optionDefault(option))));
        });
    }

    // 4. The texts. The sheet list and the output folder share one line.
    int textLine = 0;
    for (int box = 1; box <= kTextBoxes; ++box) {
        if (box != job::kOutputFolderBox) textLine = next();
        trap.step(textLine, [&] {
            const std::string key = textKey(box);
            std::string text;
            if (box == job::kSheetListBox) {
                text = store.read(key, job::kDefaultSheetList);
            } else if (box == job::kOutputFolderBox) {
                // The desktop folder is looked up only when nothing is stored; no stored text
                // holds a NUL character.
                const std::string absent(1, '\0');
                const std::string stored = store.read(key, absent);
                text = stored == absent ? desktopFolder() : stored;
            } else {
                text = store.read(key, job::kDefaultText);
            }
            controls.setText(box, text);
        });
    }

    // 5. The selected page.
    trap.step(next(), [&] {
        controls.setSelectedTab(job::settingToTabIndex(job::kTabKey, store.read(job::kTabKey, job::kDefaultTab)));
    });
}

}  // namespace qm::app
