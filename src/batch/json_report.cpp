#include "batch/json_report.h"

#include "batch/json_text.h"

namespace qm::batch {

std::string JsonLinesReport::line(const Row& row, bool dryRun) {
    std::string outcome;
    if (row.file.empty())
        outcome = "not-read";
    else if (row.output)
        outcome = std::string(dryRun ? "would-save" : "saved") + (row.reports.empty() ? "" : "-with-reports");
    else if (row.notOpened)
        outcome = "not-opened";
    else
        outcome = dryRun ? "would-not-save" : "not-saved";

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
    out_ << line(*row_, dryRun_) << std::flush;
    row_.reset();
}

}  // namespace qm::batch
