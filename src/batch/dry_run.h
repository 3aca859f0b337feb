// What `quillmarch-batch --dry-run` shows: the real run, with workbooks whose SaveAs writes
// nothing and describes instead, per worksheet, each section before and after the stamp and
// where a stamped text will not print as typed.
#pragma once

#include <ostream>
#include <string>

#include "batch/automation.h"

namespace qm::batch {

class DryRunRecorder {
public:
    explicit DryRunRecorder(std::ostream& out) : out_(out) {}
    // The instances to run with: their workbooks' SaveAs comes here.
    ApplicationFactory applicationFactory();

private:
    // Refuses what a save would refuse before writing a byte (a folder in the way, a folder
    // that cannot be written to), then describes the workbook.
    void saveAs(wb::Workbook& stamped, const std::string& fileName);

    std::ostream& out_;
};

}  // namespace qm::batch
