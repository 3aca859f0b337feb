// quillmarch-batch: the batch run without a window. The job (texts, fonts, modes, output
// folder) comes from the settings store the window writes; the workbooks from the command line
// and from the lists named with --files-from.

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
#include "job/sheet_list.h"
#include "job/stored_job.h"

namespace {

constexpr char kUsage[] =
    "Usage: quillmarch-batch [--settings FILE] [--sheets \"LIST\"] [--output DIR] WORKBOOK...\n"
    "       quillmarch-batch [OPTIONS] [--files-from FILE [-0]] [--report json] [WORKBOOK...]\n"
    "       quillmarch-batch --dry-run [OPTIONS] WORKBOOK...\n"
    "       quillmarch-batch --list [--format text|csv|json] [--files-from FILE [-0]] WORKBOOK...\n"
    "       quillmarch-batch --help | --version\n"
    "\n"
    "Writes the page headers and footers of the saved job into each WORKBOOK and saves it,\n"
    "under its own file name, into the output folder.\n"
    "\n"
    "  --settings FILE    read the job from this settings file instead of the user's own\n"
    "  --sheets LIST      stamp the worksheets at these positions, separated by single spaces\n"
    "                     (default: every worksheet)\n"
    "  --output DIR       save into DIR instead of the job's output folder\n"
    "  --picture S=FILE   print the picture FILE (PNG or JPEG) in section S (LH, CH, RH, LF, CF\n"
    "                     or RF) instead of the job's picture; \"S=\" prints none there. Pictures\n"
    "                     go into .xlsx, .xlsm, .xltx and .xltm workbooks; other formats get the\n"
    "                     texts only, and a report\n"
    "  --every-page       stamp the first-page and even-page headers and footers too, where a\n"
    "                     worksheet prints them (default: as the job's \"Every Page\" says)\n"
    "  --ignore-locks     also save workbooks that an editor has open (a lock file such as\n"
    "                     .~lock.NAME# or ~$NAME beside them); by default each is reported\n"
    "                     and not saved\n"
    "  --files-from FILE  also take the workbooks named in FILE, one a line (\"-\": standard input)\n"
    "  -0, --null         the names in the --files-from list end with NUL bytes (find -print0)\n"
    "  --report json      one JSON object per workbook on standard output (JSON Lines); the\n"
    "                     summary goes to standard error\n"
    "  --dry-run          write nothing: show each section before and after, and make the\n"
    "                     run's reports\n"
    "  --list             write nothing: list the headers and footers of every worksheet\n"
    "  --format F         the listing as tab-separated text (default), csv or json\n"
    "  -h, --help         show this text\n"
    "  --version          show the program's version\n"
    "\n"
    "Exit status: 0 when every workbook went through without a report, 1 when reports were\n"
    "made (or, listing, a workbook could not be read), 2 when nothing could be run.\n";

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

struct Options {
    std::optional<std::string> settingsFile;
    std::optional<std::string> sheets;
    std::optional<std::string> output;
    std::optional<std::string> format;
    std::optional<std::string> report;
    std::vector<std::string> filesFrom;
    std::vector<std::string> workbooks;
    bool help = false;
    bool version = false;
    bool nulSeparated = false;
    bool list = false;
    bool dryRun = false;
    bool everyPage = false;
    bool ignoreLocks = false;
    std::vector<std::pair<qm::job::Slot, std::string>> pictures;
};

// "LH" -> the left header slot, ...; nothing for another name.
std::optional<qm::job::Slot> sectionSlot(const std::string& section) {
    for (const qm::job::SlotInfo& info : qm::job::kSlotTable)
        if (section == info.section) return info.slot;
    return std::nullopt;
}

// Reads the arguments into `options`; fails with a sentence saying what is wrong with them. The
// arguments are taken as the bytes they are: a file name need not be valid in any encoding.
qm::Status parseArguments(const std::vector<std::string>& args, Options& options) {
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            options.workbooks.push_back(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        if (arg == "--ignore-locks") {
            options.ignoreLocks = true;
            continue;
        }
        if (arg == "--every-page") {
            options.everyPage = true;
            continue;
        }
        if (arg == "-0" || arg == "--null") {
            options.nulSeparated = true;
            continue;
        }
        if (arg == "--list" || arg == "--dry-run") {
            (arg == "--list" ? options.list : options.dryRun) = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (name == "--picture") {
            if (!value) {
                if (i + 1 >= args.size()) return qm::fault("The option \"--picture\" needs a value.");
                value = args[++i];
            }
            const auto eq = value->find('=');
            const auto slot = eq == std::string::npos ? std::nullopt : sectionSlot(value->substr(0, eq));
            if (!slot)
                return qm::fault(
                    "The option \"--picture\" takes SECTION=FILE, with SECTION one of LH, CH, RH, LF, CF and RF, "
                    "not \"" +
                    *value + "\".");
            options.pictures.emplace_back(*slot, value->substr(eq + 1));
            continue;
        }
        std::optional<std::string>* target = nullptr;
        if (name == "--settings")
            target = &options.settingsFile;
        else if (name == "--sheets")
            target = &options.sheets;
        else if (name == "--output")
            target = &options.output;
        else if (name == "--format")
            target = &options.format;
        else if (name == "--report")
            target = &options.report;
        else if (name != "--files-from")
            return qm::fault("Unknown option \"" + name + "\".");
        if (!value) {
            if (i + 1 >= args.size()) return qm::fault("The option \"" + name + "\" needs a value.");
            value = args[++i];
        }
        if (name == "--files-from")
            options.filesFrom.push_back(*value);
        else
            *target = *value;
    }
    if (options.list && (options.dryRun || options.settingsFile || options.sheets || options.output ||
                         options.everyPage || options.ignoreLocks || !options.pictures.empty()))
        return qm::fault(
            "The option \"--list\" only reads workbooks: it takes no job (--settings, --sheets, --output, "
            "--dry-run, --every-page, --ignore-locks, --picture).");
    if (options.format && !options.list) return qm::fault("The option \"--format\" goes with \"--list\".");
    if (options.nulSeparated && options.filesFrom.empty())
        return qm::fault(
            "The option \"-0\" says how the list of \"--files-from\" is separated: it goes with that option.");
    if (options.report && *options.report != "json")
        return qm::fault("The report format \"" + *options.report + "\" is not json, the one --report writes.");
    if (options.report && options.list)
        return qm::fault(
            "The option \"--report\" goes with a run or a dry run; a listing chooses its own with \"--format\".");
    if (options.format && *options.format != "text" && *options.format != "csv" && *options.format != "json")
        return qm::fault("The listing format \"" + *options.format + "\" is not one of text, csv and json.");
    return {};
}

// Nothing is run: the reason on stderr, exit status 2.
int refuse(const std::string& sentence) {
    std::cerr << "quillmarch-batch: " << sentence << "\n";
    return 2;
}

// A sheet list given on the command line must name at least one worksheet position; a list
// that names none would save every workbook unchanged.
qm::Status checkSheetList(const std::string& list) {
    for (const std::string& item : qm::job::splitSheetList(list)) {
        try {
            if (qm::job::sheetListPosition(item) >= 1) return {};
        } catch (const qm::job::SheetListError&) {
            // Reported for every workbook; another item may still name a worksheet.
        }
    }
    return qm::fault("The sheet list \"" + list +
                     "\" names no worksheet: give positions such as \"1 3\", separated by single spaces.");
}

std::string outputFolderProblem(const std::string& folder) {
    if (folder.empty()) return "No output folder is given.";
    if (qm::platform::statusOf(folder)) return "The output folder \"" + folder + "\" is not a folder.";
    return "The output folder \"" + folder + "\" does not exist.";
}

// Lists the page setup of every worksheet of the workbooks; a workbook that cannot be read gets
// the sentence the run would report for it, and the listing goes on.
int list(const Options& options) {
    if (options.workbooks.empty()) return refuse(qm::batch::kNoFilesMessage);
    const qm::batch::ListFormat format = !options.format || *options.format == "text" ? qm::batch::ListFormat::Text
                                         : *options.format == "csv"                   ? qm::batch::ListFormat::Csv
                                                                                      : qm::batch::ListFormat::Json;
    qm::batch::ListingWriter writer(std::cout, format);
    writer.begin();
    bool unread = false;
    for (const std::string& path : options.workbooks) {
        const qm::batch::ListedWorkbook listed = qm::batch::readListedWorkbook(path);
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

    Options options;
    if (const qm::Status parsed = parseArguments(qm::platform::programArguments(argc, argv), options); !parsed) {
        std::cerr << "quillmarch-batch: " << parsed.fault().what << "\n\n" << kUsage;
        return 2;
    }
    if (options.help) {
        std::cout << kUsage;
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
    if (options.list) return list(options);

    // A settings file named on the command line must hold a job: one that is missing, cannot
    // be read or holds none would otherwise stamp the defaults into every workbook.
    std::unique_ptr<qm::app::IniJobFile> store;
    if (options.settingsFile) {
        store = std::make_unique<qm::app::IniJobFile>(*options.settingsFile);
        if (const qm::Status usable = store->checkJobFile(); !usable) return refuse(usable.fault().what);
    } else {
        store = std::make_unique<qm::app::IniJobFile>();
    }
    if (options.sheets) {
        if (const qm::Status named = checkSheetList(*options.sheets); !named) return refuse(named.fault().what);
    }

    const std::string desktopFolder = qm::platform::desktopFolder();
    const std::string desktop = desktopFolder + qm::platform::separatorFor(desktopFolder);
    qm::job::StoredJob job(*store, options.workbooks, desktop);
    if (options.sheets) job.useSheetList(*options.sheets);
    if (options.output) job.overrideOutputFolder(*options.output);
    if (options.everyPage) job.useEveryPage();
    for (const auto& [slot, file] : options.pictures) job.usePicture(slot, file);
    // The job is read once and fixed for the whole command. A stored value the window would
    // refuse stops the command before any workbook is touched: no value is guessed for it.
    if (const qm::Status read = job.readAll(); !read) return refuse(read.fault().what);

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
    qm::batch::HeadlessHost host(job, reporter,
                                 options.dryRun ? recorder.applicationFactory() : qm::batch::engineApplicationFactory(),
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
