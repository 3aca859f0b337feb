// Form1, the program's one working window: the file list and its buttons on the left; the six
// header/footer pages, the sheet options, the output folder, the start button and the progress
// bar on the right. The window also is the job a run carries out: it answers JobSource from
// its controls at the moment of each call. The program makes the window, runs its start-up
// sequence Form_Load, and only then shows it.
//
// Every control carries its design name as objectName() ("ListView1", "PushButton4",
// "Combo10", ...), so findChild() works by name; the accessors below give the typed widgets.
#pragma once

#include <QCursor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/dialogs.h"
#include "app/error_report.h"
#include "app/message_boxes.h"
#include "app/settings_store.h"
#include "batch/automation.h"
#include "job/job_source.h"
#include "ui/file_list_view.h"
#include "ui/pointer.h"
#include "ui/progress_bar.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QCloseEvent;
class QTabWidget;

namespace qm::filelist {
class AddingFiles;
class RowSink;
}  // namespace qm::filelist

namespace qm::ui {

class AddingFilesBinding;
class HelpButtons;
class SettingsBinding;
class WindowRun;

// What the window works with besides its own controls. A member left empty is the program's
// own, named after it.
struct Form1Services {
    app::SettingsStore* store = nullptr;    // the user's Varnhold.ini
    app::Dialogs* dialogs = nullptr;        // Qt's dialogs over the window
    // Opens a web page or a folder (a file: URL); the program does not wait for it.
    std::function<void(const QUrl& url)> openUrl;  // QDesktopServices::openUrl
    // A number 0 <= r < 1 for the home page's one start in a hundred.
    std::function<double()> random;         // seeded from the seconds since midnight
    // The spreadsheet application behind the start-up check and the batch run.
    batch::ApplicationFactory applicationFactory;  // the workbook engine
    // Ends the program when the start-up check fails; not meant to return.
    std::function<void()> endProgram;       // ends the process at once
    std::function<QStringList()> fontFamilies;     // the system's font families
    std::function<std::string()> desktopFolder;    // app::DesktopFolder
    std::optional<std::string> programFolder;      // app::ProgramFolder()
};

class Form1 : public QWidget, public job::JobSource {
    Q_OBJECT
public:
    // Client area in pixels (15960 x 6555 twips at 15 twips per pixel).
    static constexpr int kClientWidth = 1064;
    static constexpr int kClientHeight = 437;
    // Name of the hand pointer's side file in the program folder.
    static constexpr const char* kHandPointerFile = "HAND-M.CUR";
    // The skin, a Qt style sheet, in the program folder.
    static constexpr const char* kSkinFile = "x/o.cjs";
    // The file list's one column: 7000 twips.
    static constexpr int kListColumnWidth = 467;

    explicit Form1(Form1Services services = {}, QWidget* parent = nullptr);
    ~Form1() override;

    // The start-up sequence, run once before the window is shown: skin, caption, icon,
    // application title, hand pointer, now and then the maker's home page, the first-run
    // recording of the samples, the list's column, the font and size lists, the restore of
    // every setting and, last, the check that the spreadsheet application can be started
    // (which ends the program when it cannot). Every step that fails is reported with its
    // line, and the sequence goes on with the next one.
    void Form_Load();

    // Controls by their design number; nullptr for a number the window does not have.
    FileListView* listView() const { return listView_; }
    QPushButton* pushButton(int n) const;   // PushButton1..9
    QPlainTextEdit* textBox(int n) const;   // Text1..6, the slot texts
    QLineEdit* lineBox(int n) const;        // Text7 (sheet list), Text8 (output folder)
    QComboBox* combo(int n) const;          // Combo1..12
    QRadioButton* option(int n) const;      // Option1..14
    QGroupBox* frame(int n) const;          // Frame1..8
    QLabel* label(int n) const;             // Label1, 2, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18
    QTabWidget* tabControl() const { return tabControl_; }
    ProgressBar* progressBar() const { return progressBar_; }

    // The file list's report column; the list starts without one.
    void addListColumn(const QString& caption, int width);

    // The program folder the side files are looked up in.
    std::string programFolder() const;
    app::SettingsStore& settingsStore();
    app::Dialogs& dialogs();
    // Opens a web page or a folder through the services; throws when it cannot be opened.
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

    // An option's value. Setting true clears its partner; setting false leaves the pair with
    // neither option chosen.
    bool optionValue(int n) const;
    void setOptionValue(int n, bool value);

    // The window's pointer setting, shown over the window and every control that has no
    // pointer of its own.
    Pointer pointer() const { return pointer_; }
    void setPointer(Pointer pointer);
    // The hand pointer: the image of a cursor file, or the system's pointing hand when the
    // file is missing or unreadable (then false).
    bool loadHandPointer(const QString& path);
    QCursor handCursor() const { return handCursor_; }

    // JobSource: read from the controls at each call.
    bool appendOption(job::Slot slot) override;
    std::string fontName(job::Slot slot) override;
    std::string fontSize(job::Slot slot) override;
    std::string text(job::Slot slot) override;
    bool allSheets() override;
    std::string sheetList() override;
    std::string outputFolder() override;
    int rowCount() override;
    std::string rowText(int row) override;

public slots:
    // "Clear List": removes every row unless the window is busy.
    void PushButton8_Click();
    // "Start Changing Headers and Footers": the batch run.
    void PushButton4_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing the window ends the program at once, also during a run.
    void closeEvent(QCloseEvent* event) override;

private:
    struct SlotControls {
        QPlainTextEdit* text = nullptr;
        QRadioButton* append = nullptr;
        QComboBox* fontName = nullptr;
        QComboBox* fontSize = nullptr;
    };
    // What a mouse move over a control does to the pointer setting.
    struct HoverRule {
        Pointer to;
        bool ownSurfaceOnly;  // only where no child control lies (the window, the frames)
    };

    void buildLeftColumn();
    void buildRightColumn();
    QWidget* buildSlotPage(int page);
    void bindSlots();
    void watchHover(QWidget* widget, Pointer to, bool ownSurfaceOnly);
    // The handlers that need the settings store and the dialogs; done once, by Form_Load.
    void connectHandlers();
    void openHomePageAtRandom();
    void fillFontLists(app::Trap& trap);
    void centreOnScreen();
    const SlotControls& slotControls(job::Slot slot) const;

    FileListView* listView_ = nullptr;
    QTabWidget* tabControl_ = nullptr;
    ProgressBar* progressBar_ = nullptr;
    std::array<QPushButton*, 10> pushButtons_{};
    std::array<QPlainTextEdit*, 7> textBoxes_{};
    std::array<QLineEdit*, 9> lineBoxes_{};
    std::array<QComboBox*, 13> combos_{};
    std::array<QRadioButton*, 15> options_{};
    std::array<QButtonGroup*, 15> optionGroups_{};  // by option number
    std::array<QGroupBox*, 9> frames_{};
    std::array<QLabel*, 19> labels_{};
    std::array<SlotControls, 6> slots_{};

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
};

}  // namespace qm::ui
