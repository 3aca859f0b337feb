// Workbooks > Last Run's Report... on a real main window: a run over a saved workbook, one that
// cannot be opened, one whose save is refused and one saved with a report; the dialog's rows,
// count line and sorting, and its export, which must match `quillmarch-batch --report json`
// over the same settings file and workbooks byte for byte.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "settings/settings_stores.h"
#include "started_window.h"
#include "ui/run_report_dialog.h"
#include "ui/window_run.h"

using qm::ui::RunReportDialog;
namespace fs = std::filesystem;

namespace {

QStringList columnValues(const QAbstractItemModel& model, int column) {
    QStringList values;
    for (int r = 0; r < model.rowCount(); ++r) values << model.index(r, column).data().toString();
    return values;
}

}  // namespace

class RunReportDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void theLastRunsReportListsSortsAndExportsAsTheHeadlessCommand() {
        qm::test::TempDir dir;
        for (const char* folder : {"desktop", "out", "other"}) fs::create_directory(dir.file(folder));
        // The left header's text of 100 characters, stamped into a header that already holds
        // 200, passes Excel's 255; the empty slots' fonts alone do not.
        const std::vector<std::string> books = {dir.file("a.xlsx"), dir.file("text.xlsx"), dir.file("other/a.xlsx"),
                                                dir.file("long.xlsx")};
        qm::test::makeWorkbook(books[0], {{.name = "One"}});
        qm::test::writeFile(books[1], "This is a text, not a workbook.\n");
        qm::test::makeWorkbook(books[2], {{.name = "Same name"}});
        qm::test::makeWorkbook(books[3], {{.name = "Long", .header = "&L" + std::string(198, 'x')}});

        qm::app::IniSettingsStore store(dir.file("Varnhold.ini"));
        qm::test::StartedWindow started;
        started.start(qm::test::programBinFolder(), dir.file("desktop"),
                      [&store](qm::ui::Form1Services& services) { services.store = &store; });
        qm::ui::Form1& window = *started.window;
        window.show();
        // The item ends the Workbooks menu, after a separator; off until a run has gone over the list.
        QAction* item = window.lastRunReportItem();
        const QList<QAction*> items = window.menuBar()->actions()[0]->menu()->actions();
        QCOMPARE(items.indexOf(item), items.size() - 1);
        QVERIFY(items[items.size() - 2]->isSeparator());
        QVERIFY(!item->isEnabled());
        QVERIFY(!item->shortcut().isEmpty());

