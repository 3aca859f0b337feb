/*
 * Keeps one row per workbook of a run, built from the host's calls in run order. startFile opens
 * or names the last row, and savedFile and reported fill that same last row. counts, countLine and
 * jsonLines then read every row. Because each write goes to the back row, the calls must arrive in
 * the order the run makes them.
 */
#include "batch/run_record.h"

#include "app/error_report.h"
#include "batch/batch_run.h"

namespace qm::batch {

namespace {

std::string counted(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

void RunRecord::startFile(const std::string& path) {
    // An empty path always opens a new row, and so does the first call when there is no row yet. A
    // non-empty path otherwise only names the row the last empty path opened.
    if (path.empty() || rows_.empty()) rows_.emplace_back();
    rows_.back().file = path;
}

void RunRecord::savedFile(const std::string& output) {
    if (!rows_.empty()) rows_.back().output = output;
}

bool RunRecord::reported(const std::string& sentence, const std::string& location, int line) {
    if (rows_.empty()) return false;
    Row& row = rows_.back();
    // After a failed open of a named workbook, later reports for that row are dropped. While the
    // row has no file yet, reports are still kept.
    if (row.notOpened && !row.file.empty()) return false;
    row.reports.push_back(sentence);
    // The failed open is recognised by its location and line, and the report that marks it is
    // itself kept.
    if (location == app::location::kBatchRun && line == kOpenLine) row.notOpened = true;
    return true;
}

RunRecord::Counts RunRecord::counts() const {
    Counts counts;
    for (const Row& row : rows_) {
        ++counts.workbooks;
        counts.reports += static_cast<int>(row.reports.size());
        switch (JsonLinesReport::outcome(row)) {
        case Outcome::Saved: ++counts.saved; break;
        case Outcome::SavedWithReports: ++counts.savedWithReports; break;
        case Outcome::NotSaved: ++counts.notSaved; break;
        case Outcome::NotOpened: ++counts.notOpened; break;
        case Outcome::NotRead: ++counts.notRead; break;
        }
    }
    return counts;
}

std::string RunRecord::countLine() const {
    const Counts c = counts();
    std::string line = counted(c.workbooks, "workbook") + ": " + std::to_string(c.saved) + " saved, " +
                       std::to_string(c.savedWithReports) + " saved with reports, " + std::to_string(c.notSaved) +
                       " not saved, " + std::to_string(c.notOpened) + " not opened";
    // The not-read part appears only when the count is non-zero.
    if (c.notRead) line += ", " + std::to_string(c.notRead) + " not read";
    // counted adds the plural s for every n but 1, so it writes "0 reports" but "1 report".
    return line + "; " + counted(c.reports, "report");
}

std::string RunRecord::jsonLines() const {
    std::string text;
    for (const Row& row : rows_) text += JsonLinesReport::line(row, false);
    return text;
}

}  // namespace qm::batch
