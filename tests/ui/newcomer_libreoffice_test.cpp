// A newcomer's first run, checked by another spreadsheet application: the program started on
// an empty store, the samples loaded with the sample job, Start pressed; then LibreOffice
// prints every stamped workbook to PDF and the printed pages carry the stamped texts.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "fixtures/temp_dir.h"
#include "ui/started_window.h"
#include "ui/window_run.h"
#include "workbook/workbook.h"

using qm::app::Answer;
using qm::test::okBox;
using qm::test::StartedWindow;
namespace fs = std::filesystem;

class NewcomerLibreOfficeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void stampedSamplesPrintTheirHeadersAndFooters() {
        qm::test::TempDir desktop;
        qm::test::TempDir work;
        StartedWindow s;
        s.start(qm::test::programBinFolder(), desktop.path().string());
        s.boxes.answers = {Answer::No, Answer::Yes};
        QTest::mouseClick(s.window->pushButton(6), Qt::LeftButton);
        QCOMPARE(s.window->rowCount(), 4);
        QTest::mouseClick(s.window->pushButton(4), Qt::LeftButton);
        QCOMPARE(s.boxes.shown.back(), okBox("Done.", "Quillmarch"));

        QStringList outputs;
        for (const auto& entry : fs::directory_iterator(desktop.path()))
            outputs << QString::fromStdString(entry.path().string());
        outputs.sort();
        QCOMPARE(outputs.size(), 4);

        const QString pdfs = QString::fromStdString(work.file("pdf"));
        const QString profile = QUrl::fromLocalFile(QString::fromStdString(work.file("lo"))).toString();
        QString log;
        QVERIFY2(qm::test::runProgram(QStringLiteral("soffice"),
                                      QStringList{"--headless", "--norestore", "-env:UserInstallation=" + profile,
                                                  "--convert-to", "pdf", "--outdir", pdfs} +
                                          outputs,
                                      log, 480000),
                 qPrintable(log));

        for (const QString& output : outputs) {
            const fs::path workbook = output.toStdString();
            const QString pdf = pdfs + QLatin1Char('/') + QString::fromStdString(workbook.stem().string()) + ".pdf";
            QString text;
            QVERIFY2(qm::test::runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, text, 60000),
                     qPrintable(text));
            const QString fileName = QString::fromStdString(workbook.filename().string());
            auto book = qm::wb::Workbook::open(workbook.string());
            // Every worksheet prints its own name in the center footer, the file's name on the
            // left and the page count on the right (the first sheet is a worksheet in every
            // sample, so the first page carries it).
            const QString shown = fileName + QStringLiteral(":\n") + text;
            for (int sheet = 1; sheet <= book->worksheetCount(); ++sheet) {
                const QString name = QString::fromStdString(book->worksheetName(sheet));
                QVERIFY2(text.contains(QStringLiteral("Sheet: ") + name), qPrintable(shown));
            }
            QVERIFY2(text.count(QStringLiteral("File: ") + fileName) >= book->worksheetCount(), qPrintable(shown));
            const qsizetype pages = text.count(QLatin1Char('\f'));
            QVERIFY2(pages >= 1 && text.contains(QStringLiteral("Page 1 of %1").arg(pages)), qPrintable(shown));
        }
    }
};

QTEST_MAIN(NewcomerLibreOfficeTest)
#include "newcomer_libreoffice_test.moc"
