// The batch run in the browser: the same run as the start button's and the command's
// (batch/batch_run.h), hosted by the page's engine in a Web Worker. The page hands it the job
// as the window stores it (key by key), the workbooks by the names the user knows them by, and
// a folder of the worker's memory to save into; everything the run says goes back to the page
// as events, and the page takes each saved workbook out of that folder as soon as it is saved.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/error_report.h"
#include "app/message_boxes.h"
#include "app/settings_store.h"
#include "batch/automation.h"
#include "batch/batch_run.h"
#include "batch/run_record.h"
#include "job/stored_job.h"

namespace qm::web {

// What the run tells the page: a kind and its text (a sentence, a path, or JSON).
using Emit = std::function<void(const std::string& kind, const std::string& text)>;

// The job's stored values as the page keeps them, by the window's keys.
class JobValues : public app::SettingsReader {
public:
    void set(const std::string& key, const std::string& value) { values_[key] = value; }
    void clear() { values_.clear(); }
    std::string read(const std::string& key, const std::string& fallback) const override;

private:
    std::map<std::string, std::string> values_;
};

class WebHost : public batch::RunHost {
public:
    // `job` must have read its values (StoredJob::readAll). Reports go to `emit` as "report",
    // each workbook's line of `--report json` as "row" once the run is done with it, the
    // progress as "progress" and "progress-text", each saved output as "saved".
    WebHost(job::StoredJob& job, std::vector<std::string> workbooks, batch::ApplicationFactory factory, bool dryRun,
            Emit emit);

    // Runs the whole list once; then "count-line" counts the outcomes as the window's report
    // does, and "summary" has the closing line, as the command's.
    batch::RunResult run();
    const batch::RunRecord& record() const { return record_; }

    job::JobSource& job() override { return job_; }
    app::ErrorReporter& reporter() override { return reporter_; }
    app::MessageBoxes& messageBoxes() override { return boxes_; }
    std::string applicationTitle() override { return "Quillmarch"; }
    batch::Offloader& offloader() override { return offloader_; }
    batch::ApplicationFactory applicationFactory() override { return factory_; }
    void yield() override {}
    void showBusyPointer() override {}
    void showDefaultPointer() override {}
    void setProgressValue(double percent) override;
    void setProgressText(const std::string& text) override;
    void startFile(const std::string& path) override;
    void savedFile(const std::string& output) override;
    std::optional<std::string> upcomingRow(int row) override;

private:
    // The reports go into the record, and to the page unless the record leaves them out (the
    // ones that only repeat a failed open), as the command's lines do.
    class Reporter : public app::ErrorReporter {
    public:
        explicit Reporter(WebHost& host) : host_(host) {}
        void showErrorReport(const std::string& description, const std::string& location, int line) override;

    private:
        WebHost& host_;
    };
    // The run's messages ("No files added.", "Done.") are told by its result instead.
    class NoMessageBoxes : public app::MessageBoxes {
    public:
        app::Answer show(const std::string&, const std::string&, app::Buttons, app::Icon) override {
            return app::Answer::Ok;
        }
    };
    // The finished row's line, to the page.
    void emitLastRow();

    job::StoredJob& job_;
    std::vector<std::string> workbooks_;
    batch::ApplicationFactory factory_;
    bool dryRun_;
    Emit emit_;
    Reporter reporter_{*this};
    NoMessageBoxes boxes_;
    batch::InlineOffloader offloader_;
    batch::RunRecord record_;
    int reports_ = 0;
};

}  // namespace qm::web
