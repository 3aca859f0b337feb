// quillmarch-batch: the batch run without a window. The job (texts, fonts, modes, output
// folder) comes from the settings store the window writes, or from an empty job, with what the
// command line gives in place of its values; the workbooks from the command line and from the
// lists named with --files-from.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/error_report.h"
#include "settings/ini_job_file.h"
#include "platform/process_memory.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/user_folders.h"
#include "platform/time_zone.h"
#include "batch/automation.h"
#include "batch/dry_run.h"
#include "batch/file_list.h"
#include "batch/headless_host.h"
#include "batch/json_report.h"
#include "batch/listing.h"
#include "batch/progress_line.h"
#include "job/command_job.h"
#include "job/sheet_list.h"
#include "job/stored_job.h"
#include "job_summary.h"
#include "options.h"

namespace {

// A report as one line: "quillmarch-batch: FILE: sentence", line breaks within it made spaces.
std::string reportLine(const std::string& file, const std::string& description) {
    return "quillmarch-batch: " + (file.empty() ? "" : file + ": ") + qm::app::onOneLine(description) + "\n";
}

// Shows each report as one line on stderr: "quillmarch-batch: FILE: sentence". Once a workbook
// could not be opened, the reports that follow for it (nothing to stamp, nothing to save)
// only repeat that cause and are left out.
// With a progress line on the terminal, the line is cleared before a report is written over it;
// with JSON lines, the report also joins its workbook's line.
class CommandReporter : public qm::app::ErrorReporter {
public:
    void follow(const qm::batch::HeadlessHost& host) { host_ = &host; }
    void clearing(qm::batch::ProgressLine* progress) { progress_ = progress; }
    void recording(qm::batch::JsonLinesReport* json) { json_ = json; }

    void showErrorReport(const std::string& description, const std::string& location, int line) override {
        const std::string file = host_ ? host_->currentFile() : std::string();
        const int fileNumber = host_ ? host_->fileNumber() : 0;
        if (!file.empty() && fileNumber == unopened_) return;
        const bool notOpened = location == qm::app::location::kBatchRun && line == qm::batch::kOpenLine;
        if (notOpened) unopened_ = fileNumber;
        if (progress_) progress_->clear();
        std::cerr << reportLine(file, description) << std::flush;
        if (json_) json_->reported(description, notOpened);
        ++count_;
    }
    int count() const { return count_; }

private:
    const qm::batch::HeadlessHost* host_ = nullptr;
    qm::batch::ProgressLine* progress_ = nullptr;
    qm::batch::JsonLinesReport* json_ = nullptr;
    int unopened_ = -1;  // the number of the file that could not be opened
    int count_ = 0;
};

// Nothing is run: the reason on stderr, exit status 2.
int refuse(const std::string& sentence) {
    std::cerr << "quillmarch-batch: " << sentence << "\n";
    return 2;
}

std::string outputFolderProblem(const std::string& folder) {
    if (folder.empty()) return "No output folder is given.";
    if (qm::platform::statusOf(folder)) return "The output folder \"" + folder + "\" is not a folder.";
    return "The output folder \"" + folder + "\" does not exist.";
}

// Lists the page setup of every worksheet of the workbooks; a workbook that cannot be read gets
// the sentence the run would report for it, and the listing goes on.
int list(const qm::command::Options& options, const qm::wb::Passwords* passwords) {
    if (options.workbooks.empty()) return refuse(qm::batch::kNoFilesMessage);
    const qm::batch::ListFormat format = !options.format || *options.format == "text" ? qm::batch::ListFormat::Text
                                         : *options.format == "csv"                   ? qm::batch::ListFormat::Csv
                                                                                      : qm::batch::ListFormat::Json;
    qm::batch::ListingWriter writer(std::cout, format);
    writer.begin();
    bool unread = false;
    for (const std::string& path : options.workbooks) {
        const qm::batch::ListedWorkbook listed = qm::batch::readListedWorkbook(path, passwords);
        if (listed.failure) {
            std::cout << std::flush;
            std::cerr << reportLine(path, *listed.failure) << std::flush;
            unread = true;
            continue;
        }
        for (const auto& sheet : listed.sheets) writer.write(sheet);
    }
    writer.finish();
    std::cout << std::flush;
    return unread ? 1 : 0;
}

// Passes the run's calls on to the progress line and the JSON lines, whichever the command uses.
class CommandObserver : public qm::batch::RunObserver {
public:
    CommandObserver(qm::batch::ProgressLine* progress, qm::batch::JsonLinesReport* json)
        : progress_(progress), json_(json) {}

