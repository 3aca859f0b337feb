/*
 * WebHost drives one batch run for the page and turns each host callback into an event of a kind
 * and text. run() presses the start button through BatchRun, then emits the last row and the count
 * line, and closes with a refusal or a summary chosen by the outcome. startFile and savedFile feed
 * the shared RunRecord, and its last row goes out as JSON when a start with an empty path closes
 * it or the run ends. The Reporter counts emitted reports into reports_ for the summary.
 */
#include "web_host.h"

#include <sstream>
#include <utility>

#include "batch/json_report.h"

namespace qm::web {

std::string JobValues::read(const std::string& key, const std::string& fallback) const {
    const auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

WebHost::WebHost(job::StoredJob& job, std::vector<std::string> workbooks, batch::ApplicationFactory factory,
                 bool dryRun, Emit emit)
    : job_(job),
      workbooks_(std::move(workbooks)),
      factory_(std::move(factory)),
      dryRun_(dryRun),
      emit_(std::move(emit)) {}

namespace {
// Only a count of one drops the "s": 1 gives "1 workbook", while 0 and 3 give "0 workbooks" and "3
// workbooks".
std::string counted(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }
}  // namespace

batch::RunResult WebHost::run() {
    batch::BatchRun batchRun(*this);
    batchRun.PushButton4_Click();
    // An empty record means no file was started, so rows().back() would have no row to read.
    if (!record_.empty()) {
        emitLastRow();
        emit_("count-line", record_.countLine());
    }
    const batch::RunResult& result = batchRun.result();
    switch (result.outcome) {
    case batch::RunOutcome::NoFiles: emit_("refused", batch::kNoFilesMessage); break;
    case batch::RunOutcome::NoOutputFolder: emit_("refused", batch::kNoFolderMessage); break;
    case batch::RunOutcome::KeptOpen:
    case batch::RunOutcome::Ran:
        // KeptOpen falls through to Ran. For example, a dry run saving 2 of 3 workbooks with 1
        // report gives "Would save 2 of 3 workbooks; 1 report made."
        emit_("summary", std::string(dryRun_ ? "Would save " : "Saved ") + std::to_string(result.saved) + " of " +
                             counted(static_cast<int>(workbooks_.size()), "workbook") + "; " +
                             counted(reports_, "report") + " made.");
        break;
    }
    return result;
}

void WebHost::setProgressValue(double percent) {
    std::ostringstream text;
    text << percent;
    emit_("progress", text.str());
}

void WebHost::setProgressText(const std::string& text) { emit_("progress-text", text); }

void WebHost::startFile(const std::string& path) {
    // An empty path closes the current row, so its line goes out first, and no "file" event is
    // sent for it.
    if (path.empty() && !record_.empty()) emitLastRow();
    record_.startFile(path);
    if (!path.empty()) emit_("file", path);
}

void WebHost::savedFile(const std::string& output) {
    record_.savedFile(output);
    emit_("saved", output);
}

std::optional<std::string> WebHost::upcomingRow(int row) {
    // Rows are 1-based, so with 3 workbooks, row 3 gives the last name and row 4 or row 0 give
    // nullopt.
    if (row < 1 || row > static_cast<int>(workbooks_.size())) return std::nullopt;
    return workbooks_[static_cast<std::size_t>(row - 1)];
}

void WebHost::emitLastRow() {
    std::string line = batch::JsonLinesReport::line(record_.rows().back(), dryRun_);
    // Each event carries one line, so the report's trailing newline is dropped.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    emit_("row", line);
}

void WebHost::Reporter::showErrorReport(const std::string& description, const std::string& location, int line) {
    // One made before the first row has no row of its own, and is said all the same.
    const bool beforeFirstRow = host_.record_.empty();
    // reported() runs first, so the record sees every report; only one it declines after a row has
    // begun is neither counted nor emitted.
    if (!host_.record_.reported(description, location, line) && !beforeFirstRow) return;
    ++host_.reports_;
    host_.emit_("report", app::onOneLine(description));
}

}  // namespace qm::web
