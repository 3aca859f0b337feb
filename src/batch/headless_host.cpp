/*
 * Runs run_'s PushButton4_Click with this host supplying the job, the reports and the instances,
 * and refuses to save a workbook with a lock file beside it unless locks are ignored.
 */
#include "batch/headless_host.h"

#include "batch/spreadsheet_session.h"

namespace qm::batch {

HeadlessHost::HeadlessHost(job::JobSource& job, app::ErrorReporter& reporter, ApplicationFactory factory,
                           std::function<std::optional<std::string>(int)> upcoming, RunObserver* observer)
    : job_(job),
      reporter_(reporter),
      factory_(std::move(factory)),
      upcoming_(std::move(upcoming)),
      observer_(observer) {}

RunResult HeadlessHost::run() {
    // run_ is declared last, so it is built from *this after every other member and finds the host
    // ready when it calls back into it.
    run_.PushButton4_Click();
    return run_.result();
}

std::optional<std::string> HeadlessHost::upcomingRow(int row) {
    if (!upcoming_) return std::nullopt;
    return upcoming_(row);
}

Status HeadlessHost::maySave(const std::string& source) {
    if (ignoreLocks_) return {};
    const std::vector<std::string> locks = LockFilesOf(source);
    if (locks.empty()) return {};
    return fault("The workbook \"" + source + "\" is open in another program (its lock file \"" + locks.front() +
                 "\" is beside it), so it is not saved. Close it there, or give --ignore-locks to save it all the "
                 "same.");
}

}  // namespace qm::batch
