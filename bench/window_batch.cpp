// The main window's batch run, timed: makes the real window the way the program does
// (construction, then Form_Load), with a settings store in memory, message boxes and dialogs
// that answer at once and no running spreadsheet application; adds the workbooks with the
// "Add Files" button, sets the job's texts, fonts, modes and output folder in the window's
// controls, presses Start and measures the time until the run has ended.
//
// usage: qm-bench-window [--hidden] [--program-folder DIR] --settings FILE --output DIR WORKBOOK...
//   --program-folder  the folder of the program's side files (the skin x/o.cjs, the pointers);
//             without it the window starts from an empty folder, in the plain style
//   --hidden  leaves the window unshown, so nothing is painted: tells the cost of painting the
//             progress apart from the rest of the run
//   FILE holds the job as quillmarch-batch reads it (group [Quillmarch], Text1..6, the append
//   options and the font keys); the window's controls are set to it, and before Start the window
//   is checked to answer every job question as quillmarch-batch would.
// Prints "run seconds S" on stderr. Exit status 0 when the run ended with its closing message
// and without an error report, 1 otherwise, 2 for bad arguments.
// Run it with QT_QPA_PLATFORM=offscreen where there is no display.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/error_report.h"
#include "app/message_boxes.h"
#include "settings/settings_stores.h"
#include "platform/process_memory.h"
#include "platform/time_zone.h"
#include "batch/batch_run.h"
#include "job/job_source.h"
#include "job/stored_job.h"
#include "ui/form1.h"
#include "ui/window_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers every box at once (OK, or Yes to a question) and remembers what was shown.
class AnsweringBoxes : public qm::app::MessageBoxes {
public:
    qm::app::Answer show(const std::string& text, const std::string& title, qm::app::Buttons buttons,
                         qm::app::Icon) override {
        shown.push_back(title + ": " + text);
        lastAt = Clock::now();
        return buttons == qm::app::Buttons::YesNo ? qm::app::Answer::Yes : qm::app::Answer::Ok;
    }
    std::vector<std::string> shown;
    Clock::time_point lastAt;
};

// The dialogs a user would answer: the open-file dialog hands over the workbooks, the folder
// browser the output folder, a prompt its preset.
class AnsweringDialogs : public qm::app::Dialogs {
public:
    AnsweringDialogs(std::vector<std::string> files, std::string folder)
        : files_(std::move(files)), folder_(std::move(folder)) {}
    qm::app::OpenFilesAnswer openFiles(const std::string&, const std::string&) override {
        return {.outcome = qm::app::OpenFilesAnswer::Outcome::Chosen, .paths = files_};
    }
    std::string prompt(const std::string&, const std::string&, const std::string& preset) override { return preset; }
    std::string browseFolder(const std::string&, const std::string&) override { return folder_; }
    std::string openFile(const std::string&, const std::string&) override { return ""; }
    std::string saveFile(const std::string&, const std::string&, const std::string&) override { return ""; }
    // The window's workload has no protected workbook: a question for a password is skipped.
    qm::app::PasswordAnswer askPassword(const std::string&, bool) override { return {}; }

private:
    std::vector<std::string> files_;
    std::string folder_;
};

class CountingReporter : public qm::app::ErrorReporter {
public:
    void showErrorReport(const std::string& description, const std::string& location, int line) override {
        std::cerr << "report: " << location << " line " << line << ": " << description << "\n";
        ++count;
    }
    int count = 0;
};

int usage() {
    std::cerr << "usage: qm-bench-window [--hidden] [--program-folder DIR] --settings FILE --output DIR WORKBOOK...\n";
    return 2;
}

