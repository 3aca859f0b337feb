/*
 * Answers the batch run's calls from the main window and records what the run does. runRecorded
 * starts the run, which calls back here for the job, progress, pointer, passwords and file list;
 * those calls fill record_, which becomes lastRun_ only when the run went over the list. The
 * replaceable parts are set before a run.
 */
#include "ui/window_run.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "app/program_paths.h"
#include "batch/spreadsheet_session.h"
#include "ui/file_list_view.h"
#include "ui/form1.h"

namespace qm::ui {

WindowRun::WindowRun(Form1& window)
    : window_(window),
      factory_(batch::engineApplicationFactory(passwords_)),
      // Nothing more of the program runs: no event, no further step of the run.
      endProgram_([] { std::_Exit(0); }) {}

WindowRun::~WindowRun() {
    // The worker may still be busy with a save for this run; waiting here, before the members are
    // destroyed, keeps it from outliving them. A replaced offloader is not waited for.
    run_.abandon();
    ownOffloader_.wait();
}

void WindowRun::setOffloader(batch::Offloader* offloader) {
    offloader_ = offloader ? offloader : &ownOffloader_;
    offloadFrom_ = 0;
    // Passing nullptr gives the window's own worker with opening ahead; passing any other gives it
    // without, and upcomingRow then answers nothing.
    ahead_ = offloader == nullptr;
}
void WindowRun::setOpenElsewhereCheck(std::function<std::vector<std::string>()> check) {
    openElsewhere_ = std::move(check);
}

std::vector<std::string> WindowRun::workbooksOpenElsewhere() {
    if (openElsewhere_) return openElsewhere_();
    return batch::WorkbooksOpenElsewhere(listedRows(job().rowCount()));
}
void WindowRun::setApplicationFactory(batch::ApplicationFactory factory) { factory_ = std::move(factory); }
void WindowRun::setEndProgram(std::function<void()> endProgram) { endProgram_ = std::move(endProgram); }

void WindowRun::endNow() {
    run_.abandon();
    // A save under way sees the cancel at its next progress step; libzip then removes its
    // temporary file and the old output stays as it was.
    ownOffloader_.wait();
    endProgram_();
}

job::JobSource& WindowRun::job() { return window_; }
app::ErrorReporter& WindowRun::reporter() { return reporter_; }
app::MessageBoxes& WindowRun::messageBoxes() { return window_.messageBoxes(); }
std::string WindowRun::applicationTitle() { return app::ApplicationTitle(); }

void WindowRun::RecordingReporter::showErrorReport(const std::string& description, const std::string& location,
                                                   int line) {
    run_.record_.reported(description, location, line);
    run_.window_.errorReporter().showErrorReport(description, location, line);
}

void WindowRun::runRecorded() {
    // yield processes events during a run, so a start can be asked for while one is under way;
    // returning here keeps the record under way from being reset.
    if (run_.isProcessing()) return;
    record_ = batch::RunRecord{};
    // The passwords are cleared before and after the run, so a password given in one run is never
    // tried in another.
    passwords_->clear();
    run_.PushButton4_Click();
    passwords_->clear();
    // An abandoned run, or one that stopped before its first workbook, leaves lastRun_ as it was.
    // The moved-from record is reset for the next run.
    if (run_.abandoned() || run_.result().outcome != batch::RunOutcome::Ran) return;
    lastRun_ = std::move(record_);
    record_ = batch::RunRecord{};
}

app::PasswordAnswer WindowRun::askPassword(const std::string& path, bool again) {
    return window_.dialogs().askPassword(path, again);
}

void WindowRun::yield() { QCoreApplication::processEvents(); }

void WindowRun::showBusyPointer() { window_.setPointer(Pointer::Busy); }
void WindowRun::showDefaultPointer() { window_.setPointer(Pointer::Default); }

void WindowRun::setProgressValue(double percent) {
    ProgressBar* bar = window_.progressBar();
    // lround rounds halves away from zero, so 49.5 shows as 50. NaN or infinity becomes -1, which
    // is refused unless the bar's minimum reaches that low.
    const long value = std::isfinite(percent) ? std::lround(percent) : -1;
    if (value < bar->minimum() || value > bar->maximum())
        throw std::out_of_range("The progress bar cannot show " + std::to_string(value) + " percent: it goes from " +
                                std::to_string(bar->minimum()) + " to " + std::to_string(bar->maximum()) + ".");
    bar->setProgress(static_cast<int>(value));
}

void WindowRun::setProgressText(const std::string& text) {
    window_.progressBar()->setCaption(QString::fromStdString(text));
}

std::optional<std::string> WindowRun::upcomingRow(int row) {
    if (!ahead_) return std::nullopt;
    const FileListView* list = window_.listView();
    if (row < 1 || row > list->rowCount()) return std::nullopt;
    return list->rowText(row);
}

// The count the run passes is not used: every row the list holds now, numbered from 1, is
// returned.
std::vector<std::string> WindowRun::listedRows(int /*rows*/) {
    const FileListView* list = window_.listView();
    std::vector<std::string> rows;
    for (int row = 1; row <= list->rowCount(); ++row) rows.push_back(list->rowText(row));
    return rows;
}

}  // namespace qm::ui
