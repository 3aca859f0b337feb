/*
 * Collects one Row per workbook from the run's calls and writes it as a single JSON line when the
 * next row starts or the run ends. line builds the object by hand, with jsonString for every
 * string.
 */
#include "batch/json_report.h"

#include "batch/json_text.h"

namespace qm::batch {

JsonLinesReport::Outcome JsonLinesReport::outcome(const Row& row) {
    // The checks run in this order: no path means not-read, and an output means saved whatever the
    // reports say. Only after that does a report of an unopened workbook decide between not-opened
    // and not-saved.
    if (row.file.empty()) return Outcome::NotRead;
    if (row.output) return row.reports.empty() ? Outcome::Saved : Outcome::SavedWithReports;
    return row.notOpened ? Outcome::NotOpened : Outcome::NotSaved;
}

std::string JsonLinesReport::outcomeName(Outcome outcome, bool dryRun) {
    switch (outcome) {
    case Outcome::Saved: return dryRun ? "would-save" : "saved";
    case Outcome::SavedWithReports: return dryRun ? "would-save-with-reports" : "saved-with-reports";
    case Outcome::NotSaved: return dryRun ? "would-not-save" : "not-saved";
    // not-opened and not-read read the same in a dry run.
    case Outcome::NotOpened: return "not-opened";
    case Outcome::NotRead: break;
    }
    return "not-read";
}

std::string JsonLinesReport::line(const Row& row, bool dryRun) {
    const std::string outcome = outcomeName(JsonLinesReport::outcome(row), dryRun);
    std::string text = "{\"file\": " + (row.file.empty() ? std::string("null") : jsonString(row.file));
    text += ", \"output\": " + (row.output ? jsonString(*row.output) : std::string("null"));
    text += ", \"outcome\": " + jsonString(outcome) + ", \"reports\": [";
    for (std::size_t k = 0; k < row.reports.size(); ++k) text += (k ? ", " : "") + jsonString(row.reports[k]);
    return text + "]}\n";
}

void JsonLinesReport::rowStarted() {
    finish();
    row_ = Row{};
}

void JsonLinesReport::fileStarted(const std::string& path) {
    // A path given without a rowStarted before it still gets a row.
    if (!row_) row_ = Row{};
    row_->file = path;
}

void JsonLinesReport::fileSaved(const std::string& output) {
    if (row_) row_->output = output;
}

void JsonLinesReport::reported(const std::string& sentence, bool notOpened) {
    // A report before the first row (none is made today) has no line of its own; it is on
    // standard error all the same.
    if (!row_) return;
    row_->reports.push_back(sentence);
    if (notOpened) row_->notOpened = true;
}

void JsonLinesReport::finish() {
    if (!row_) return;
    // Flushed at once, so a reader of the stream sees each workbook as soon as it is finished.
    out_ << line(*row_, dryRun_) << std::flush;
    row_.reset();
}

}  // namespace qm::batch
