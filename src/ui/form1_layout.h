// The main window's layout: its controls and where they stand. The file list and its buttons
// on the left; the six header/footer pages, the sheet options, the output folder, the start
// button and the progress bar on the right. What the window does with them lives in Form1
// (ui/form1.h); the job it reads from them in WindowJob (ui/window_job.h).
//
// Every control carries its design name as objectName() ("ListView1", "PushButton4",
// "Combo10", ...), so findChild() works by name; the accessors below give the typed widgets.
// The design numbers of the slots' controls come from the job's schema (job/job_schema.h).
#pragma once

#include <QWidget>

#include <array>

#include "job/job_schema.h"
#include "ui/file_list_view.h"
#include "ui/progress_bar.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QAction;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;

namespace qm::ui {

class SlotFrame;

class Form1Layout : public QWidget {
public:
    // Client area in pixels (15960 x 6555 twips at 15 twips per pixel).
    static constexpr int kClientWidth = 1064;
    static constexpr int kClientHeight = 437;
    // The file list's one column: 7000 twips.
    static constexpr int kListColumnWidth = 467;
    // The smallest the window gets on a small screen; it scrolls over the client area then.
    static constexpr int kMinimumWidth = 320;
    static constexpr int kMinimumHeight = 200;
    // Room left for the window manager's frame when the client area does not fit the screen.
    static constexpr int kFrameAllowanceWidth = 8;
    static constexpr int kFrameAllowanceHeight = 32;

    explicit Form1Layout(QWidget* parent = nullptr);

    // The surface the controls stand on, kClientWidth x kClientHeight; the window shows it whole
    // where the screen has room, and scrolls over it where not.
    QWidget* clientArea() const { return client_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    // The window's menu bar, above the client area: it adds its height to the window and moves
    // nothing within the client area. Options > Also Stamp First and Even Pages ("Every Page")
    // is a checkable item, and below it Options > Picture for This Section... (checked while the
    // shown page's slot has a picture) and Remove Picture (enabled only while it has one);
    // before it, Workbooks > Show Current Headers and Footers opens the listing of the file
    // list's workbooks, and Workbooks > Preview Run the dry run of the job.
    // Workbooks > Last Run's Report, off until a run has gone over the list, shows what that run did.
    QMenuBar* menuBar() const { return menuBar_; }
    QAction* showListingItem() const { return showListingItem_; }
    QAction* previewRunItem() const { return previewRunItem_; }
    QAction* lastRunReportItem() const { return lastRunReportItem_; }
    QAction* everyPageItem() const { return everyPageItem_; }
    QAction* pictureItem() const { return pictureItem_; }
    QAction* removePictureItem() const { return removePictureItem_; }
    // The height the menu bar adds to the window.
    int menuBarHeight() const;

    // Controls by their design number; nullptr for a number the window does not have.
    FileListView* listView() const { return listView_; }
    QPushButton* pushButton(int n) const;  // PushButton1..9
    QPlainTextEdit* textBox(int n) const;  // Text1..6, the slot texts
    QLineEdit* lineBox(int n) const;       // Text7 (sheet list), Text8 (output folder)
    QComboBox* combo(int n) const;         // Combo1..12
    QRadioButton* option(int n) const;     // Option1..14
    QGroupBox* frame(int n) const;         // Frame1..8
    QLabel* label(int n) const;            // Label1, 2, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18
    QTabWidget* tabControl() const { return tabControl_; }
    ProgressBar* progressBar() const { return progressBar_; }

    // The slot of the page shown.
    job::Slot shownSlot() const;
    // A slot's picture as the page shows it: the file's name on the right of the frame's caption
    // line (the page's one free space, so nothing else moves), its path as the tool tip. An
    // empty path hides the name and leaves the page as it is without a picture. Remove Picture
    // is enabled while the shown page has one.
    void showPicture(job::Slot slot, const QString& path);
    QString shownPicture(job::Slot slot) const;
    QLabel* pictureLabel(job::Slot slot) const;  // "Picture1".."Picture6", by the slot's text box

    // Keeps the picture items in step with the shown page: Picture for This Section... checked
    // and Remove Picture enabled while it has a picture.
    void updatePictureItems();

    // The file list's report column; the list starts without one.
    void addListColumn(const QString& caption, int width);

    // An option's value. Setting true clears its partner; setting false leaves the pair with
    // neither option chosen.
    bool optionValue(int n) const;
    void setOptionValue(int n, bool value);

private:
    void buildLeftColumn();
    void buildRightColumn();
    QWidget* buildSlotPage(std::size_t page);
    // A text line in a frame, and the small button at its side (the frame's layout places them).
    QLineEdit* addLineBox(int n, QWidget* frame);
    QPushButton* addSideButton(int n, const char* caption, int width, QWidget* frame);
    void setTabOrders();
    void buildMenuBar();
    // The window's first size and place: the client area's size where the screen has room,
    // centred on the screen's available area. A screen too narrow for it gets a window that
    // scrolls sideways, as tall as the client area and the scroll bar where the screen allows.
    void fitToScreen();

    QWidget* client_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    QAction* everyPageItem_ = nullptr;
    QAction* showListingItem_ = nullptr;
    QAction* previewRunItem_ = nullptr;
    QAction* lastRunReportItem_ = nullptr;
    QAction* pictureItem_ = nullptr;
    QAction* removePictureItem_ = nullptr;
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
    std::array<SlotFrame*, job::kSlots.size()> slotFrames_{};  // by slot
};

}  // namespace qm::ui
