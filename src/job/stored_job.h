// A job read from the settings store under the window's keys and defaults (job/job_schema.h):
// the job of the headless command. Its file list is given by the caller; it works on every
// worksheet unless a sheet list is chosen, and its output folder can be overridden.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "job/job_source.h"
#include "job/setting_value.h"

#include "platform/result.h"

namespace qm::job {

// The slot's picture as the store keeps it under the schema's keys (job/job_schema.h), with
// `path` in place of the stored file when one is given: nothing for an empty file name, else the
// file and its scale (100 when no scale is stored). The window's job and the stored job both
// read a picture through here, so the two front ends stamp the same one. Throws
// std::runtime_error with a sentence for a scale that is not a percentage from above 0 to 10000.
std::optional<SlotPicture> storedPicture(const app::SettingsReader& store, Slot slot,
                                         const std::optional<std::string>& path = std::nullopt);

// Writes the job into `store` under the keys and in the forms the window keeps them in (the
// schema's keys, options as "True" and "False"), so that the window, and a StoredJob over the
// same store, read the same job back: the six slots with their pictures, Every Page, the sheet
// list when the job lists positions, and the output folder when it has one (a job that saves in
// place has none). The store keeps no sheet names and no choice of slots: read back, the job
// stamps all six slots, as every stored job does. Throws what the job's reads throw.
void writeJob(JobSource& job, app::SettingsStore& store);

class StoredJob : public JobSource {
public:
    // `defaultOutputFolder` is what Text8 reads as when the store has no value for it.
    StoredJob(const app::SettingsReader& store, std::vector<std::string> workbooks, std::string defaultOutputFolder);

    // Reads every stored value of the job once and checks each as the window's restore does,
    // in the restore's order. Fails with the sentence of the first value the window would refuse
    // (and then keeps nothing); from then on the job answers
    // from what it read and does not look at the store again, so a command's job is fixed
    // when it starts. Without it every answer reads the store anew.
    Status readAll();

    // List mode with this sheet list in place of the stored one.
    void useSheetList(std::string list);
    void overrideOutputFolder(std::string folder);
    // "Every Page" on for this job, whatever the store holds.
    void useEveryPage();
    // The slot's picture file for this job, whatever the store holds ("": none).
    void usePicture(Slot slot, std::string path);

    // Throws std::runtime_error with the window's sentence for an option text it refuses.
    bool appendOption(Slot slot) override;
    std::string fontName(Slot slot) override;
    std::string fontSize(Slot slot) override;
    std::string text(Slot slot) override;
    bool allSheets() override;
    std::string sheetList() override;
    std::string outputFolder() override;
    bool everyPage() override;
    // Throws std::runtime_error with a sentence for a scale that is not a percentage above 0.
    std::optional<SlotPicture> picture(Slot slot) override;
    int rowCount() override;
    std::string rowText(int row) override;

private:
    struct StoredSlot {
        bool append = true;
        std::string fontName;
        std::string fontSize;
        std::string text;
        std::optional<SlotPicture> picture;
    };
    struct Snapshot {
        std::array<StoredSlot, 6> slotValues;
        std::string sheetList;
        std::string outputFolder;
        bool everyPage = false;
    };

    std::string storedSheetList() const;
    std::string storedOutputFolder() const;

    const app::SettingsReader& store_;
    std::vector<std::string> workbooks_;
    std::string defaultOutputFolder_;
    std::optional<std::string> sheetList_;
    std::optional<std::string> outputFolder_;
    bool everyPageGiven_ = false;
    std::array<std::optional<std::string>, 6> pictureGiven_;
    std::optional<Snapshot> snapshot_;
};

}  // namespace qm::job
