// The job in effect as --show-settings prints it, one line a field, texts quoted with JSON's
// escapes:
//   settings: "job.ini"                      (none: --no-settings)
//   LH left header: append "Page &P", font "Arial", size 12
//   CH center header: not stamped            (an empty job's section the command line leaves out)
//   LH picture: "logo.png", 100%             (only for a section that prints one)
//   sheets: every worksheet                  (or: positions "1 3"; named "Summary", "Data")
//   output: "out"                            (or: each workbook over itself; none)
//   every page: no
#pragma once

#include <optional>
#include <string>

#include "job/job_source.h"

namespace qm::command {

// `settingsFile` is the file the job was read from, nothing for an empty job. Throws what the
// job's reads throw.
std::string describeJob(job::JobSource& job, const std::optional<std::string>& settingsFile);

}  // namespace qm::command
