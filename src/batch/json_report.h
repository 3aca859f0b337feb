// `quillmarch-batch --report json`: one JSON object per workbook of the run, one per line, as
// soon as the run is done with it:
//   {"file": "...", "output": "..." or null, "outcome": "saved", "reports": ["sentence", ...]}
// The outcomes: saved, saved-with-reports, not-saved, not-opened, not-read; in a dry run
// would-save, would-save-with-reports and would-not-save in place of the first three.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qm::batch {

class JsonLinesReport {
public:
    JsonLinesReport(std::ostream& out, bool dryRun) : out_(out), dryRun_(dryRun) {}

    // The run takes up a new row: the one before is written out.
    void rowStarted();
    void fileStarted(const std::string& path);
    void fileSaved(const std::string& output);
    // A report about the row under way; `notOpened` when it says the workbook cannot be opened.
    void reported(const std::string& sentence, bool notOpened);
    // The run has ended: the last row is written out.
    void finish();

    // The line of a finished row; `file` is empty for a row whose path could not be read.
    struct Row {
        std::string file;
        std::optional<std::string> output;
        std::vector<std::string> reports;
        bool notOpened = false;
    };
    static std::string line(const Row& row, bool dryRun);

    // What became of a finished row, and its name in the line ("saved", "not-opened", ...).
    enum class Outcome { Saved, SavedWithReports, NotSaved, NotOpened, NotRead };
    static Outcome outcome(const Row& row);
    static std::string outcomeName(Outcome outcome, bool dryRun);

private:
    std::ostream& out_;
    bool dryRun_;
    std::optional<Row> row_;
};

}  // namespace qm::batch
