/*
 * A dialog that runs the window's batch job as a dry run and shows, for each workbook and
 * worksheet, every header and footer section before and after. PreviewDialog::Host stands in for
 * the window as the run's host. It forwards the job, the list, the worker and password questions
 * to the window, and turns error reports and message boxes into tree rows and the status text. It
 * hands the run a DryRunRecorder's application factory, so workbooks go to the recorder rather
 * than to a spreadsheet application. The recorder's callback queues each record under
 * recordsMutex_, and takeRecords drains the queue into the tree before each new workbook, before
 * each report and at the end. Picking a worksheet paints its band for the page chosen in the page
 * box.
 */
#include "ui/preview_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

#include "app/error_report.h"
#include "auxiliary/paths.h"
#include "batch/page_band.h"
#include "ui/header_band.h"
#include "ui/screen_fit.h"

namespace qm::ui {

namespace {

// These roles are set only on worksheet items, so their presence marks a row as a worksheet.
constexpr int kRecordRole = Qt::UserRole;     // the record's index, on worksheet items
constexpr int kSheetRole = Qt::UserRole + 1;  // the worksheet's index within it

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A text as the tree shows it: in quotes, a line feed as the symbol for it.
QString shown(const std::string& text) {
    QString s = qs(text);
    s.replace(QLatin1Char('\n'), QStringLiteral("\u21b5"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString counted(int n, const char* word) {
    // counted(1, "report") gives "1 report"; counted(3, "workbook") gives "3 workbooks".
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(word)).arg(n == 1 ? "" : "s");
}

std::string folderOf(const std::string& path) {
    // Keeps the trailing slash: "/a/b/c.xlsx" gives "/a/b/". A path without '/' gives an empty
    // string; only '/' is treated as a separator.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// The window's run as the dry run hosts it: the job, the list, the worker and the title are the
// window's; the reports, messages and progress are the dialog's; the workbooks save into the
// recorder. No spreadsheet application is asked about: nothing is written.
class PreviewDialog::Host : public batch::RunHost, public app::ErrorReporter {
public:
    explicit Host(PreviewDialog& dialog) : dialog_(dialog) {}

    job::JobSource& job() override { return dialog_.window_.job(); }
    app::ErrorReporter& reporter() override { return *this; }
    app::MessageBoxes& messageBoxes() override { return boxes_; }
    std::string applicationTitle() override { return dialog_.window_.applicationTitle(); }
    batch::Offloader& offloader() override { return dialog_.window_.offloader(); }
    std::uintmax_t offloadFrom() override { return dialog_.window_.offloadFrom(); }
    // The run opens workbooks through the recorder's factory, so each one is recorded rather than
    // written.
    batch::ApplicationFactory applicationFactory() override { return dialog_.recorder_->applicationFactory(); }
    void yield() override { QCoreApplication::processEvents(); }
    // The window's pointer is left as it is during a preview.
    void showBusyPointer() override {}
    void showDefaultPointer() override {}
    void setProgressValue(double percent) override {
        // NaN and infinite percentages are ignored; other values are rounded, so 42.6 shows as 43.
        if (std::isfinite(percent)) dialog_.progress_->setValue(static_cast<int>(std::lround(percent)));
    }
    void setProgressText(const std::string& text) override { dialog_.status_->setText(qs(text)); }
    std::optional<std::string> upcomingRow(int row) override { return dialog_.window_.upcomingRow(row); }
    std::vector<std::string> listedRows(int rows) override { return dialog_.window_.listedRows(rows); }
    void startFile(const std::string& path) override {
        // Every started file is counted, even one with an empty path, but only a non-empty path
        // gets a tree node.
        ++fileNumber_;
        if (!path.empty()) dialog_.beginWorkbook(path);
    }
    // A protected workbook's password is asked as the window's run asks it; one kept for the
    // rest of the preview goes with the preview.
    app::PasswordAnswer askPassword(const std::string& path, bool again) override {
        return dialog_.window_.askPassword(path, again);
    }
    // The recorder reads with this same set (see usePasswords in the constructor), so a kept
    // password reaches the later workbooks of the preview.
    void rememberPassword(const std::string& password) override { passwords->add(password); }
    const std::shared_ptr<wb::Passwords> passwords = std::make_shared<wb::Passwords>();

    // Once a workbook could not be opened, the reports that follow for it only repeat that
    // cause and are left out, as the command leaves them out.
    void showErrorReport(const std::string& description, const std::string& location, int line) override {
        // Reports for a file already marked as unopened are dropped. unopened_ starts at -1 and
        // file numbers start at 1, so nothing is dropped before an open failure.
        if (fileNumber_ == unopened_) return;
        // The open failure itself passes the filter above and is shown; only the reports after it
        // for the same file are dropped.
        if (location == app::location::kBatchRun && line == batch::kOpenLine) unopened_ = fileNumber_;
        dialog_.addReport(description);
    }

private:
    // The run's messages: "Done." is the summary's to tell; the others say why nothing ran.
    class Boxes : public app::MessageBoxes {
    public:
        explicit Boxes(PreviewDialog& dialog) : dialog_(dialog) {}
        app::Answer show(const std::string& text, const std::string&, app::Buttons, app::Icon) override {
            // Every message except the "Done." message becomes the reason shown when the run did
            // not go ahead; every question is answered Ok.
            if (text != batch::kDoneMessage) dialog_.stopped_ = qs(text);
            return app::Answer::Ok;
        }

    private:
        PreviewDialog& dialog_;
    };

    PreviewDialog& dialog_;
    // Constructed from dialog_, which is declared above it and so is initialized first.
    Boxes boxes_{dialog_};
    int fileNumber_ = 0;
    int unopened_ = -1;
};

PreviewDialog::PreviewDialog(batch::RunHost& window, QWidget* parent) : QDialog(parent), window_(window) {
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("Preview Run"));
    resize(1000, 640);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("treePreview"));
    tree_->setHeaderLabels(
        {QStringLiteral("Workbook, worksheet, section"), QStringLiteral("Before"), QStringLiteral("After")});
    tree_->header()->setSectionResizeMode(QHeaderView::Interactive);
    tree_->setColumnWidth(kWhat, 330);
    tree_->setColumnWidth(kBefore, 300);
    tree_->setWordWrap(false);
    tree_->setUniformRowHeights(true);

    band_ = new HeaderBandWidget(this);
    bandCaption_ = new QLabel(QStringLiteral("Select a worksheet to see its header and footer as printed."), this);
    bandCaption_->setWordWrap(true);
    // A sheet may print other texts on its first page and on its even pages: each of three
    // pages can be looked at.
    pageBox_ = new QComboBox(this);
    pageBox_->setObjectName(QStringLiteral("cboPreviewPage"));
    for (int page = 1; page <= 3; ++page) pageBox_->addItem(QStringLiteral("Page %1").arg(page));
    auto* pageLabel = new QLabel(QStringLiteral("&Page:"), this);
    pageLabel->setBuddy(pageBox_);
    auto* captionRow = new QHBoxLayout;
    captionRow->addWidget(bandCaption_, 1);
    captionRow->addWidget(pageLabel);
    captionRow->addWidget(pageBox_);
    auto* bandBox = new QWidget(this);
    auto* bandLayout = new QVBoxLayout(bandBox);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->addLayout(captionRow);
    bandLayout->addWidget(band_);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(tree_);
    splitter->addWidget(bandBox);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setCollapsible(1, false);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("prgPreview"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblPreviewSummary"));
    cancelButton_ = new QPushButton(QStringLiteral("&Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cmdCancel"));
    auto* closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("cmdClose"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(progress_, 1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addWidget(status_);
    layout->addLayout(buttons);

    // Has effect only while the run is going. finish reads cancelled_ to choose the summary.
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        if (!running_) return;
        cancelled_ = true;
        run_->abandon();
    });
    connect(closeButton, &QPushButton::clicked, this, &PreviewDialog::reject);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { showBandOf(item); });
    // Changing the page repaints the same worksheet with that page's texts.
    connect(pageBox_, &QComboBox::currentIndexChanged, this, [this] { paintBand(); });

    // The host comes first because the recorder takes its password set and BatchRun keeps a
    // reference to it.
    host_ = std::make_unique<Host>(*this);
    // The callback only queues the record under the lock; tree items are built later by
    // takeRecords.
    recorder_ = std::make_unique<batch::DryRunRecorder>([this](batch::DryRunWorkbook record) {
        const std::lock_guard<std::mutex> lock(recordsMutex_);
        pending_.push_back(std::move(record));
    });
    recorder_->usePasswords(host_->passwords);
    run_ = std::make_unique<batch::BatchRun>(*host_);
    fitOnScreen(*this);
    // Deferred so that the run begins once the dialog's event loop is running.
    QTimer::singleShot(0, this, &PreviewDialog::start);
}

// Defined here, where Host is a complete type, as destroying the unique_ptr<Host> requires.
PreviewDialog::~PreviewDialog() = default;

QString PreviewDialog::summary() const { return status_->text(); }

void PreviewDialog::start() {
    if (running_ || finished_) return;
    running_ = true;
    // The job's row count at start, used as the total in the summary.
    files_ = window_.job().rowCount();
    QPointer<PreviewDialog> alive(this);
    // Runs the whole job, handling events through yield, so the dialog may be deleted before it
    // returns.
    run_->PushButton4_Click();
    if (!alive) return;
    // The kept passwords are cleared once the run is over.
    host_->passwords->clear();
    finish();
}

void PreviewDialog::beginWorkbook(const std::string& path) {
    // Records queued so far belong to the previous workbook, so they are added before current_
    // moves to the new one.
    takeRecords();
    current_ = new QTreeWidgetItem(tree_, {qs(path)});
    current_->setExpanded(true);
}

void PreviewDialog::addReport(const std::string& sentence) {
    takeRecords();
    ++reports_;
    auto* item = new QTreeWidgetItem({QStringLiteral("Report: ") + qs(sentence)});
    item->setForeground(kWhat, QColor(180, 0, 0));
    item->setToolTip(kWhat, qs(sentence));
    item->setFirstColumnSpanned(true);
    // A report goes under the workbook under way, or at the top level before any workbook has
    // started.
    if (current_) {
        current_->addChild(item);
        item->setFirstColumnSpanned(true);
    } else {
        tree_->addTopLevelItem(item);
        item->setFirstColumnSpanned(true);
    }
}

void PreviewDialog::takeRecords() {
    std::vector<batch::DryRunWorkbook> records;
    {
        const std::lock_guard<std::mutex> lock(recordsMutex_);
        // Swapping under the lock keeps the critical section short; the tree items are then built
        // without holding it.
        records.swap(pending_);
    }
    for (const batch::DryRunWorkbook& record : records) addRecord(record);
}

void PreviewDialog::addRecord(const batch::DryRunWorkbook& record) {
    // The record's position in records_, stored on each of its worksheet items for paintBand.
    const int index = static_cast<int>(records_.size());
    records_.push_back(record);
    // Records attach to the workbook under way, or to a new top-level item if none has started.
    QTreeWidgetItem* book = current_ ? current_ : new QTreeWidgetItem(tree_, {qs(record.source)});
    book->setText(kWhat, qs(record.source));
    book->setText(kAfter, QStringLiteral("would be saved as ") + qs(record.output));
    QFont bold = book->font(kWhat);
    bold.setBold(true);
    book->setFont(kWhat, bold);
    for (std::size_t s = 0; s < record.sheets.size(); ++s) {
        const batch::DrySheet& sheet = record.sheets[s];
        auto* sheetItem =
            new QTreeWidgetItem(book, {QStringLiteral("Worksheet %1 \"%2\"").arg(sheet.position).arg(qs(sheet.name))});
        sheetItem->setData(kWhat, kRecordRole, index);
        sheetItem->setData(kWhat, kSheetRole, static_cast<int>(s));
        for (const batch::DrySection& section : sheet.sections) {
            QString name = QLatin1String(batch::propertyName(section.part));
            if (section.page == wb::HfPage::First) name += QStringLiteral(" (first page)");
            if (section.page == wb::HfPage::Even) name += QStringLiteral(" (even pages)");
            auto* item = new QTreeWidgetItem(sheetItem);
            // A changed section shows both texts, with "(not readable)" when the old text could
            // not be read. An unchanged one shows its single text under Before.
            if (section.changed()) {
                item->setText(kWhat, QStringLiteral("\u25cf ") + name + QStringLiteral(" (changed)"));
                item->setText(kBefore, section.before ? shown(*section.before) : QStringLiteral("(not readable)"));
                item->setText(kAfter, shown(section.after));
                QFont font = item->font(kWhat);
                font.setBold(true);
                for (int c : {kWhat, kAfter}) {
                    item->setFont(c, font);
                    item->setBackground(c, QColor(255, 246, 200));
                }
            } else {
                item->setText(kWhat, QStringLiteral("   ") + name);
                item->setText(kBefore, shown(section.after));
                item->setText(kAfter, QStringLiteral("(unchanged)"));
                item->setForeground(kAfter, QColor(120, 120, 120));
            }
            item->setToolTip(kAfter, qs(section.after));
            // An empty picture value means the picture is removed.
            if (section.picture)
                new QTreeWidgetItem(item,
                                    {section.picture->empty() ? QStringLiteral("Picture removed")
                                                              : QStringLiteral("Picture: ") + qs(*section.picture)});
            for (const std::string& problem : section.problems) {
                auto* warning = new QTreeWidgetItem(item, {QStringLiteral("Will not print as typed: ") + qs(problem)});
                warning->setForeground(kWhat, QColor(170, 90, 0));
                warning->setFirstColumnSpanned(true);
            }
            // Sections with problems or a picture are opened so these rows are seen without
            // clicking.
            if (!section.problems.empty() || section.picture) item->setExpanded(true);
        }
        if (sheet.missedPages) {
            auto* note = new QTreeWidgetItem(
                sheetItem, {QStringLiteral("Note: this worksheet prints other texts on ") + qs(*sheet.missedPages) +
                            QStringLiteral(", where the stamp will not show (the Every "
                                           "Page option stamps them too)")});
            note->setForeground(kWhat, QColor(0, 70, 160));
            note->setFirstColumnSpanned(true);
        }
        sheetItem->setExpanded(true);
    }
    book->setExpanded(true);
}

void PreviewDialog::finish() {
    takeRecords();
    running_ = false;
    finished_ = true;
    cancelButton_->setEnabled(false);
    // A cancelled run's bar stays where the run stopped.
    if (!cancelled_) progress_->setValue(progress_->maximum());
    // One of three summaries: cancelled, not run (with the message's reason) or run. With 2 saved,
    // 3 files and 1 report, the last reads "Would save 2 of 3 workbooks; 1 report made."
    if (cancelled_) {
        status_->setText(QStringLiteral("Cancelled: would save %1 of %2 so far; %3 made.")
                             .arg(run_->result().saved)
                             .arg(counted(files_, "workbook"))
                             .arg(counted(reports_, "report")));
    } else if (run_->result().outcome != batch::RunOutcome::Ran) {
        status_->setText(QStringLiteral("Nothing would be run: ") + stopped_);
    } else {
        status_->setText(QStringLiteral("Would save %1 of %2; %3 made.")
                             .arg(run_->result().saved)
                             .arg(counted(files_, "workbook"))
                             .arg(counted(reports_, "report")));
    }
    // The first worksheet's band is shown until another is picked.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
        if ((*it)->data(kWhat, kRecordRole).isValid()) {
            // Setting the current item fires currentItemChanged, which paints this worksheet's
            // band.
            tree_->setCurrentItem(*it);
            break;
        }
    }
    emit finished();
}

void PreviewDialog::showBandOf(QTreeWidgetItem* item) {
    while (item && !item->data(kWhat, kRecordRole).isValid()) item = item->parent();
    if (!item) return;
    shownRecord_ = item->data(kWhat, kRecordRole).toInt();
    shownSheet_ = item->data(kWhat, kSheetRole).toInt();
    paintBand();
}

void PreviewDialog::paintBand() {
    // Negative indices mean no worksheet has been picked, so nothing is painted.
    if (shownRecord_ < 0 || shownSheet_ < 0) return;
    const batch::DryRunWorkbook& record = records_[static_cast<std::size_t>(shownRecord_)];
    const batch::DrySheet& sheet = record.sheets[static_cast<std::size_t>(shownSheet_)];
    // printedSections returns six texts, the header's three then the footer's three; a sheet with
    // fewer sections is not painted.
    if (sheet.sections.size() < 6) return;
    const int page = pageBox_->currentIndex() + 1;
    const QDateTime now = QDateTime::currentDateTime();
    batch::SampleValues samples;
    samples.page = std::to_string(page);
    // The total page count is the box's item count, 3, so page 2 reads "2 of 3".
    samples.pages = std::to_string(pageBox_->count());
    // Date and time are the local short formats at the moment of painting.
    samples.date = QLocale().toString(now.date(), QLocale::ShortFormat).toStdString();
    samples.time = QLocale().toString(now.time(), QLocale::ShortFormat).toStdString();
    // File name and folder come from the output path, as the workbook would be saved.
    samples.file = aux::FileNameOfPath(record.output);
    samples.folder = folderOf(record.output);
    samples.sheet = sheet.name;
    const std::array<std::string, 6> s = batch::printedSections(sheet, page);
    band_->setBands(batch::bandLayout(s[0], s[1], s[2], samples), batch::bandLayout(s[3], s[4], s[5], samples));
    const batch::HfPage printed = batch::printedPage(sheet, page);
    const QString texts = printed == wb::HfPage::First         ? QStringLiteral("its first-page header and footer")
                          : printed == wb::HfPage::Even        ? QStringLiteral("its even-page header and footer")
                          : sheet.firstPage || sheet.evenPages ? QStringLiteral("its odd-page header and footer")
                                                               : QStringLiteral("the header and footer of every page");
    bandCaption_->setText(QStringLiteral("Worksheet %1 \"%2\" of %3, as printed (page %4 of %5, %6):")
                              .arg(sheet.position)
                              .arg(qs(sheet.name))
                              .arg(qs(samples.file))
                              .arg(qs(samples.page))
                              .arg(qs(samples.pages))
                              .arg(texts));
}

void PreviewDialog::reject() {
    // Closing stops the run after the step under way.
    if (running_) {
        cancelled_ = true;
        run_->abandon();
    }
    QDialog::reject();
}

}  // namespace qm::ui
