// What `quillmarch-batch --dry-run` shows: the real run, with workbooks whose SaveAs writes
// nothing and describes instead, per worksheet, each section before and after the stamp and
// where a stamped text will not print as typed.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "batch/automation.h"
#include "batch/output_guard.h"

namespace qm::batch {

class DryRunRecorder {
public:
    explicit DryRunRecorder(std::ostream& out) : out_(out) {}
    // The instances to run with: their workbooks' SaveAs comes here.
    ApplicationFactory applicationFactory();

private:
    // Refuses what the run or its save would refuse before writing a byte (an output written
    // from another source, a folder in the way, a folder that cannot be written to), then
    // describes the workbook.
    void saveAs(wb::Workbook& stamped, const std::string& fileName);

    std::ostream& out_;
    // The outputs a real run would have written by now, with the source each came from: the
    // run's guard finds them on disk, where a dry run leaves none, so the refusal of a second
    // source of the same name is made here.
    std::map<std::string, std::pair<OutputGuard::Key, std::string>> written_;
};

}  // namespace qm::batch
