// What `quillmarch-batch --dry-run` shows: the real run, with workbooks whose SaveAs writes
// nothing and describes instead, per worksheet, each section before and after the stamp and
// where a stamped text will not print as typed. The description is a record (DryRunWorkbook)
// that the command prints as text and the window's Preview Run shows in its dialog.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "batch/automation.h"
#include "batch/output_guard.h"

namespace qm::batch {

// One section of a worksheet, before and after the stamp.
struct DrySection {
    HfPart part = HfPart::LeftHeader;
    HfPage page = HfPage::Odd;
    // Empty when the source could not be read again (only for the odd pages: the first-page
    // and even-page sections of such a source are not described).
    std::optional<std::string> before;
    std::string after;
    // Where `after` will not print as typed, one sentence each; empty for an unchanged section.
    std::vector<std::string> problems;
    // The title of the picture the run puts into the section, "" when it takes the section's
    // picture away, nothing when it leaves it as it is.
    std::optional<std::string> picture;
    bool changed() const { return !before || *before != after; }
};

struct DrySheet {
    int position = 0;  // among the worksheets, from 1
    std::string name;
    // The six odd-page sections, then the first-page and even-page ones the run changed.
    std::vector<DrySection> sections;
    // The pages the stamp will not show on ("its first page", "its even pages", "its first
    // page and even pages"), or nothing.
    std::optional<std::string> missedPages;
    // What the first page and the even pages print after the run, the six sections in the
    // order of the odd-page ones: set only where the sheet prints other texts on them
    // (differentFirst, differentOddEven); otherwise they print the odd-page sections.
    std::optional<std::array<std::string, 6>> firstPage;
    std::optional<std::array<std::string, 6>> evenPages;
};

// Which of a sheet's texts page `page` (from 1) prints: the first page's where the sheet has a
// different first page, the even pages' on an even page where it has different odd and even
// pages, the odd-page ones otherwise.
HfPage printedPage(const DrySheet& sheet, int page);
// The six sections page `page` prints, left, center, right header, then footer.
std::array<std::string, 6> printedSections(const DrySheet& sheet, int page);

// A workbook the run would save: its source, its output and its worksheets.
struct DryRunWorkbook {
    std::string source;
    std::string output;
    std::vector<DrySheet> sheets;
};

// The record as the command prints it (see the README's --dry-run).
void writeDryRunWorkbook(std::ostream& out, const DryRunWorkbook& workbook);

class DryRunRecorder {
public:
    using Sink = std::function<void(DryRunWorkbook)>;
    // Prints each workbook's record to `out` as it is made.
    explicit DryRunRecorder(std::ostream& out);
    // Hands each record to `sink`, on the thread that saves (the run's worker, for a large
    // workbook).
    explicit DryRunRecorder(Sink sink) : sink_(std::move(sink)) {}
    // The instances to run with: their workbooks' SaveAs comes here.
    ApplicationFactory applicationFactory();
    // The passwords its instances open password-protected workbooks with (and it reads their
    // sections before the stamp with).
    void usePasswords(std::shared_ptr<const wb::Passwords> passwords) { passwords_ = std::move(passwords); }

private:
    // Refuses what the run or its save would refuse before writing a byte (an output written
    // from another source, a folder in the way, a folder that cannot be written to), then
    // describes the workbook.
    void saveAs(wb::Workbook& stamped, const std::string& fileName);

    Sink sink_;
    std::shared_ptr<const wb::Passwords> passwords_;
    // The outputs a real run would have written by now, with the source each came from: the
    // run's guard finds them on disk, where a dry run leaves none, so the refusal of a second
    // source of the same name is made here.
    std::map<std::string, std::pair<OutputGuard::Key, std::string>> written_;
};

}  // namespace qm::batch