        window.textBox(1)->setPlainText(QString(100, QLatin1Char('S')));
        window.lineBox(8)->setText(QString::fromStdString(dir.file("out") + "/"));
        for (const std::string& path : books) window.listView()->appendRow(QString::fromStdString(path));
        started.boxes.shown.clear();
        window.pushButton(4)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.run().isProcessing(), 30000);
        // The run's reports and its closing message are the window's as before.
        QVERIFY(!started.boxes.shown.empty());
        QCOMPARE(started.boxes.shown.back().text, std::string("Done."));
        QVERIFY(item->isEnabled());

        item->trigger();
        RunReportDialog* dialog = window.runReportDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        const QAbstractItemModel& shown = *dialog->table()->model();
        QCOMPARE(columnValues(shown, RunReportDialog::kFile),
                 (QStringList{QString::fromStdString(books[0]), QString::fromStdString(books[1]),
                              QString::fromStdString(books[2]), QString::fromStdString(books[3])}));
        QCOMPARE(columnValues(shown, RunReportDialog::kOutcome),
                 (QStringList{"Saved", "Not opened", "Not saved", "Saved with reports"}));
        QCOMPARE(columnValues(shown, RunReportDialog::kOutput),
                 (QStringList{QString::fromStdString(dir.file("out/a.xlsx")), "", "",
                              QString::fromStdString(dir.file("out/long.xlsx"))}));
        const QStringList reports = columnValues(shown, RunReportDialog::kReports);
        QCOMPARE(reports[0], QString());
        // One sentence each: what follows a failed open only repeats it.
        for (int r = 1; r < 4; ++r)
            QVERIFY2(!reports[r].isEmpty() && !reports[r].contains('\n'), qPrintable(reports[r]));
        QVERIFY2(reports[1].contains(QStringLiteral("text.xlsx")), qPrintable(reports[1]));
        QVERIFY2(reports[3].contains(QStringLiteral("255")), qPrintable(reports[3]));
        QCOMPARE(dialog->countLabel()->text(),
                 QStringLiteral("4 workbooks: 1 saved, 1 saved with reports, 1 not saved, 1 not opened; 3 reports"));

        // A click on the Outcome header sorts by outcome, in the order saved, with reports, not
        // saved, not opened; the # column brings back the run's order.
        QHeaderView* header = dialog->table()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(RunReportDialog::kOutcome) + 5, header->height() / 2));
        QStringList outcomes = columnValues(shown, RunReportDialog::kOutcome);
        if (header->sortIndicatorOrder() == Qt::DescendingOrder) std::reverse(outcomes.begin(), outcomes.end());
        QCOMPARE(outcomes, (QStringList{"Saved", "Saved with reports", "Not saved", "Not opened"}));
        dialog->table()->sortByColumn(RunReportDialog::kFile, Qt::DescendingOrder);
        QCOMPARE(columnValues(shown, RunReportDialog::kFile)[0], QString::fromStdString(books[1]));
        dialog->table()->sortByColumn(RunReportDialog::kNumber, Qt::DescendingOrder);
        QCOMPARE(columnValues(shown, RunReportDialog::kNumber), (QStringList{"4", "3", "2", "1"}));
        // Under the table, the selected workbook's reports in full.
        dialog->table()->selectRow(0);
        QVERIFY2(dialog->details()->toPlainText().endsWith(reports[3]), qPrintable(dialog->details()->toPlainText()));

        // Export...: the save dialog's file gets what the command writes for the same run.
        const std::string exported = dir.file("report.jsonl");
        started.dialogs.saves = {exported};
        dialog->exportButton()->click();
        QCOMPARE(started.dialogs.opened.back().kind, qm::test::OpenedDialog::Kind::SaveFile);
        fs::remove_all(dir.file("out"));
        fs::create_directory(dir.file("out"));
        QProcess command;
        QStringList arguments{"--settings", QString::fromStdString(dir.file("Varnhold.ini")), "--report", "json"};
        for (const std::string& path : books) arguments << QString::fromStdString(path);
        command.start(QString::fromStdString(qm::test::programBinFolder() + "/quillmarch-batch"), arguments);
        QVERIFY(command.waitForFinished(60000));
        QCOMPARE(command.exitCode(), 1);
        const QByteArray lines = command.readAllStandardOutput();
        QCOMPARE(lines.count('\n'), 4);
        QCOMPARE(QByteArray::fromStdString(qm::test::readFile(exported)), lines);

        // A file that cannot be written is named in a message box.
        started.boxes.shown.clear();
        started.dialogs.saves = {dir.file("no-such-folder/report.jsonl")};
        dialog->exportButton()->click();
        QCOMPARE(started.boxes.shown.size(), size_t(1));
        QVERIFY(started.boxes.shown[0].text.find("no-such-folder/report.jsonl") != std::string::npos);
        dialog->close();

        // A run that stops before its first workbook keeps the last run's report.
        window.listView()->clearRows();
        window.pushButton(4)->click();
        QCOMPARE(started.boxes.shown.back().text, std::string("No files added."));
        QVERIFY(item->isEnabled());
        item->trigger();
        QCOMPARE(window.runReportDialog()->table()->model()->rowCount(), 4);
    }
};

QTEST_MAIN(RunReportDialogTest)
#include "run_report_dialog_test.moc"
