// A job held in plain fields that logs every read by the control it stands for ("Option13",
// "Text7", "Combo1", ...), and can change its values in the middle of a run.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "job/job_source.h"

namespace qm::test {

class FakeJob : public job::JobSource {
public:
    struct SlotValues {
        bool append = true;
        std::string fontName = "Arial";
        std::string fontSize = "12";
        std::string text;
        std::optional<job::SlotPicture> picture;
    };

    std::array<SlotValues, 6> slots;
    bool all = true;
    std::string list = "1 2 3";
    std::string output;
    std::vector<std::string> rows;
    bool every = false;  // "Every Page"

    std::vector<std::string> log;
    // Called after every read with the control's name; may change the values above or throw
    // (a throw makes that read fail).
    std::function<void(const std::string&)> onRead;

    SlotValues& slot(job::Slot s) { return slots[static_cast<std::size_t>(s)]; }

    bool appendOption(job::Slot s) override { return read(job::slotInfo(s).appendOption, slot(s).append); }
    std::string fontName(job::Slot s) override { return read(job::slotInfo(s).fontNameControl, slot(s).fontName); }
    std::string fontSize(job::Slot s) override { return read(job::slotInfo(s).fontSizeControl, slot(s).fontSize); }
    std::string text(job::Slot s) override { return read(job::slotInfo(s).textControl, slot(s).text); }
    bool allSheets() override { return read("Option13", all); }
    std::string sheetList() override { return read("Text7", list); }
    std::string outputFolder() override { return read("Text8", output); }
    // The option is not one of the window's controls: its reads are not logged, so the logs
    // stay those of the controls.
    bool everyPage() override { return every; }
    // Not logged either: the window has no control for it yet.
    std::optional<job::SlotPicture> picture(job::Slot s) override { return slot(s).picture; }
    int rowCount() override { return read("rows", static_cast<int>(rows.size())); }
    std::string rowText(int row) override {
        if (row < 1 || row > static_cast<int>(rows.size()))
            throw std::out_of_range("There is no row " + std::to_string(row) + ".");
        return read("row " + std::to_string(row), rows[static_cast<std::size_t>(row - 1)]);
    }

private:
    // Takes the value, logs the read and lets the hook act (a change reaches the next read).
    template <class T>
    T read(const std::string& control, const T& value) {
        T result = value;
        log.push_back(control);
        if (onRead) onRead(control);
        return result;
    }
};

}  // namespace qm::test
