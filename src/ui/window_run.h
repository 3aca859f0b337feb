// The batch run as the main window carries it out: the run's view of the window (job, pointer,
// progress bar, message boxes, error report, event loop) and the parts a test may replace.
#pragma once

#include <functional>
#include <string>

#include "batch/batch_run.h"
#include "ui/qt_offloader.h"

namespace qm::ui {

class Form1;

class WindowRun : public batch::RunHost {
public:
    explicit WindowRun(Form1& window);
    ~WindowRun() override;

    batch::BatchRun& batchRun() { return run_; }
    bool isProcessing() const { return run_.isProcessing(); }

    // Replaceable parts. By default: a worker thread for opening and saving, the check of
    // /proc for a running LibreOffice or Gnumeric of the user, the workbook engine, and an
    // immediate end of the process.
    // nullptr: the window's own. Setting one sends every workbook through it, small ones too,
    // and (when it is not the window's own) without opening the next one ahead.
    void setOffloader(batch::Offloader* offloader);
    void setExcelRunningCheck(std::function<bool()> check);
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
    bool isExcelRunning() override { return isExcelRunning_(); }
    void yield() override;
    void showBusyPointer() override;
    void showDefaultPointer() override;
    void setProgressValue(double percent) override;
    void setProgressText(const std::string& text) override;
    std::optional<std::string> upcomingRow(int row) override;
    std::vector<std::string> listedRows(int rows) override;

private:
    Form1& window_;
    QtOffloader ownOffloader_;
    batch::Offloader* offloader_ = &ownOffloader_;
    // A workbook under 1 MB opens and saves in a few milliseconds, less than a hand-over to
    // another thread costs: the window stays answering without it.
    std::uintmax_t offloadFrom_ = 1u << 20;
    bool ahead_ = true;
    std::function<bool()> isExcelRunning_;
    batch::ApplicationFactory factory_;
    std::function<void()> endProgram_;
    batch::BatchRun run_{*this};
};

}  // namespace qm::ui
