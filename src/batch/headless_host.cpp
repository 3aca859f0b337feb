#include "batch/headless_host.h"

namespace qm::batch {

HeadlessHost::HeadlessHost(job::JobSource& job, app::ErrorReporter& reporter, ApplicationFactory factory,
                           std::function<std::optional<std::string>(int)> upcoming, RunObserver* observer)
    : job_(job),
      reporter_(reporter),
      factory_(std::move(factory)),
      upcoming_(std::move(upcoming)),
      observer_(observer) {}

RunResult HeadlessHost::run() {
    run_.PushButton4_Click();
    return run_.result();
}

std::optional<std::string> HeadlessHost::upcomingRow(int row) {
    if (!upcoming_) return std::nullopt;
    return upcoming_(row);
}

}  // namespace qm::batch
