// The job a run carries out: six header/footer slots, the sheet selection, the output folder
// and the list of workbooks. The run and the composers read it through JobSource at the
// moment each step needs a value, so a value changed during a run reaches the later
// worksheets and files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "job/job_schema.h"

namespace qm::job {

// A slot's picture: the file, and its scale in percent (100: the size its resolution gives).
struct SlotPicture {
    std::string path;
    double scalePercent = 100;
    bool operator==(const SlotPicture&) const = default;
};

// Every read may fail (throw); the caller's error report shows the failure.
class JobSource {
public:
    virtual ~JobSource() = default;

    // Whether the run stamps the slot at all. Every slot is part of a job unless the job says
    // otherwise: a job made on the command line from an empty one holds only the slots named
    // there, and each workbook keeps its own text in the others.
    virtual bool stampsSlot(Slot) { return true; }

    // The slot's append option (Option1, 3, ... 11): true means append mode, anything
    // else clear-and-use mode.
    virtual bool appendOption(Slot slot) = 0;
    virtual std::string fontName(Slot slot) = 0;
    virtual std::string fontSize(Slot slot) = 0;
    virtual std::string text(Slot slot) = 0;

    // Option13: every worksheet; otherwise the positions listed in Text7.
    virtual bool allSheets() = 0;
    virtual std::string sheetList() = 0;     // Text7
    virtual std::string outputFolder() = 0;  // Text8

    // Worksheets chosen by their exact name, besides the positions of the sheet list, when not
    // every worksheet is (allSheets() false). None unless the job says otherwise.
    virtual std::vector<std::string> sheetNames() { return {}; }

    // Whether each workbook is saved over itself, in its own folder, instead of into the output
    // folder. Not unless the job says otherwise.
    virtual bool savesInPlace() { return false; }

    // "Every Page": whether each slot is stamped into the first-page text of a sheet with a
    // different first page, and into the even-page text of a sheet with different odd and even
    // pages, as into the odd-page one. Off unless the job says otherwise.
    virtual bool everyPage() { return false; }

    // The slot's picture, printed where its text has &G (put right after the font code when the
    // text has none). No picture unless the job says otherwise.
    virtual std::optional<SlotPicture> picture(Slot) { return std::nullopt; }

    // The file list: its number of rows and the path in row `row` (1-based).
    virtual int rowCount() = 0;
    virtual std::string rowText(int row) = 0;
};

}  // namespace qm::job
