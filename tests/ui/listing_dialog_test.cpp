// Workbooks > Show Current Headers and Footers on a real main window: the table of the file
// list's workbooks, its sorting, its Cancel button and its CSV export, which must match the
// headless listing byte for byte.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "batch/batch_run.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "settings/settings_stores.h"
#include "support/recording_message_boxes.h"
#include "support/scripted_dialogs.h"
#include "ui/form1.h"
#include "ui/listing_dialog.h"
#include "ui/window_run.h"

using qm::ui::Form1;
using qm::ui::ListingDialog;

namespace {

// The workbooks of the list: two readable ones (the second's header needs CSV quoting) and a
// file that does not exist.
struct Workbooks {
    qm::test::TempDir dir;
    std::vector<std::string> paths;
    Workbooks() {
        paths = {dir.file("a.xlsx"), dir.file("b.xlsx"), dir.file("gone.xlsx")};
        qm::test::makeWorkbook(paths[0],
                               {{.name = "Zeta", .header = "&LLeft&CMid", .footer = "Page &P"}, {.name = "Beta"}});
        qm::test::makeWorkbook(paths[1], {{.name = "Mid", .header = "Quarterly, \"draft\""}});
    }
};

// Runs the work where it is asked for, and runs `after` once each piece has finished.
class InlineOffloader : public qm::batch::Offloader {
public:
    std::function<void()> after;
    void run(const std::function<void()>& work) override {
        work();
        if (after) after();
    }
};

int column(const QAbstractItemModel& model, const char* name) {
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.headerData(c, Qt::Horizontal).toString() == QLatin1String(name)) return c;
    throw std::runtime_error(std::string("The listing has no column ") + name + ".");
}

QStringList columnValues(const QAbstractItemModel& model, const char* name, int role = Qt::DisplayRole) {
    QStringList values;
    const int c = column(model, name);
    for (int r = 0; r < model.rowCount(); ++r) values << model.index(r, c).data(role).toString();
    return values;
}

}  // namespace

class ListingDialogTest : public QObject {
    Q_OBJECT

private:
    qm::test::ScriptedDialogs dialogs_;
    qm::test::RecordingMessageBoxes boxes_;
    qm::app::MemorySettingsStore store_;

    std::unique_ptr<Form1> makeWindow(const std::vector<std::string>& paths) {
        qm::ui::Form1Services services;
        services.dialogs = &dialogs_;
        services.store = &store_;
        auto window = std::make_unique<Form1>(services);
        window->setMessageBoxes(&boxes_);
        for (const std::string& path : paths) window->listView()->appendRow(QString::fromStdString(path));
        window->show();
        return window;
    }

private slots:
    void menuOpensTheListingThatSortsAndExportsAsTheHeadlessListing() {
        Workbooks books;
        auto window = makeWindow(books.paths);
        const QList<QAction*> menus = window->menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QStringLiteral("&Workbooks"));
        QCOMPARE(menus[1]->text(), QStringLiteral("&Options"));

        window->showListingItem()->trigger();
        ListingDialog* dialog = window->listingDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QTRY_VERIFY(dialog->isFilled());
        QVERIFY(!dialog->isCancelled());
        QCOMPARE(dialog->progressBar()->value(), 3);

        // Sheet by sheet in the list's order; the missing file has one row with its sentence.
        const QAbstractItemModel& shown = *dialog->table()->model();
        // The file column shows each file's name, its whole path as the tool tip.
        const QStringList files = columnValues(shown, "file", Qt::ToolTipRole);
        const QStringList names = columnValues(shown, "name");
        QCOMPARE(files, (QStringList{QString::fromStdString(books.paths[0]), QString::fromStdString(books.paths[0]),
                                     QString::fromStdString(books.paths[1]), QString::fromStdString(books.paths[2])}));
        QCOMPARE(columnValues(shown, "file"), (QStringList{"a.xlsx", "a.xlsx", "b.xlsx", "gone.xlsx"}));
        // Every column's name is shown whole.
        QHeaderView* columns = dialog->table()->horizontalHeader();
        for (int c = 0; c < shown.columnCount(); ++c)
            QVERIFY2(columns->sectionSize(c) >= columns->sectionSizeHint(c),
                     qPrintable(shown.headerData(c, Qt::Horizontal).toString()));
        QCOMPARE(names.mid(0, 3), (QStringList{"Zeta", "Beta", "Mid"}));
        QVERIFY2(names[3].contains(QStringLiteral("gone.xlsx")), qPrintable(names[3]));
        QCOMPARE(columnValues(shown, "sheet"), (QStringList{"1", "2", "1", ""}));
        QCOMPARE(columnValues(shown, "odd_header"), (QStringList{"&LLeft&CMid", "", "Quarterly, \"draft\"", ""}));
        QCOMPARE(columnValues(shown, "odd_header_center"), (QStringList{"Mid", "", "Quarterly, \"draft\"", ""}));
        QCOMPARE(columnValues(shown, "odd_footer"), (QStringList{"Page &P", "", "", ""}));

