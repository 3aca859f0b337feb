// A job read from the settings store under the window's keys and defaults: the job of the
// headless command. Its file list is given by the caller; it works on every worksheet unless
// a sheet list is chosen, and its output folder can be overridden.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "job/job_source.h"

namespace qm::job {

// "True"/"False" in any letter case, or a decimal number (0 is false, any other true).
// Throws std::runtime_error naming the key for anything else.
bool settingToBool(const std::string& key, const std::string& value);

class StoredJob : public JobSource {
public:
    // `defaultOutputFolder` is what Text8 reads as when the store has no value for it.
    StoredJob(const app::SettingsStore& store, std::vector<std::string> workbooks,
              std::string defaultOutputFolder);

    // List mode with this sheet list in place of the stored one.
    void useSheetList(std::string list);
    void overrideOutputFolder(std::string folder);

    bool appendOption(Slot slot) override;
    std::string fontName(Slot slot) override;
    std::string fontSize(Slot slot) override;
    std::string text(Slot slot) override;
    bool allSheets() override;
    std::string sheetList() override;
    std::string outputFolder() override;
    int rowCount() override;
    std::string rowText(int row) override;

private:
    const app::SettingsStore& store_;
    std::vector<std::string> workbooks_;
    std::string defaultOutputFolder_;
    std::optional<std::string> sheetList_;
    std::optional<std::string> outputFolder_;
};

}  // namespace qm::job
