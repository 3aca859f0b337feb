// The batch run without a window: for every row of the file list, open the workbook in a fresh
// application instance, let the six composers stamp it, save it under its own file name into
// the output folder and quit the instance. Failures are reported (location of the process
// button's handler, with the step's line) and the run goes on.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/error_report.h"
#include "batch/automation.h"
#include "batch/batch_run.h"
#include "job/job_source.h"

namespace qm::batch {

enum class RunOutcome {
    NoFiles,         // the file list is empty: "No files added."
    NoOutputFolder,  // the output folder does not exist
    Ran,
};

struct RunResult {
    RunOutcome outcome = RunOutcome::Ran;
    int saved = 0;  // workbooks whose SaveAs succeeded
};

// Opens `path` in a new instance made by `factory` and returns the instance. When the
// workbook cannot be opened the instance is released and the failure thrown.
std::unique_ptr<Application> openWorkbook(const ApplicationFactory& factory, const std::string& path);

// `upcoming` gives the path of a row without counting as the run's reading of it; with it the
// run opens the next workbook while it stamps and saves the current one.
RunResult runHeadless(job::JobSource& job, app::ErrorReporter& reporter, const ApplicationFactory& factory,
                      const std::function<std::optional<std::string>(int)>& upcoming = {});

}  // namespace qm::batch