        // A click on the name column's header sorts the rows by it.
        QHeaderView* header = dialog->table()->horizontalHeader();
        const int nameColumn = column(shown, "name");
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(nameColumn) + 5, header->height() / 2));
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end());
        QStringList clicked = columnValues(shown, "name");
        if (header->sortIndicatorOrder() == Qt::DescendingOrder) std::reverse(clicked.begin(), clicked.end());
        QCOMPARE(clicked, sorted);
        // The sheet column sorts as numbers: the unread row's empty number first.
        dialog->table()->sortByColumn(column(shown, "sheet"), Qt::AscendingOrder);
        QCOMPARE(columnValues(shown, "sheet"), (QStringList{"", "1", "1", "2"}));

        // Export CSV: the save dialog's file gets what the headless listing prints. The dialog
        // opens in the home folder the first time.
        const std::string csv = books.dir.file("listing.csv");
        dialogs_.saves = {csv};
        dialog->exportButton()->click();
        QCOMPARE(dialogs_.opened.back().kind, qm::test::OpenedDialog::Kind::SaveFile);
        QCOMPARE(QString::fromStdString(dialogs_.opened.back().preset),
                 QDir::home().filePath(QStringLiteral("headers-and-footers.csv")));
        const char* batch = std::getenv("QM_BATCH");
        QVERIFY2(batch, "QM_BATCH names the headless command.");
        QProcess process;
        QStringList arguments{"--list", "--format", "csv"};
        for (const std::string& path : books.paths) arguments << QString::fromStdString(path);
        process.start(QString::fromUtf8(batch), arguments);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 1);  // the missing file
        const QByteArray printed = process.readAllStandardOutput();
        QVERIFY(printed.contains("Quarterly"));
        QCOMPARE(QByteArray::fromStdString(qm::test::readFile(csv)), printed);
        QVERIFY(boxes_.shown.empty());

        // A file that cannot be written is reported, naming it. The dialog opened in the folder
        // of the last export written, which is kept for the next start.
        dialogs_.saves = {books.dir.file("no-such-folder/listing.csv")};
        dialog->exportButton()->click();
        QCOMPARE(boxes_.shown.size(), size_t(1));
        QVERIFY(boxes_.shown[0].text.find("no-such-folder/listing.csv") != std::string::npos);
        const QString written = QFileInfo(QString::fromStdString(csv)).absolutePath();
        QCOMPARE(QString::fromStdString(dialogs_.opened.back().preset),
                 QDir(written).filePath(QStringLiteral("headers-and-footers.csv")));
        QCOMPARE(QString::fromStdString(store_.read(ListingDialog::kLastExportFolderKey, "")), written);
        // A kept folder that is gone opens the home folder again.
        store_.write(ListingDialog::kLastExportFolderKey, books.dir.file("gone-folder"));
        dialog->exportButton()->click();
        QCOMPARE(QString::fromStdString(dialogs_.opened.back().preset),
                 QDir::home().filePath(QStringLiteral("headers-and-footers.csv")));
    }

    // Cancel, clicked or pressed as Alt+C.
    void cancelStopsAfterTheWorkbookUnderWay_data() {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("click") << false;
        QTest::newRow("Alt+C") << true;
    }

    void cancelStopsAfterTheWorkbookUnderWay() {
        QFETCH(bool, keyboard);
        Workbooks books;
        auto window = makeWindow(books.paths);
        InlineOffloader offloader;
        window->run().setOffloader(&offloader);
        offloader.after = [&] {
            ListingDialog* dialog = window->listingDialog();
            if (keyboard) {
                dialog->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(dialog));
                QTest::keyClick(dialog, Qt::Key_C, Qt::AltModifier);
                // A mnemonic clicks its button a moment later.
                QTRY_VERIFY(dialog->isCancelled());
            } else
                dialog->cancelButton()->click();
        };
        window->showListingItem()->trigger();
        ListingDialog* dialog = window->listingDialog();
        QTRY_VERIFY(dialog->isFilled());
        QVERIFY(dialog->isCancelled());
        QCOMPARE(dialog->progressBar()->value(), 1);
        QCOMPARE(columnValues(*dialog->table()->model(), "name"), (QStringList{"Zeta", "Beta"}));
        QVERIFY(!dialog->cancelButton()->isEnabled());

        // The export holds what was read.
        const std::string csv = books.dir.file("cancelled.csv");
        dialogs_.saves = {csv};
        dialog->exportButton()->click();
        const std::string text = qm::test::readFile(csv);
        QVERIFY(text.find("Zeta") != std::string::npos);
        QVERIFY(text.find("Quarterly") == std::string::npos);
        window->run().setOffloader(nullptr);
    }
};

QTEST_MAIN(ListingDialogTest)
#include "listing_dialog_test.moc"
