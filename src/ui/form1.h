// Form1, the program's one working window. Its controls and their places are the layout
// (ui/form1_layout.h); the job a run carries out, read from those controls, is the window's
// job (ui/window_job.h). Form1 joins the two and adds what the window does: the start-up
// sequence, the handlers, the pointer over the controls and the error report. The program
// makes the window, runs its start-up sequence Form_Load, and only then shows it.
#pragma once

#include <QCursor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/dialogs.h"
#include "app/error_report.h"
#include "app/message_boxes.h"
#include "app/settings_store.h"
#include "batch/automation.h"
#include "ui/form1_layout.h"
#include "ui/pointer.h"
#include "ui/window_job.h"

class QCloseEvent;

namespace qm::filelist {
class AddingFiles;
class RowSink;
}  // namespace qm::filelist

namespace qm::ui {

class AddingFilesBinding;
class HelpButtons;
class ListingDialog;
class PreviewDialog;
class RunReportDialog;
class SettingsBinding;
class WindowRun;

// What the window works with besides its own controls. A member left empty is the program's
// own, named after it.
struct Form1Services {
    app::SettingsStore* store = nullptr;  // the user's Varnhold.ini
    app::Dialogs* dialogs = nullptr;      // Qt's dialogs over the window
    // Opens a web page or a folder (a file: URL); the program does not wait for it. It may
    // throw when it cannot: the window ignores that.
    std::function<void(const QUrl& url)> openUrl;  // QDesktopServices::openUrl, its answer ignored
    // A number 0 <= r < 1 for the home page's one start in a hundred.
    std::function<double()> random;  // seeded from the seconds since midnight
    // The spreadsheet application behind the start-up check and the batch run.
    batch::ApplicationFactory applicationFactory;  // the workbook engine
    // Ends the program when the start-up check fails; not meant to return.
    std::function<void()> endProgram;            // ends the process at once
    std::function<QStringList()> fontFamilies;   // the system's font families
    std::function<std::string()> desktopFolder;  // app::DesktopFolder
    std::optional<std::string> programFolder;    // app::ProgramFolder()
};

// The window is its layout and, read from it, the job (JobSource) of a run.
class Form1 : public Form1Layout, public WindowJob {
    Q_OBJECT
public:
    // Name of the hand pointer's side file in the program folder.
    static constexpr const char* kHandPointerFile = "HAND-M.CUR";
    // The skin, a Qt style sheet, in the program folder.
    static constexpr const char* kSkinFile = "x/o.cjs";

    explicit Form1(Form1Services services = {}, QWidget* parent = nullptr);
    ~Form1() override;

    // The start-up sequence, run once before the window is shown: skin, caption, icon,
    // application title, hand pointer, now and then the maker's home page, the first-run
    // recording of the samples, the list's column, the font and size lists, the restore of
    // every setting and, last, the check that the spreadsheet application can be started
    // (which ends the program when it cannot). Every step that fails is reported with its
    // line, and the sequence goes on with the next one.
    void Form_Load();

    // The program folder the side files are looked up in.
    std::string programFolder() const;
    app::SettingsStore& settingsStore();
    app::Dialogs& dialogs();
    // Opens a web page or a folder through the services; a failure to open is ignored.
    void openUrl(const QUrl& url);

    // Where the window's handlers report their failures; without one, reports are shown as
    // message boxes over the window.
    void setErrorReporter(app::ErrorReporter* reporter) { reporter_ = reporter; }
    app::ErrorReporter& errorReporter();
    // The window's modal message boxes; a test puts recording ones in (nullptr: the window's own).
    void setMessageBoxes(app::MessageBoxes* boxes) { boxes_ = boxes; }
    app::MessageBoxes& messageBoxes();

    // The batch run behind PushButton4, with the parts a test may replace.
    WindowRun& run() const { return *run_; }

    // The window's pointer setting, shown over the window and every control that has no
    // pointer of its own.
    Pointer pointer() const { return pointer_; }
    void setPointer(Pointer pointer);
    // The hand pointer: the image of a cursor file, or the system's pointing hand when the
    // file is missing or unreadable (then false).
    bool loadHandPointer(const QString& path);
    QCursor handCursor() const { return handCursor_; }

public slots:
    // "Clear List": removes every row unless the window is busy.
    void PushButton8_Click();
    // "Start Changing Headers and Footers": the batch run.
    void PushButton4_Click();
    // Workbooks > Show Current Headers and Footers: the listing of the file list's workbooks,
    // window-modal, read on the run's worker. Not while the window is busy: the worker is the
    // run's then.
    void mnuShowListing_Click();
    // Workbooks > Preview Run: the run of the job as it stands, writing nothing, window-modal.
    // Not while the window is busy, nor while an earlier preview still runs.
    void mnuPreviewRun_Click();
    // Workbooks > Last Run's Report...: every workbook of the last run with its outcome and
    // reports, window-modal. Not while a run is under way (the item is off then).
    void mnuLastRunReport_Click();
    // Options > Picture for This Section...: a PNG or JPEG file for the shown page's slot,
    // chosen in the one-file dialog and read once before it is kept, so a file that is no such
    // picture is named in a message box at once, not at the next run, and the slot keeps what
    // it had. Kept under the slot's picture key, where the headless command reads it too. Not
    // while the window is busy.
    void mnuPicture_Click();
    // Options > Remove Picture: the shown page's slot prints no picture from now on.
    void mnuRemovePicture_Click();

public:
    // The listing dialog last opened, or nullptr.
    ListingDialog* listingDialog() const { return listing_.get(); }
    // The preview dialog last opened, or nullptr.
    PreviewDialog* previewDialog() const { return preview_.get(); }
    // The last run's report last opened, or nullptr.
    RunReportDialog* runReportDialog() const { return runReport_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing the window ends the program at once, also during a run.
    void closeEvent(QCloseEvent* event) override;

private:
    // What a mouse move over a control does to the pointer setting.
    struct HoverRule {
        Pointer to;
        bool ownSurfaceOnly;  // only where no child control lies (the window, the frames)
    };

    void watchHover(QWidget* widget, Pointer to, bool ownSurfaceOnly);
    // The handlers that need the settings store and the dialogs; done once, by Form_Load.
    void connectHandlers();
    void openHomePageAtRandom();
    void fillFontLists(app::Trap& trap);

    QHash<QObject*, HoverRule> hoverRules_;
    Pointer pointer_ = Pointer::Default;
    QCursor handCursor_{Qt::PointingHandCursor};
    app::ErrorReporter* reporter_ = nullptr;
    app::MessageBoxes* boxes_ = nullptr;
    std::unique_ptr<app::MessageBoxes> ownBoxes_;
    std::unique_ptr<app::ErrorReporter> boxReporter_;
    std::unique_ptr<WindowRun> run_;

    Form1Services services_;
    std::unique_ptr<app::SettingsStore> ownStore_;
    std::unique_ptr<app::Dialogs> ownDialogs_;
    std::unique_ptr<filelist::RowSink> rows_;
    std::unique_ptr<SettingsBinding> settings_;
    std::unique_ptr<filelist::AddingFiles> adding_;
    std::unique_ptr<AddingFilesBinding> addingButtons_;
    std::unique_ptr<HelpButtons> helpButtons_;
    std::unique_ptr<ListingDialog> listing_;
    std::unique_ptr<PreviewDialog> preview_;
    std::unique_ptr<RunReportDialog> runReport_;
};

}  // namespace qm::ui
