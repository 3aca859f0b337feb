// The progress of the headless run on a terminal: one line, "[ 37/1000] name.xlsx", that
// rewrites itself for each workbook and is cleared at the end. It is made from the calls the
// window's progress bar gets (RunHost::setProgressValue and setProgressText).
#pragma once

#include <ostream>
#include <string>

namespace qm::batch {

class ProgressLine {
public:
    // `total` workbooks; the line is kept within `columns` characters, so that it never wraps
    // (a wrapped line is not rewritten by a carriage return).
    ProgressLine(std::ostream& out, int total, int columns);

    // The bar's percent: the run sets it before each workbook (the first of four: 25) and sets
    // it to 0 at the end.
    void value(double percent);
    // The bar's caption: "Processing: NAME" draws the line; any other caption (the reset at
    // the end) clears it.
    void text(const std::string& caption);
    // Takes the line off the terminal, so that another line can be written there; the next
    // workbook draws it again.
    void clear();

private:
    std::ostream& out_;
    int total_;
    int columns_;
    int number_ = 0;
    bool shown_ = false;
};

}  // namespace qm::batch
