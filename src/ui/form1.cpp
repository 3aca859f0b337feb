#include "ui/form1.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QAction>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

#include "platform/process_memory.h"
#include "filelist/adding_files.h"
#include "job/job_schema.h"
#include "ui/adding_files_binding.h"
#include "ui/help_buttons.h"
#include "ui/listing_dialog.h"
#include "ui/preview_dialog.h"
#include "ui/run_report_dialog.h"
#include "ui/qt_message_boxes.h"
#include "ui/settings_binding.h"
#include "ui/window_run.h"

namespace qm::ui {

Form1::Form1(Form1Services services, QWidget* parent)
    : Form1Layout(parent), WindowJob(static_cast<const Form1Layout&>(*this)), services_(std::move(services)) {
    setObjectName(QStringLiteral("Form1"));
    ownBoxes_ = std::make_unique<QtMessageBoxes>(this);
    run_ = std::make_unique<WindowRun>(*this);
    if (services_.applicationFactory) run_->setApplicationFactory(services_.applicationFactory);
    connect(pushButton(4), &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(pushButton(8), &QPushButton::clicked, this, &Form1::PushButton8_Click);
    connect(showListingItem(), &QAction::triggered, this, &Form1::mnuShowListing_Click);
    connect(previewRunItem(), &QAction::triggered, this, &Form1::mnuPreviewRun_Click);
    connect(lastRunReportItem(), &QAction::triggered, this, &Form1::mnuLastRunReport_Click);
    connect(pictureItem(), &QAction::triggered, this, &Form1::mnuPicture_Click);
    connect(removePictureItem(), &QAction::triggered, this, &Form1::mnuRemovePicture_Click);
    listView()->setBusyQuery([this] { return pointer_ == Pointer::Busy; });

    // The window's own surface is the client area where no control lies, and whatever of the
    // window the client area leaves free.
    watchHover(this, Pointer::Default, true);
    watchHover(clientArea(), Pointer::Default, true);
    for (int n = 1; n <= 8; ++n) watchHover(frame(n), Pointer::Default, true);
    for (int n = 1; n <= 9; ++n) watchHover(pushButton(n), Pointer::Hand, false);
    watchHover(option(job::kAllSheetsOption), Pointer::Default, false);
    watchHover(option(job::kListedSheetsOption), Pointer::Default, false);
    watchHover(lineBox(job::kOutputFolderBox), Pointer::Default, false);
    // The menu bar above the client area is the window's own too.
    watchHover(menuBar(), Pointer::Default, false);
    // The whole list counts, with its header, scroll bars and item area.
    watchHover(listView(), Pointer::Default, false);
    for (QWidget* part : listView()->findChildren<QWidget*>()) watchHover(part, Pointer::Default, false);
    // The hand pointer is the system's until the start-up sequence loads its image.
}

void Form1::watchHover(QWidget* widget, Pointer to, bool ownSurfaceOnly) {
    hoverRules_.insert(widget, HoverRule{to, ownSurfaceOnly});
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
}

void Form1::setPointer(Pointer pointer) {
    pointer_ = pointer;
    switch (pointer) {
    case Pointer::Default: unsetCursor(); break;
    case Pointer::Busy: setCursor(Qt::WaitCursor); break;
    case Pointer::Hand: setCursor(handCursor_); break;
    }
}

bool Form1::loadHandPointer(const QString& path) {
    const std::optional<QCursor> cursor = loadCursorFile(path);
    handCursor_ = cursor ? *cursor : QCursor(Qt::PointingHandCursor);
    if (pointer_ == Pointer::Hand) setCursor(handCursor_);
    return cursor.has_value();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Enter && type != QEvent::MouseMove) return QWidget::eventFilter(watched, event);
    const auto rule = hoverRules_.constFind(watched);
    if (rule == hoverRules_.constEnd()) return QWidget::eventFilter(watched, event);

    if (rule->ownSurfaceOnly) {
        // A move that a child passed on, or an enter on the way to a child, is the child's.
        const QPointF at = type == QEvent::Enter ? static_cast<QEnterEvent*>(event)->position()
                                                 : static_cast<QMouseEvent*>(event)->position();
        QWidget* surface = static_cast<QWidget*>(watched);
        QPoint point = at.toPoint();
        if (surface == this) {
            // The scroll area covers the window; the controls stand on the client area.
            point = clientArea()->mapFrom(this, point);
            surface = clientArea();
        }
        if (surface->childAt(point)) return QWidget::eventFilter(watched, event);
    }
    if (pointer_ != Pointer::Busy && pointer_ != rule->to) setPointer(rule->to);
    return QWidget::eventFilter(watched, event);
}

// Steps: the busy test, then the clearing.
void Form1::PushButton8_Click() {
    app::Trap trap(errorReporter(), app::location::kClearList);
    constexpr int kBusyTestLine = 100, kClearLine = 102;
    if (trap.test(kBusyTestLine, [&] { return pointer_ != Pointer::Busy; }))
        trap.step(kClearLine, [&] { listView()->clearRows(); });
}

namespace {

// The error report in the window's message boxes, whichever boxes the window has at the time.
class WindowReporter : public app::ErrorReporter {
public:
    explicit WindowReporter(Form1& window) : window_(window) {}
    void showErrorReport(const std::string& description, const std::string& location, int line) override {
        app::MessageBoxReporter(window_.messageBoxes()).showErrorReport(description, location, line);
    }

private:
    Form1& window_;
};

}  // namespace

app::ErrorReporter& Form1::errorReporter() {
    if (reporter_) return *reporter_;
    if (!boxReporter_) boxReporter_ = std::make_unique<WindowReporter>(*this);
    return *boxReporter_;
}

app::MessageBoxes& Form1::messageBoxes() { return boxes_ ? *boxes_ : *ownBoxes_; }

void Form1::PushButton4_Click() {
    if (run_->isProcessing()) return;
    lastRunReportItem()->setEnabled(false);
    run_->runRecorded();
    lastRunReportItem()->setEnabled(run_->lastRun().has_value());
    // The run's workbooks are gone: the memory kept for the next one goes back to the system
    // while the window waits for the next run.
    qm::platform::releaseFreedMemory();
}

void Form1::mnuShowListing_Click() {
    if (pointer_ == Pointer::Busy || run_->isProcessing()) return;
    // A dialog closed while its last workbook is still being read is not replaced under it.
    if (listing_ && listing_->isReading()) return;
    if (preview_ && preview_->isRunning()) return;
    std::vector<std::string> paths;
    for (int row = 1; row <= listView()->rowCount(); ++row) paths.push_back(listView()->rowText(row));
    listing_ = std::make_unique<ListingDialog>(std::move(paths), run_->offloader(), dialogs(), messageBoxes(),
                                               settingsStore(), this);
    listing_->setWindowModality(Qt::WindowModal);
    listing_->open();
}

void Form1::mnuPreviewRun_Click() {
    if (pointer_ == Pointer::Busy || run_->isProcessing()) return;
    // The worker is the preview's until its run has ended; a listing still reading holds it too.
    if (preview_ && preview_->isRunning()) return;
    if (listing_ && listing_->isReading()) return;
    preview_ = std::make_unique<PreviewDialog>(*run_, this);
    preview_->setWindowModality(Qt::WindowModal);
    preview_->open();
}

void Form1::mnuLastRunReport_Click() {
    if (run_->isProcessing() || !run_->lastRun()) return;
    runReport_ = std::make_unique<RunReportDialog>(*run_->lastRun(), dialogs(), messageBoxes(), settingsStore(), this);
    runReport_->setWindowModality(Qt::WindowModal);
    runReport_->open();
}

void Form1::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (run_->isProcessing()) run_->endNow();
}

}  // namespace qm::ui
