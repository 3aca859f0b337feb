// The batch run without a window: the same run as the start button's (batch_run.h), hosted by
// the headless command. It has no pointer, progress bar or event loop, does its work in place,
// takes the upcoming rows from its own list, never asks about an open spreadsheet application,
// and shows no message box: how the run ended is in its result.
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

class HeadlessHost : public RunHost {
public:
    // `upcoming` gives the path of a row without counting as the run's reading of it; with it
    // the run opens the next workbooks while it stamps and saves the current one.
    HeadlessHost(job::JobSource& job, app::ErrorReporter& reporter, ApplicationFactory factory,
                 std::function<std::optional<std::string>(int)> upcoming = {});

    // Runs the whole list once.
    RunResult run();

    job::JobSource& job() override { return job_; }
    app::ErrorReporter& reporter() override { return reporter_; }
    app::MessageBoxes& messageBoxes() override { return boxes_; }
    std::string applicationTitle() override { return "quillmarch-batch"; }
    Offloader& offloader() override { return offloader_; }
    ApplicationFactory applicationFactory() override { return factory_; }
    bool isExcelRunning() override { return false; }
    void yield() override {}
    void showBusyPointer() override {}
    void showDefaultPointer() override {}
    void setProgressValue(double) override {}
    void setProgressText(const std::string&) override {}
    bool showsProgress() override { return false; }
    std::optional<std::string> upcomingRow(int row) override;
    void startFile(const std::string& path) override {
        currentFile_ = path;
        ++fileNumber_;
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
    NoMessageBoxes boxes_;
    InlineOffloader offloader_;
    std::string currentFile_;
    int fileNumber_ = 0;
    BatchRun run_{*this};
};

}  // namespace qm::batch