    void rowStarted() override {
        if (!json_) return;
        // The finished row's line goes to standard output, which may be the same terminal.
        if (progress_) progress_->clear();
        json_->rowStarted();
    }
    void fileStarted(const std::string& path) override {
        if (json_) json_->fileStarted(path);
    }
    void fileSaved(const std::string& output) override {
        if (json_) json_->fileSaved(output);
    }
    bool wantsProgress() const override { return progress_ != nullptr; }
    void progressValue(double percent) override {
        if (progress_) progress_->value(percent);
    }
    void progressText(const std::string& text) override {
        if (progress_) progress_->text(text);
    }

private:
    qm::batch::ProgressLine* progress_;
    qm::batch::JsonLinesReport* json_;
};

std::string counted(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

int main(int argc, char* argv[]) {
    qm::platform::readTimeZoneOnce();
    qm::platform::keepFreedMemoryForReuse();
    qm::platform::useBinaryStandardStreams();

    qm::command::Options options;
    if (const qm::Status parsed = qm::command::parseArguments(qm::platform::programArguments(argc, argv), options);
        !parsed) {
        std::cerr << "quillmarch-batch: " << parsed.fault().what << "\n\n" << qm::command::kUsage;
        return 2;
    }
    if (options.help) {
        std::cout << qm::command::kUsage;
        return 0;
    }
    if (options.version) {
        std::cout << "quillmarch-batch " QM_VERSION "\n";
        return 0;
    }
    // The listed names follow the ones on the command line, in their order.
    const auto separator =
        options.nulSeparated ? qm::batch::FileListSeparator::Nul : qm::batch::FileListSeparator::Line;
    for (const std::string& from : options.filesFrom) {
        auto read = qm::batch::readFileList(from, separator, std::cin);
        if (!read) return refuse(read.fault().what);
        std::vector<std::string>& names = *read;
        options.workbooks.insert(options.workbooks.end(), std::make_move_iterator(names.begin()),
                                 std::make_move_iterator(names.end()));
    }
    // The passwords stay in memory, shared by the run's threads, and are overwritten when the
    // command ends.
    std::shared_ptr<qm::wb::Passwords> passwords;
    for (const std::string& from : options.passwordFiles) {
        auto read = qm::batch::readPasswordFile(from, std::cin);
        if (!read) return refuse(read.fault().what);
        if (!passwords) {
            passwords = std::move(*read);
        } else {
            (*read)->anyOf([&](const std::string& p) {
                passwords->add(p);
                return false;
            });
        }
    }
    if (options.list) return list(options, passwords.get());

    // Whether workbooks are stamped: showing the job runs nothing, and neither does keeping it
    // when no workbook is given.
    const bool runs = !options.showSettings && !(options.saveSettings && options.workbooks.empty());
    // An empty job has no output folder of its own: the desktop is no place to guess for it.
    if (runs && options.noSettings && !options.output && !options.overrides.inPlace)
        return refuse(
            "The job of \"--no-settings\" has no output folder: give \"--output DIR\", or \"--in-place\" to save "
            "each workbook over itself.");

    // A settings file named on the command line must hold a job: one that is missing, cannot
    // be read or holds none would otherwise stamp the defaults into every workbook.
    std::unique_ptr<qm::app::SettingsReader> store;
    std::string storeFile;
    if (options.noSettings) {
        store = std::make_unique<qm::job::NoSettings>();
    } else if (options.settingsFile) {
        auto file = std::make_unique<qm::app::IniJobFile>(*options.settingsFile);
        if (const qm::Status usable = file->checkJobFile(); !usable) return refuse(usable.fault().what);
        storeFile = file->filePath();
        store = std::move(file);
    } else {
        auto file = std::make_unique<qm::app::IniJobFile>();
        storeFile = file->filePath();
        store = std::move(file);
    }
    if (options.sheets) {
        if (const qm::Status named = qm::job::checkSheetListNamesWorksheet(*options.sheets); !named)
            return refuse(named.fault().what);
    }

    std::string desktop;
    if (!options.noSettings) {
        const std::string desktopFolder = qm::platform::desktopFolder();
        desktop = desktopFolder + qm::platform::separatorFor(desktopFolder);
    }
    qm::job::StoredJob stored(*store, options.workbooks, desktop);
    if (options.sheets) stored.useSheetList(*options.sheets);
    if (options.output) stored.overrideOutputFolder(*options.output);
    if (options.everyPage) stored.useEveryPage();
    for (const auto& [slot, file] : options.pictures) stored.usePicture(slot, file);
    // The job is read once and fixed for the whole command. A stored value the window would
    // refuse stops the command before any workbook is touched: no value is guessed for it.
    if (const qm::Status read = stored.readAll(); !read) return refuse(read.fault().what);
    qm::job::JobOverrides overrides = options.overrides;
    overrides.givenSlotsOnly = options.noSettings;
    qm::job::CommandLineJob job(stored, std::move(overrides));

    if (options.saveSettings) {
        qm::app::IniJobWriter writer(*options.saveSettings);
        try {
            qm::job::writeJob(job, writer);
        } catch (const std::exception& e) {
            return refuse(e.what());
        }
        if (const qm::Status saved = writer.save(); !saved) return refuse(saved.fault().what);
    }
    if (options.showSettings) {
        std::cout << qm::command::describeJob(job, options.noSettings ? std::nullopt : std::optional(storeFile));
        return 0;
    }
    if (!runs) return 0;

    const bool json = options.report.has_value();
    // The progress line only where someone watches it: on a terminal. A dry run's descriptions
    // on the same terminal would be written across it (with JSON lines they are not written).
    using qm::platform::StandardStream;
    const bool watched = qm::platform::isTerminal(StandardStream::Error) &&
                         !(options.dryRun && !json && qm::platform::isTerminal(StandardStream::Output));
    std::optional<qm::batch::ProgressLine> progress;
    if (watched)
        progress.emplace(std::cerr, static_cast<int>(options.workbooks.size()),
                         qm::platform::terminalColumns(StandardStream::Error));
    std::optional<qm::batch::JsonLinesReport> lines;
    if (json) lines.emplace(std::cout, options.dryRun);
    CommandObserver observer(progress ? &*progress : nullptr, lines ? &*lines : nullptr);

    CommandReporter reporter;
    reporter.clearing(progress ? &*progress : nullptr);
    reporter.recording(lines ? &*lines : nullptr);
    // The next workbook is opened while the current one is stamped and saved.
    const auto upcoming = [&](int row) -> std::optional<std::string> {
        if (row < 1 || row > static_cast<int>(options.workbooks.size())) return std::nullopt;
        return options.workbooks[static_cast<std::size_t>(row - 1)];
    };
    // A dry run is the same run over workbooks whose SaveAs describes instead of writing.
    // With JSON lines on standard output, the descriptions are left out: each workbook's line
    // says what would be saved where.
    std::ostream nowhere(nullptr);
    qm::batch::DryRunRecorder recorder(json ? nowhere : std::cout);
    recorder.usePasswords(passwords);
    qm::batch::HeadlessHost host(
        job, reporter, options.dryRun ? recorder.applicationFactory() : qm::batch::engineApplicationFactory(passwords),
        upcoming, &observer);
    host.ignoreLocks(options.ignoreLocks);
    reporter.follow(host);
    const qm::batch::RunResult result = host.run();
    if (progress) progress->clear();
    if (lines) lines->finish();
    switch (result.outcome) {
    case qm::batch::RunOutcome::NoFiles: return refuse(qm::batch::kNoFilesMessage);
    case qm::batch::RunOutcome::NoOutputFolder: return refuse(outputFolderProblem(job.outputFolder()));
    case qm::batch::RunOutcome::KeptOpen:  // the headless run never asks
    case qm::batch::RunOutcome::Ran: break;
    }
    // With JSON lines, standard output holds those alone.
    (json ? std::cerr : std::cout) << (options.dryRun ? "Would save " : "Saved ") << result.saved << " of "
                                   << counted(static_cast<int>(options.workbooks.size()), "workbook") << "; "
                                   << counted(reporter.count(), "report") << " made.\n";
    return reporter.count() == 0 ? 0 : 1;
}
