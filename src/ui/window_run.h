// The batch run as the main window carries it out: the run's view of the window (job, pointer,
// progress bar, message boxes, error report, event loop), the parts a test may replace, and the
// record of the last run (Workbooks > Last Run's Report...).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "batch/batch_run.h"
#include "batch/run_record.h"
#include "ui/qt_offloader.h"

namespace qm::ui {

class Form1;

class WindowRun : public batch::RunHost {
public:
    explicit WindowRun(Form1& window);
    ~WindowRun() override;

    batch::BatchRun& batchRun() { return run_; }
    bool isProcessing() const { return run_.isProcessing(); }

    // The start button's run, recorded: what it did with each workbook, from the same calls
    // and reports the window shows. Returns at once while a run is under way, as the run does.
    void runRecorded();
    // The record of the last run that went over the file list in this session; a run that
    // stopped before its first workbook ("No files added.", no output folder) leaves it as it was.
    const std::optional<batch::RunRecord>& lastRun() const { return lastRun_; }

    // Replaceable parts. By default: a worker thread for opening and saving, the look for
    // editors' lock files beside the listed workbooks, the workbook engine, and an immediate end
    // of the process.
    // nullptr: the window's own. Setting one sends every workbook through it, small ones too,
    // and (when it is not the window's own) without opening the next one ahead.
    void setOffloader(batch::Offloader* offloader);
    void setOpenElsewhereCheck(std::function<std::vector<std::string>()> check);
    void setApplicationFactory(batch::ApplicationFactory factory);
    void setEndProgram(std::function<void()> endProgram);

    // The window is closing during a run: a save under way is cancelled (it leaves no file
    // behind), the worker is waited for, and the program ends at once.
    void endNow();

    // RunHost, answered from the window.
    job::JobSource& job() override;
    app::ErrorReporter& reporter() override;
    app::MessageBoxes& messageBoxes() override;
    std::string applicationTitle() override;
    batch::Offloader& offloader() override { return *offloader_; }
    std::uintmax_t offloadFrom() override { return offloadFrom_; }
    batch::ApplicationFactory applicationFactory() override { return factory_; }
    std::vector<std::string> workbooksOpenElsewhere() override;
    void yield() override;
    void showBusyPointer() override;
    void showDefaultPointer() override;
    void setProgressValue(double percent) override;
    void setProgressText(const std::string& text) override;
    std::optional<std::string> upcomingRow(int row) override;
    std::vector<std::string> listedRows(int rows) override;
    void startFile(const std::string& path) override { record_.startFile(path); }
    // Asked through the window's dialogs; a password for the rest of the run is kept in memory
    // until the run ends.
    app::PasswordAnswer askPassword(const std::string& path, bool again) override;
    void rememberPassword(const std::string& password) override { passwords_->add(password); }
    void savedFile(const std::string& output) override { record_.savedFile(output); }

private:
    // Notes each report in the run's record, then shows it as the window does.
    class RecordingReporter : public app::ErrorReporter {
    public:
        explicit RecordingReporter(WindowRun& run) : run_(run) {}
        void showErrorReport(const std::string& description, const std::string& location, int line) override;

    private:
        WindowRun& run_;
    };

    Form1& window_;
    QtOffloader ownOffloader_;
    batch::Offloader* offloader_ = &ownOffloader_;
    // A workbook under 1 MB opens and saves in a few milliseconds, less than a hand-over to
    // another thread costs: the window stays answering without it.
    std::uintmax_t offloadFrom_ = 1u << 20;
    bool ahead_ = true;
    std::function<std::vector<std::string>()> openElsewhere_;
    // The passwords given for the rest of the run under way (none between runs), which the
    // window's own instances try.
    std::shared_ptr<wb::Passwords> passwords_ = std::make_shared<wb::Passwords>();
    batch::ApplicationFactory factory_;
    std::function<void()> endProgram_;
    RecordingReporter reporter_{*this};
    batch::RunRecord record_;  // the run under way
    std::optional<batch::RunRecord> lastRun_;
    batch::BatchRun run_{*this};
};

}  // namespace qm::ui