// Chooses `value` in a box: an entry of its list, or typed into an editable box.
bool choose(QComboBox* box, const std::string& value) {
    const QString text = QString::fromStdString(value);
    const int index = box->findText(text);
    if (index >= 0) {
        box->setCurrentIndex(index);
        return true;
    }
    if (!box->isEditable()) return false;
    box->setEditText(text);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    qm::platform::readTimeZoneOnce();  // as the program does
    qm::platform::keepFreedMemoryForReuse();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string settingsFile, output, sideFiles;
    std::vector<std::string> workbooks;
    bool hidden = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--settings" || arg == "--output" || arg == "--program-folder") && i + 1 < argc) {
            (arg == "--settings" ? settingsFile : arg == "--output" ? output : sideFiles) = argv[++i];
        } else if (arg == "--hidden") {
            hidden = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else {
            workbooks.push_back(arg);
        }
    }
    if (settingsFile.empty() || output.empty() || workbooks.empty()) return usage();

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Varnhold"));
    QApplication::setApplicationName(QStringLiteral("Quillmarch"));

    // The job as quillmarch-batch reads it, to set the controls from and to compare with.
    qm::app::IniSettingsStore file(settingsFile);
    qm::job::StoredJob wanted(file, workbooks, "");
    wanted.overrideOutputFolder(output);

    // Without a program folder, one without side files or samples: the start-up finds nothing
    // to add. Rows the start-up adds (the samples, on a first run) are cleared below.
    QTemporaryDir emptyFolder;
    qm::app::MemorySettingsStore store;
    AnsweringBoxes boxes;
    AnsweringDialogs dialogs(workbooks, output);
    CountingReporter reporter;
    qm::ui::Form1Services services{
        .store = &store,
        .dialogs = &dialogs,
        .openUrl = [](const QUrl&) {},
        .random = [] { return 0.5; },
        .endProgram =
            [] {
                std::cerr << "qm-bench-window: the window ended the program at start-up\n";
                std::exit(1);
            },
        .desktopFolder = [] { return QDir::tempPath().toStdString() + "/"; },
        .programFolder = sideFiles.empty() ? emptyFolder.path().toStdString() : sideFiles,
    };
    qm::ui::Form1 window(std::move(services));
    window.setMessageBoxes(&boxes);
    window.setErrorReporter(&reporter);
    window.Form_Load();
    if (!hidden) window.show();
    QApplication::processEvents();
    if (reporter.count) std::cerr << "qm-bench-window: " << reporter.count << " reports at start-up (not counted)\n";
    reporter.count = 0;

    // The list: cleared, then the workbooks through "Add Files".
    window.PushButton8_Click();
    window.pushButton(3)->click();
    QApplication::processEvents();
    if (window.rowCount() != static_cast<int>(workbooks.size())) {
        std::cerr << "qm-bench-window: the list holds " << window.rowCount() << " rows after adding "
                  << workbooks.size() << " workbooks\n";
        return 1;
    }

    // The job, control by control.
    for (const qm::job::SlotInfo& slot : qm::job::kSlotTable) {
        window.textBox(slot.textBox)->setPlainText(QString::fromStdString(wanted.text(slot.slot)));
        const bool append = wanted.appendOption(slot.slot);
        window.setOptionValue(append ? slot.appendNumber : slot.clearNumber, true);
        if (!choose(window.combo(slot.fontNameCombo), wanted.fontName(slot.slot)) ||
            !choose(window.combo(slot.fontSizeCombo), wanted.fontSize(slot.slot))) {
            std::cerr << "qm-bench-window: the font of " << slot.caption << " cannot be set\n";
            return 1;
        }
    }
    window.setOptionValue(13, true);  // every worksheet
    window.lineBox(8)->setText(QString::fromStdString(output));
    QApplication::processEvents();

    qm::job::JobSource& shown = window;
    for (const qm::job::SlotInfo& slot : qm::job::kSlotTable) {
        if (shown.text(slot.slot) != wanted.text(slot.slot) ||
            shown.appendOption(slot.slot) != wanted.appendOption(slot.slot) ||
            shown.fontName(slot.slot) != wanted.fontName(slot.slot) ||
            shown.fontSize(slot.slot) != wanted.fontSize(slot.slot)) {
            std::cerr << "qm-bench-window: the window's " << slot.caption << " differs from the settings file\n";
            return 1;
        }
    }
    if (!shown.allSheets() || shown.outputFolder() != output) {
        std::cerr << "qm-bench-window: the window's sheets or output folder differ from the job\n";
        return 1;
    }

    // Start. The click returns when the run has ended; its last act is the closing message.
    const std::size_t boxesBefore = boxes.shown.size();
    const Clock::time_point start = Clock::now();
    window.pushButton(4)->click();
    while (window.run().isProcessing()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const Clock::time_point end = Clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    std::fprintf(stderr, "run seconds %.4f\n", seconds);

    const bool closed =
        boxes.shown.size() == boxesBefore + 1 && boxes.shown.back().find(qm::batch::kDoneMessage) != std::string::npos;
    for (std::size_t i = boxesBefore; i < boxes.shown.size(); ++i) std::cerr << "box: " << boxes.shown[i] << "\n";
    if (!closed || reporter.count) {
        std::cerr << "qm-bench-window: the run did not end cleanly (" << reporter.count << " reports)\n";
        return 1;
    }
    std::fflush(nullptr);
    // The window and its 1000 rows need no orderly teardown for a measurement.
    std::_Exit(0);
}
