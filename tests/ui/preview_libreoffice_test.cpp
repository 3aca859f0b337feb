// Preview Run's pages held against LibreOffice's print of the same run: a worksheet with a
// different first page and different odd and even pages, stamped on its odd pages only. The
// left header the preview draws for pages 1, 2 and 3 is the one LibreOffice prints on them.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "batch/page_band.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "job/job_schema.h"
#include "support/recording_message_boxes.h"
#include "support/scripted_dialogs.h"
#include "ui/form1.h"
#include "ui/header_band.h"
#include "ui/preview_dialog.h"
#include "ui/window_run.h"

using qm::ui::PreviewDialog;
namespace fs = std::filesystem;

// Runs the worksheet through Preview Run, reads the left header it draws for pages 1 to 3, then
// saves the same run and holds those texts against LibreOffice's PDF of the saved workbook.
class PreviewLibreOfficeTest : public QObject {
    Q_OBJECT

private slots:
    // Closing the preview dialog must not end the application, since the test goes on to drive the
    // main window's run afterwards.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void thePreviewedPagesAreThePrintedOnes() {
        qm::test::TempDir dir;
        const std::string book = dir.file("pages.xlsx"), out = dir.file("out");
        fs::create_directory(out);
        // Enough rows for three printed pages.
        qm::test::makeWorkbook(book, {{.name = "Pages", .header = "&LOdd", .rows = 150}});
        // Worksheet 1 gets different first and different odd and even pages, so page 1 prints the
        // first header, page 2 the even one and page 3 the odd one.
        qm::test::replaceHeaderFooterElement(
            book, 1,
            "<headerFooter differentOddEven=\"1\" differentFirst=\"1\"><oddHeader>&amp;LOdd</oddHeader>"
            "<evenHeader>&amp;LEven</evenHeader><firstHeader>&amp;LFirst</firstHeader></headerFooter>");

        qm::test::ScriptedDialogs dialogs;
        qm::test::RecordingMessageBoxes boxes;
        qm::ui::Form1Services services;
        services.dialogs = &dialogs;
        qm::ui::Form1 window(services);
        window.setMessageBoxes(&boxes);
        window.listView()->appendRow(QString::fromStdString(book));
        for (const qm::job::SlotInfo& slot : qm::job::kSlotTable) {
            window.combo(slot.fontNameCombo)->setCurrentText(QStringLiteral("Arial"));
            window.combo(slot.fontSizeCombo)->setCurrentText(QStringLiteral("12"));
        }
        // Every Page is left off, so the stamp goes to the odd header only; the first test's
        // "first and even" row expects First, Even and OddStamp for this layout.
        window.textBox(1)->setPlainText(QStringLiteral("Stamp"));
        window.lineBox(8)->setText(QString::fromStdString(out));
        window.show();

        window.previewRunItem()->trigger();
        PreviewDialog* dialog = window.previewDialog();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isFinished(), 30000);
        // The sheet's tree item is found by its quoted name anywhere in the tree, and it must be
        // the only one.
        const QList<QTreeWidgetItem*> sheets =
            dialog->tree()->findItems(QStringLiteral("\"Pages\""), Qt::MatchContains | Qt::MatchRecursive);
        QCOMPARE(sheets.size(), 1);
        dialog->tree()->setCurrentItem(sheets[0]);
        QStringList drawn;
        // Page box index 0, 1 and 2 select pages 1, 2 and 3, and each selection repaints the band,
        // so its header is read after each change.
        for (int page = 0; page < 3; ++page) {
            dialog->pageBox()->setCurrentIndex(page);
            QVERIFY(dialog->band()->header());
            drawn << QString::fromStdString(qm::batch::plainText(dialog->band()->header()->sections[0].lines));
        }
        dialog->close();
        QCOMPARE(drawn.size(), 3);

        // The real run writes the stamped copy under the same file name into the output folder.
        window.pushButton(4)->click();
        const fs::path output = fs::path(out) / "pages.xlsx";
        QVERIFY(fs::exists(output));
        const QString pdfs = QString::fromStdString(dir.file("pdf"));
        // A fresh LibreOffice profile inside the temporary folder, given as a file URL as
        // -env:UserInstallation expects, keeps the conversion away from any user profile.
        const QString profile = QUrl::fromLocalFile(QString::fromStdString(dir.file("lo"))).toString();
        QString log;
        QVERIFY2(qm::test::runProgram(QStringLiteral("soffice"),
                                      {"--headless", "--norestore", "-env:UserInstallation=" + profile, "--convert-to",
                                       "pdf", "--outdir", pdfs, QString::fromStdString(output.string())},
                                      log, 240000),
                 qPrintable(log));
        QString text;
        QVERIFY2(qm::test::runProgram(QStringLiteral("pdftotext"),
                                      {pdfs + QStringLiteral("/pages.pdf"), QStringLiteral("-")}, text, 60000),
                 qPrintable(text));
        // pdftotext ends each page with a form feed, so piece i holds page i+1; the text after the
        // last form feed adds an extra piece.
        const QStringList printed = text.split(QLatin1Char('\f'));
        QVERIFY2(printed.size() >= 3, qPrintable(text));
        // Each page prints the text drawn for it and none drawn for the other two.
        for (int page = 0; page < 3; ++page) {
            const QString shown = QStringLiteral("page %1:\n%2").arg(page + 1).arg(printed[page]);
            QVERIFY2(printed[page].contains(drawn[page]), qPrintable(shown));
            for (int other = 0; other < 3; ++other)
                if (drawn[other] != drawn[page]) QVERIFY2(!printed[page].contains(drawn[other]), qPrintable(shown));
        }
    }
};

QTEST_MAIN(PreviewLibreOfficeTest)
#include "preview_libreoffice_test.moc"
