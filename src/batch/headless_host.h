// The batch run without a window: the same run as the start button's (batch_run.h), hosted by
// the headless command. It has no pointer or event loop and no progress bar of its own (the
// progress goes to an observer, when the command gives one), does its work in place, takes the
// upcoming rows from its own list, and shows no message box: how the run ended is in its result.
// It asks nothing about workbooks open in an editor either: it leaves each of them unsaved, with a
// report, unless told to save them all the same.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/error_report.h"
#include "app/message_boxes.h"
#include "batch/automation.h"
#include "batch/batch_run.h"
#include "job/job_source.h"

namespace qm::batch {

// What the command is told as the run goes: each row as the run takes it up, the workbook it
// holds, its save, and the progress the window's bar would show. The command's progress line
// and its JSON lines are made from these.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // A new row: what follows until the next call concerns it.
    virtual void rowStarted() {}
    // The row's workbook, once the run has read its path.
    virtual void fileStarted(const std::string& /*path*/) {}
    virtual void fileSaved(const std::string& /*output*/) {}
    // Whether it wants the progress calls below; the run reads the row count for them.
    virtual bool wantsProgress() const { return false; }
    virtual void progressValue(double /*percent*/) {}
    virtual void progressText(const std::string& /*text*/) {}
};

class HeadlessHost : public RunHost {
public:
    // `upcoming` gives the path of a row without counting as the run's reading of it; with it
    // the run opens the next workbooks while it stamps and saves the current one. `observer`,
    // when given, is told of the run's progress (it must outlive the host).
    HeadlessHost(job::JobSource& job, app::ErrorReporter& reporter, ApplicationFactory factory,
                 std::function<std::optional<std::string>(int)> upcoming = {}, RunObserver* observer = nullptr);

    // Runs the whole list once.
    RunResult run();

    job::JobSource& job() override { return job_; }
    app::ErrorReporter& reporter() override { return reporter_; }
    app::MessageBoxes& messageBoxes() override { return boxes_; }
    std::string applicationTitle() override { return "quillmarch-batch"; }
    Offloader& offloader() override { return offloader_; }
    ApplicationFactory applicationFactory() override { return factory_; }
    // A workbook with an editor's lock file beside it is not saved: the save would lose what
    // the editor holds, or the editor's next save would lose the stamp.
    Status maySave(const std::string& source) override;
    // Saves such workbooks all the same (a lock file left by an editor that crashed).
    void ignoreLocks(bool ignore) { ignoreLocks_ = ignore; }
    void yield() override {}
    void showBusyPointer() override {}
    void showDefaultPointer() override {}
    void setProgressValue(double percent) override {
        if (observer_) observer_->progressValue(percent);
    }
    void setProgressText(const std::string& text) override {
        if (observer_) observer_->progressText(text);
    }
    bool showsProgress() override { return observer_ && observer_->wantsProgress(); }
    std::optional<std::string> upcomingRow(int row) override;
    // The run calls it with an empty path before it reads each row, then with the row's path.
    void startFile(const std::string& path) override {
        currentFile_ = path;
        ++fileNumber_;
        if (!observer_) return;
        if (path.empty())
            observer_->rowStarted();
        else
            observer_->fileStarted(path);
    }
    void savedFile(const std::string& output) override {
        if (observer_) observer_->fileSaved(output);
    }

    // The workbook the run works on now; empty before the first and after a row that could
    // not be read.
    const std::string& currentFile() const { return currentFile_; }
    // Counts the rows the run has started, the one under way included.
    int fileNumber() const { return fileNumber_; }

private:
    // The run's messages ("No files added.", "Done.") are told by its result instead.
    class NoMessageBoxes : public app::MessageBoxes {
    public:
        app::Answer show(const std::string&, const std::string&, app::Buttons, app::Icon) override {
            return app::Answer::Ok;
        }
    };

    job::JobSource& job_;
    app::ErrorReporter& reporter_;
    ApplicationFactory factory_;
    std::function<std::optional<std::string>(int)> upcoming_;
    RunObserver* observer_;
    NoMessageBoxes boxes_;
    InlineOffloader offloader_;
    std::string currentFile_;
    int fileNumber_ = 0;
    bool ignoreLocks_ = false;
    BatchRun run_{*this};
};

}  // namespace qm::batch
