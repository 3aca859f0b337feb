// Workbooks > Preview Run on a real main window: the window's job run over its file list with
// nothing written, its result in the dialog's tree, and the selected worksheet's header and
// footer painted as the printed page shows them.
#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "batch/batch_run.h"
#include "batch/page_band.h"
#include "fixtures/fixtures.h"
#include "job/job_schema.h"
#include "fixtures/temp_dir.h"
#include "support/recording_message_boxes.h"
#include "support/scripted_dialogs.h"
#include "ui/form1.h"
#include "ui/header_band.h"
#include "ui/preview_dialog.h"
#include "ui/window_run.h"

using qm::ui::Form1;
using qm::ui::PreviewDialog;

namespace {

namespace fs = std::filesystem;

// Every item of the tree whose first column contains `text`.
QList<QTreeWidgetItem*> itemsWith(QTreeWidget* tree, const QString& text) {
    return tree->findItems(text, Qt::MatchContains | Qt::MatchRecursive, PreviewDialog::kWhat);
}

// Whether any pixel of `image` within columns [from, to) differs from white and from the
// band's frame grey: where a section painted text.
bool inkBetween(const QImage& image, int from, int to, int top, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = from; x < to; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < 120 && c.green() < 120 && c.blue() < 120) return true;
        }
    return false;
}

// Runs the work where it is asked for, and runs `after` once each piece has finished.
class InlineOffloader : public qm::batch::Offloader {
public:
    std::function<void()> after;
    void run(const std::function<void()>& work) override {
        work();
        if (after) after();
    }
};

}  // namespace

class PreviewDialogTest : public QObject {
    Q_OBJECT

private:
    qm::test::ScriptedDialogs dialogs_;
    qm::test::RecordingMessageBoxes boxes_;

private slots:
    void previewShowsTheRunAndWritesNothing() {
        qm::test::TempDir dir;
        const std::string a = dir.file("a.xlsx"), b = dir.file("b.xlsx"), out = dir.file("out");
        fs::create_directory(out);
        qm::test::makeWorkbook(a, {{.name = "Sales", .header = "&LOld left&RKeep"}, {.name = "Costs"}});
        qm::test::makeWorkbook(b, {{.name = "Only"}});

        qm::ui::Form1Services services;
        services.dialogs = &dialogs_;
        Form1 window(services);
        window.setMessageBoxes(&boxes_);
        for (const std::string& path : {a, b}) window.listView()->appendRow(QString::fromStdString(path));
        for (const qm::job::SlotInfo& slot : qm::job::kSlotTable) {
            window.combo(slot.fontNameCombo)->setCurrentText(QStringLiteral("Arial"));
            window.combo(slot.fontSizeCombo)->setCurrentText(QStringLiteral("12"));
        }
        window.textBox(1)->setPlainText(QStringLiteral("Left &A"));
        window.setOptionValue(2, true);  // left header: clear and use
        window.textBox(2)->setPlainText(QStringLiteral("Page &P & more"));
        window.textBox(3)->setPlainText(QStringLiteral("Right"));
        window.setOptionValue(14, true);  // the listed worksheets: the second does not exist in b
        window.lineBox(7)->setText(QStringLiteral("1 2"));
        window.lineBox(8)->setText(QString::fromStdString(out));
        window.show();

        // The item stands after Show Current Headers and Footers in the Workbooks menu.
        const QList<QAction*> items = window.menuBar()->actions()[0]->menu()->actions();
        QCOMPARE(items.indexOf(window.showListingItem()), 0);
        QCOMPARE(items.indexOf(window.previewRunItem()), 1);

        window.previewRunItem()->trigger();
        PreviewDialog* dialog = window.previewDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isFinished(), 30000);
        QCOMPARE(dialog->summary(), QStringLiteral("Would save 2 of 2 workbooks; 6 reports made."));

