// The job of the headless command's own options: a job (the stored one, or an empty one) with
// the values the command line gives in place of its own, field by field. The run reads it
// through JobSource as it reads any job; only what the command line says differs.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "job/job_source.h"

namespace qm::job {

// What the command line says about one slot; each value given takes the place of the job's.
struct SlotOverride {
    std::optional<std::string> text;
    std::optional<bool> append;  // --mode S=append (true) or S=replace (false)
    std::optional<std::string> fontName;
    std::optional<std::string> fontSize;
    bool pictureGiven = false;  // --picture S=... (the picture itself is the stored job's to read)

    // Whether the command line names the slot at all.
    bool given() const { return text || append || fontName || fontSize || pictureGiven; }
};

struct JobOverrides {
    std::array<SlotOverride, kSlots.size()> slots;
    // Worksheets chosen by name, besides the positions of the sheet list.
    std::vector<std::string> sheetNames;
    // The job is made from an empty one: only the slots the command line names are stamped.
    bool givenSlotsOnly = false;
    // Every workbook is saved over itself.
    bool inPlace = false;

    SlotOverride& slot(Slot s) { return slots[static_cast<std::size_t>(s)]; }
    const SlotOverride& slot(Slot s) const { return slots[static_cast<std::size_t>(s)]; }
};

// A settings store that holds nothing: every key reads as its default. A job read from it is
// the window's job before anything was typed (job/job_schema.h).
class NoSettings : public app::SettingsReader {
public:
    std::string read(const std::string&, const std::string& fallback) const override { return fallback; }
};

class CommandLineJob : public JobSource {
public:
    // `base` must outlive the job.
    CommandLineJob(JobSource& base, JobOverrides overrides);

    bool stampsSlot(Slot slot) override;
    bool appendOption(Slot slot) override;
    std::string fontName(Slot slot) override;
    std::string fontSize(Slot slot) override;
    std::string text(Slot slot) override;
    // Named worksheets choose worksheets of their own: with no position listed besides them, the
    // sheet list is empty, so that the names alone choose.
    bool allSheets() override;
    std::string sheetList() override;
    std::string outputFolder() override;
    std::vector<std::string> sheetNames() override;
    bool savesInPlace() override;
    bool everyPage() override;
    std::optional<SlotPicture> picture(Slot slot) override;
    int rowCount() override;
    std::string rowText(int row) override;

private:
    JobSource& base_;
    JobOverrides overrides_;
};

}  // namespace qm::job
