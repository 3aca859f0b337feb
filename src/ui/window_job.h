// The main window's job: the job a run carries out, read from the window's controls at the
// moment of each call, so a value changed during a run reaches the later worksheets and
// files. Which control holds which value is the job's schema (job/job_schema.h). The slots'
// pictures have no control: they are read from the settings store, where the picture choice of
// the Options menu keeps them, as the headless command reads them.
#pragma once

#include <array>
#include <string>

#include "app/settings_store.h"
#include "job/job_source.h"

class QComboBox;
class QPlainTextEdit;
class QRadioButton;

namespace qm::ui {

class Form1Layout;

class WindowJob : public job::JobSource {
public:
    // Finds every control the job reads; throws std::logic_error when the layout lacks one.
    explicit WindowJob(const Form1Layout& layout);

    bool appendOption(job::Slot slot) override;
    std::string fontName(job::Slot slot) override;
    std::string fontSize(job::Slot slot) override;
    std::string text(job::Slot slot) override;
    bool allSheets() override;
    std::string sheetList() override;
    std::string outputFolder() override;
    // The menu's Options > Also Stamp First and Even Pages.
    bool everyPage() override;
    // From the picture store (see setPictureStore); none without one. Throws std::runtime_error
    // with a sentence for a stored scale that is not a percentage above 0.
    std::optional<job::SlotPicture> picture(job::Slot slot) override;
    int rowCount() override;
    std::string rowText(int row) override;

    // The text of a slot text box as the job and the settings store take it: paragraph ends as
    // line feeds, every other character (no-break spaces too) as it is.
    static std::string plainText(const QPlainTextEdit* box);

    // Where the slots' pictures are kept; the store must outlive the job.
    void setPictureStore(const app::SettingsStore* store) { pictureStore_ = store; }

private:
    struct SlotControls {
        QPlainTextEdit* text = nullptr;
        QRadioButton* append = nullptr;
        QComboBox* fontName = nullptr;
        QComboBox* fontSize = nullptr;
    };
    const SlotControls& controls(job::Slot slot) const { return slots_[static_cast<std::size_t>(slot)]; }

    const Form1Layout& layout_;
    const app::SettingsStore* pictureStore_ = nullptr;
    std::array<SlotControls, job::kSlots.size()> slots_{};
};

}  // namespace qm::ui