        // The stamped left header of a's first worksheet, before and after, marked as changed.
        QTreeWidget* tree = dialog->tree();
        const QList<QTreeWidgetItem*> changed = itemsWith(tree, QStringLiteral("LeftHeader (changed)"));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed[0]->text(PreviewDialog::kBefore), QStringLiteral("\"Old left\""));
        QVERIFY2(changed[0]->text(PreviewDialog::kAfter).contains(QStringLiteral("Left &A")),
                 qPrintable(changed[0]->text(PreviewDialog::kAfter)));
        // The lone "&" of the center header is warned about.
        QVERIFY(!itemsWith(tree, QStringLiteral("Will not print as typed")).isEmpty());
        // The worksheet position b does not have is reported under b, once by each of the six
        // composers, as the run reports it.
        const QList<QTreeWidgetItem*> reports = itemsWith(tree, QStringLiteral("Report: "));
        QCOMPARE(reports.size(), 6);
        for (QTreeWidgetItem* report : reports) {
            QCOMPARE(report->parent()->text(PreviewDialog::kWhat), QString::fromStdString(b));
            QVERIFY2(report->text(PreviewDialog::kWhat).contains(QStringLiteral("There is no worksheet 2")),
                     qPrintable(report->text(PreviewDialog::kWhat)));
        }

        // Nothing was written: not in the output folder, not beside the sources.
        QVERIFY(fs::is_empty(out));
        int files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
        QCOMPARE(files, 3);
        QVERIFY(boxes_.shown.empty());

        // The first worksheet's band: left, center and right sections paint in the left, middle
        // and right thirds of the page.
        const QList<QTreeWidgetItem*> sheets = itemsWith(tree, QStringLiteral("Worksheet 1 \"Sales\""));
        QCOMPARE(sheets.size(), 1);
        dialog->showBandOf(sheets[0]);
        qm::ui::HeaderBandWidget* band = dialog->band();
        const QImage image = band->grab().toImage();
        const int w = image.width(), h = image.height();
        const int top = 0, headerBottom = h / 2;
        QVERIFY(inkBetween(image, w / 8, w / 3, top, headerBottom));          // "Left Sales"
        QVERIFY(inkBetween(image, w * 2 / 5, w * 3 / 5, top, headerBottom));  // "Page 1 more"
        QVERIFY(inkBetween(image, w * 2 / 3, w * 7 / 8, top, headerBottom));  // "Right"
        // Nothing in the footer half: the worksheet has no footer.
        QVERIFY(!inkBetween(image, w / 8, w * 7 / 8, headerBottom, h - 6));

        // A picture of the dialog, to look at, where one is asked for.
        if (const char* shot = std::getenv("QM_PREVIEW_SCREENSHOT")) {
            dialog->tree()->setCurrentItem(sheets[0]);
            dialog->grab().save(QString::fromLocal8Bit(shot));
        }
        dialog->close();
    }

    // Each page of the band draws the texts the sheet prints on it: page 1 its first-page texts
    // where it has a different first page, page 2 its even-page texts where it has different
    // odd and even pages, the odd-page texts elsewhere; with Every Page on, each carries the stamp.
    void eachPageDrawsTheTextsItPrints_data() {
        QTest::addColumn<bool>("everyPage");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("pages");  // the left header of pages 1, 2 and 3
        QTest::newRow("first and even") << false << "Both" << QStringList{"First", "Even", "OddStamp"};
        QTest::newRow("first only") << false << "FirstOnly" << QStringList{"First", "OddStamp", "OddStamp"};
        QTest::newRow("even only") << false << "EvenOnly" << QStringList{"OddStamp", "Even", "OddStamp"};
        QTest::newRow("every page, first and even")
            << true << "Both" << QStringList{"FirstStamp", "EvenStamp", "OddStamp"};
        QTest::newRow("every page, first only")
            << true << "FirstOnly" << QStringList{"FirstStamp", "OddStamp", "OddStamp"};
    }

    void eachPageDrawsTheTextsItPrints() {
        QFETCH(bool, everyPage);
        QFETCH(QString, sheet);
        QFETCH(QStringList, pages);
        qm::test::TempDir dir;
        const std::string book = dir.file("pages.xlsx"), out = dir.file("out");
        fs::create_directory(out);
        qm::test::makeWorkbook(book, {{.name = "Both", .header = "&LOdd"},
                                      {.name = "FirstOnly", .header = "&LOdd"},
                                      {.name = "EvenOnly", .header = "&LOdd"}});
        const std::string texts =
            "<oddHeader>&amp;LOdd</oddHeader><evenHeader>&amp;LEven</evenHeader><firstHeader>&amp;LFirst</firstHeader>";
        qm::test::replaceHeaderFooterElement(
            book, 1, "<headerFooter differentOddEven=\"1\" differentFirst=\"1\">" + texts + "</headerFooter>");
        qm::test::replaceHeaderFooterElement(book, 2,
                                             "<headerFooter differentFirst=\"1\">" + texts + "</headerFooter>");
        qm::test::replaceHeaderFooterElement(book, 3,
                                             "<headerFooter differentOddEven=\"1\">" + texts + "</headerFooter>");

        qm::ui::Form1Services services;
        services.dialogs = &dialogs_;
        Form1 window(services);
        window.setMessageBoxes(&boxes_);
        window.listView()->appendRow(QString::fromStdString(book));
        for (const qm::job::SlotInfo& slot : qm::job::kSlotTable) {
            window.combo(slot.fontNameCombo)->setCurrentText(QStringLiteral("Arial"));
            window.combo(slot.fontSizeCombo)->setCurrentText(QStringLiteral("12"));
        }
        window.textBox(1)->setPlainText(QStringLiteral("Stamp"));  // the left header, appended
        window.everyPageItem()->setChecked(everyPage);
        window.lineBox(8)->setText(QString::fromStdString(out));
        window.show();
        window.previewRunItem()->trigger();
        PreviewDialog* dialog = window.previewDialog();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isFinished(), 30000);

        const QList<QTreeWidgetItem*> sheets = itemsWith(dialog->tree(), QStringLiteral("\"%1\"").arg(sheet));
        QCOMPARE(sheets.size(), 1);
        dialog->tree()->setCurrentItem(sheets[0]);
        QStringList drawn;
        for (int page = 0; page < 3; ++page) {
            dialog->pageBox()->setCurrentIndex(page);
            const auto& header = dialog->band()->header();
            QVERIFY(header);
            drawn << QString::fromStdString(qm::batch::plainText(header->sections[0].lines));
        }
        QCOMPARE(drawn, pages);
        dialog->close();
    }

    // Cancel, clicked or pressed as Alt+C.
    void cancelStopsTheRunAfterTheStepUnderWay_data() {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("click") << false;
        QTest::newRow("Alt+C") << true;
    }

    void cancelStopsTheRunAfterTheStepUnderWay() {
        QFETCH(bool, keyboard);
        qm::test::TempDir dir;
        const std::string a = dir.file("a.xlsx"), b = dir.file("b.xlsx"), out = dir.file("out");
        fs::create_directory(out);
        qm::test::makeWorkbook(a, {{.name = "One"}});
        qm::test::makeWorkbook(b, {{.name = "Two"}});
        qm::ui::Form1Services services;
        services.dialogs = &dialogs_;
        Form1 window(services);
        window.setMessageBoxes(&boxes_);
        for (const std::string& path : {a, b}) window.listView()->appendRow(QString::fromStdString(path));
        window.textBox(1)->setPlainText(QStringLiteral("Stamp"));
        window.lineBox(8)->setText(QString::fromStdString(out));
        window.show();

        // Every opening and saving goes through the offloader; Cancel is clicked after the first.
        InlineOffloader offloader;
        window.run().setOffloader(&offloader);
        offloader.after = [&] {
            PreviewDialog* dialog = window.previewDialog();
            if (!keyboard) return dialog->cancelButton()->click();
            dialog->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            QTest::keyClick(dialog, Qt::Key_C, Qt::AltModifier);
            // A mnemonic clicks its button a moment later.
            QTRY_VERIFY(!dialog->cancelButton()->isDown());
        };
        window.previewRunItem()->trigger();
        PreviewDialog* dialog = window.previewDialog();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isFinished(), 30000);
        QVERIFY2(dialog->summary().startsWith(QStringLiteral("Cancelled")), qPrintable(dialog->summary()));
        QVERIFY(itemsWith(dialog->tree(), QString::fromStdString(b)).isEmpty());
        QVERIFY(!dialog->cancelButton()->isEnabled());
        // The bar stays where the run stopped.
        QVERIFY(dialog->progressBar()->value() < dialog->progressBar()->maximum());
        QVERIFY(fs::is_empty(out));
        window.run().setOffloader(nullptr);
    }
};

QTEST_MAIN(PreviewDialogTest)
#include "preview_dialog_test.moc"
