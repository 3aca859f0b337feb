#include "ui/screenshot_tour.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "settings/settings_stores.h"
#include "ui/file_list_view.h"
#include "ui/form1.h"
#include "ui/listing_dialog.h"
#include "ui/preview_dialog.h"
#include "ui/progress_bar.h"
#include "ui/run_report_dialog.h"
#include "ui/window_run.h"

namespace qm::ui {

namespace {

constexpr char kRunShot[] = "window-during-a-run.png";
constexpr char kListingShot[] = "show-current-headers-and-footers.png";
constexpr char kPreviewShot[] = "preview-run.png";
constexpr char kReportShot[] = "last-run-report.png";
// A file in the list that is no workbook, so that the pictures show how a report looks.
constexpr char kNotAWorkbook[] = "Notes.xlsx";

// Answers every question with Yes (the samples' folder is "opened" by a URL handler that does
// nothing) and keeps what was shown, so that a report on the way can fail the tour.
class TourBoxes : public app::MessageBoxes {
public:
    app::Answer show(const std::string& text, const std::string& title, app::Buttons buttons, app::Icon) override {
        shown.push_back(title + ": " + text);
        return buttons == app::Buttons::YesNo ? app::Answer::Yes : app::Answer::Ok;
    }
    std::vector<std::string> shown;
};

// Runs the run's work in place and takes the window's picture before the work of call
// `pictureAt`: the third call opens the second workbook, with the bar halfway.
class PictureTakingOffloader : public batch::Offloader {
public:
    PictureTakingOffloader(QWidget& window, int pictureAt) : window_(window), pictureAt_(pictureAt) {}
    void run(const std::function<void()>& work) override {
        if (++calls_ == pictureAt_) {
            // The bar shows a new value within its repaint interval.
            QElapsedTimer shown;
            shown.start();
            while (shown.elapsed() < 4 * ProgressBar::kRepaintMs)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            picture = window_.grab();
        }
        work();
    }
    std::optional<QPixmap> picture;

private:
    QWidget& window_;
    int pictureAt_;
    int calls_ = 0;
};

// Handles events until `done` holds; false when a minute went by first.
bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// The widget's picture once the events its opening caused have been handled.
Status save(QWidget& widget, const QString& folder, const char* name) {
    QApplication::processEvents();
    const QString file = folder + QLatin1Char('/') + QLatin1String(name);
    if (!widget.grab().save(file)) return fault("The picture " + file.toStdString() + " could not be saved.");
    return {};
}

// The tour's own folder, at the same place wherever it runs, so that the pictures show the same
// paths; a marker file tells it from a folder of the user's that happens to have the name. It
// goes with the tour.
class TourFolder {
public:
    TourFolder() : path_(QDir::tempPath() + QStringLiteral("/Quillmarch tour")) {}
    ~TourFolder() {
        if (made_) QDir(path_).removeRecursively();
    }
    Status make() {
        const QString marker = path_ + QStringLiteral("/.quillmarch-tour");
        if (QDir(path_).exists()) {
            if (!QFile::exists(marker))
                return fault("The folder " + path_.toStdString() +
                             " is in the way: the tour makes a folder of that name and removes it again.");
            QDir(path_).removeRecursively();
        }
        QFile file(marker);
        made_ = QDir().mkpath(path_) && file.open(QIODevice::WriteOnly);
        if (!made_ || !QDir().mkpath(workbooks()) || !QDir().mkpath(output()))
            return fault("The tour's folder " + path_.toStdString() + " could not be made.");
        return {};
    }
    QString workbooks() const { return path_ + QStringLiteral("/Workbooks"); }
    QString output() const { return path_ + QStringLiteral("/Stamped"); }

private:
    QString path_;
    bool made_ = false;
};

}  // namespace

QStringList screenshotTourFiles() {
    return {QLatin1String(kRunShot), QLatin1String(kListingShot), QLatin1String(kPreviewShot),
            QLatin1String(kReportShot)};
}

Status takeScreenshotTour(const QString& folder) {
    TourFolder tour;
    if (Status made = tour.make(); !made) return made;
    const QString notes = tour.workbooks() + QLatin1Char('/') + QLatin1String(kNotAWorkbook);
    {
        QFile file(notes);
        if (!file.open(QIODevice::WriteOnly) || file.write("Shopping list: paper, toner.\n") < 0)
            return fault("The tour's file " + notes.toStdString() + " could not be written.");
    }

    app::MemorySettingsStore store;
    TourBoxes boxes;
    Form1Services services;
    services.store = &store;
    services.openUrl = [](const QUrl&) {};
    services.random = [] { return 0.5; };  // never the draw that opens the home page
    Form1 window(services);
    window.setMessageBoxes(&boxes);
    window.Form_Load();
    window.show();
    if (!waitFor([&] { return window.isVisible(); })) return fault("The window did not show.");

    // The sample workbooks and their job; then the list holds copies of the samples in the tour's
    // folder, and the file that is no workbook.
    window.pushButton(6)->click();
    QStringList rows;
    for (int row = 1; row <= window.listView()->rowCount(); ++row) {
        const QString sample = QString::fromStdString(window.listView()->rowText(row));
        const QString copy = tour.workbooks() + QLatin1Char('/') + QFileInfo(sample).fileName();
        if (!QFile::copy(sample, copy)) return fault("The sample " + sample.toStdString() + " could not be copied.");
        rows << copy;
    }
    if (rows.isEmpty()) return fault("The program's folder holds no sample workbooks.");
    window.PushButton8_Click();
    for (const QString& row : rows << notes) window.listView()->appendRow(row);
    window.lineBox(8)->setText(tour.output());
    boxes.shown.clear();

    PictureTakingOffloader offloader(window, 3);
    window.run().setOffloader(&offloader);
    window.pushButton(4)->click();
    window.run().setOffloader(nullptr);
    // The one report the tour expects, for the file that is no workbook, and the closing "Done.".
    const bool expected = boxes.shown.size() == 2 && boxes.shown[0].find(kNotAWorkbook) != std::string::npos &&
                          boxes.shown[1].find(batch::kDoneMessage) != std::string::npos;
    if (!expected) {
        std::string said;
        for (const std::string& text : boxes.shown) said += "\n" + text;
        return fault("The run over the samples did not go as the tour expects; it showed:" + said);
    }
    boxes.shown.clear();
    if (!offloader.picture) return fault("The run ended before its second workbook.");
    const QString runFile = folder + QLatin1Char('/') + QLatin1String(kRunShot);
    if (!offloader.picture->save(runFile))
        return fault("The picture " + runFile.toStdString() + " could not be saved.");

    window.mnuShowListing_Click();
    ListingDialog* listing = window.listingDialog();
    if (!listing || !waitFor([&] { return !listing->isReading(); }))
        return fault("Show Current Headers and Footers did not finish reading within a minute.");
    if (Status saved = save(*listing, folder, kListingShot); !saved) return saved;
    listing->close();

    window.mnuPreviewRun_Click();
    PreviewDialog* preview = window.previewDialog();
    if (!preview || !waitFor([&] { return !preview->isRunning(); }))
        return fault("Preview Run did not finish within a minute.");
    // The first worksheet of the first workbook, so that the band under the tree shows a page.
    if (QTreeWidgetItem* book = preview->tree()->topLevelItem(0); book && book->childCount() > 0)
        for (int i = 0; i < book->childCount(); ++i)
            if (book->child(i)->text(0).startsWith(QLatin1String("Worksheet"))) {
                preview->tree()->setCurrentItem(book->child(i));
                break;
            }
    if (Status saved = save(*preview, folder, kPreviewShot); !saved) return saved;
    preview->close();

    window.mnuLastRunReport_Click();
    RunReportDialog* report = window.runReportDialog();
    if (!report) return fault("Last Run's Report did not open.");
    if (Status saved = save(*report, folder, kReportShot); !saved) return saved;
    report->close();

    if (!boxes.shown.empty()) return fault("A dialog showed a message on the way: " + boxes.shown.front());
    return {};
}

}  // namespace qm::ui
