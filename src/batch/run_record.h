// What a run did with each of its workbooks, gathered from its host's calls as it goes: the
// row's workbook, its save and the reports made for it. The rows are those of
// `quillmarch-batch --report json` (json_report.h), and jsonLines() writes them as the command
// does. The window keeps its last run's record for Workbooks > Last Run's Report...
#pragma once

#include <string>
#include <vector>

#include "batch/json_report.h"

namespace qm::batch {

class RunRecord {
public:
    using Row = JsonLinesReport::Row;
    using Outcome = JsonLinesReport::Outcome;

    // As RunHost::startFile: an empty path takes up a new row, a path names the row's workbook.
    void startFile(const std::string& path);
    // As RunHost::savedFile: the row's workbook was saved as `output`.
    void savedFile(const std::string& output);
    // A report the run made, with its procedure's location and line. Returns false for a
    // report the record leaves out, as the command does: one made before the first row, and one
    // that follows a failed open of the row's workbook (nothing to stamp, nothing to save) and
    // only repeats that cause.
    bool reported(const std::string& sentence, const std::string& location, int line);

    const std::vector<Row>& rows() const { return rows_; }
    bool empty() const { return rows_.empty(); }

    struct Counts {
        int workbooks = 0;
        int saved = 0;
        int savedWithReports = 0;
        int notSaved = 0;
        int notOpened = 0;
        int notRead = 0;
        int reports = 0;
    };
    Counts counts() const;
    // "12 workbooks: 9 saved, 1 saved with reports, 1 not saved, 1 not opened; 4 reports";
    // rows whose path could not be read add ", 1 not read" when there are any.
    std::string countLine() const;

    // The rows as `--report json` writes them, one line each.
    std::string jsonLines() const;

private:
    std::vector<Row> rows_;
};

}  // namespace qm::batch
