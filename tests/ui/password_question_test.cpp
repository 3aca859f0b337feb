// The window's question for a protected workbook's password: the run asks it for each
// workbook that none of its passwords opens, asks again after a password that does not open
// it, takes a password for the rest of the run when told to, and reports a skipped workbook as
// one that needs a password. And the question itself as Qt shows it: masked, with its
// checkbox, OK and Skip.
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <string>

#include "fixtures/biff8_writer.h"
#include "fixtures/fixtures.h"
#include "fixtures/protected_writer.h"
#include "fixtures/temp_dir.h"
#include "started_window.h"
#include "ui/listing_dialog.h"
#include "ui/preview_dialog.h"
#include "ui/qt_dialogs.h"
#include "ui/window_run.h"
#include "workbook/workbook.h"

using qm::test::OpenedDialog;
namespace fs = std::filesystem;

namespace {

// Builds the record the scripted dialogs keep for one password question: the Password kind, the
// workbook's full path, an empty third field, and "again" only when the question follows a
// password that did not open that workbook.
OpenedDialog asked(const std::string& file, bool again) {
    return {OpenedDialog::Kind::Password, file, "", again ? "again" : ""};
}

// An answer that is not a skip; forTheRest defaults to false, so only an answer built with true
// asks the run to keep the password for the workbooks that follow.
qm::app::PasswordAnswer given(const std::string& password, bool forTheRest = false) {
    return {.skipped = false, .password = password, .forTheRest = forTheRest};
}

// The left footer of the first worksheet of a protected output, opened with `password`.
std::string leftFooter(const std::string& path, const std::string& password) {
    // The Passwords object holds the one password and lives until the end of the statement, which
    // covers the open call; headerFooter(1, ...) reads the first worksheet.
    const qm::wb::Passwords passwords({password});
    return qm::wb::Workbook::open(path, &passwords)->headerFooter(1, qm::wb::HfPart::LeftFooter);
}

}  // namespace

// Each test starts a window through StartedWindow, whose scripted dialogs hand out the queued
// password answers in order and record every question in dialogs.opened, so a test can compare the
// questions with the expected sequence.
class PasswordQuestionTest : public QObject {
    Q_OBJECT

private slots:
    // Stops Qt from quitting when a dialog or window closes between steps, which would end the
    // event loop the QTRY waits depend on.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void theRunAsksForEachProtectedWorkbookAndKeepsAPasswordForTheRestOfTheRun() {
        qm::test::TempDir dir;
        // The desktop folder is handed to start and out is typed into the output box, so both must
        // exist before the run.
        for (const char* folder : {"desktop", "out"}) fs::create_directory(dir.file(folder));
        const std::string plain = dir.file("plain.xlsx"), a = dir.file("a.xlsx"), b = dir.file("b.xlsx"),
                          c = dir.file("c.xls");
        // a and b are encrypted copies of the same three-sheet workbook under "alpha", and c is a
        // legacy file under "gamma"; plain stays unprotected and should never prompt a question.
        qm::test::makeThreeSheets(plain);
        qm::test::protectPackage(plain, a, "alpha", true);
        qm::test::protectPackage(plain, b, "alpha", false);
        qm::test::writeFile(c, qm::test::protectedLegacyFile({{.name = "S"}}, "gamma", true));

        qm::test::StartedWindow started;
        started.start(qm::test::programBinFolder(), dir.file("desktop"));
        qm::ui::Form1& window = *started.window;
        window.textBox(4)->setPlainText(QStringLiteral("STAMP"));
        window.lineBox(8)->setText(QString::fromStdString(dir.file("out")));
        // The order matters: a comes first, so "wrong" and then "alpha" go to it; b follows once
        // "alpha" is kept, so it should open without a question; c is then asked for and receives
        // the third answer.
        for (const std::string& path : {a, b, c, plain}) window.listView()->appendRow(QString::fromStdString(path));
        // A wrong password, the right one for the rest of the run, then Skip for the last.
        started.dialogs.passwords = {given("wrong"), given("alpha", true), {}};
        window.pushButton(4)->click();
        // The run works in the background; this polls for up to 60 seconds until it has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!window.run().isProcessing(), 60000);

        // Exactly three questions: none for b, because the kept password opens it, and none for
        // plain.
        QCOMPARE(started.dialogs.opened, (std::vector<OpenedDialog>{asked(a, false), asked(a, true), asked(c, false)}));
        // The window's font code, then the text.
        QVERIFY(leftFooter(dir.file("out/a.xlsx"), "alpha").ends_with("&12STAMP"));
        QVERIFY(leftFooter(dir.file("out/b.xlsx"), "alpha").ends_with("&12STAMP"));
        // plain is written, but the skipped c produces no output.
        QVERIFY(fs::exists(dir.file("out/plain.xlsx")));
        QVERIFY(!fs::exists(dir.file("out/c.xls")));
        // The skip is reported in a message box that quotes c's full path; any box in the run may
        // carry it.
        bool reported = false;
        for (const qm::test::ShownBox& box : started.boxes.shown)
            reported = reported || box.text.find("\"" + c +
                                                 "\" is password-protected (encrypted). Remove the password in "
                                                 "Excel, save it, and try again.") != std::string::npos;
        QVERIFY(reported);

        // The password went with the run: the next run asks again.
        fs::remove_all(dir.file("out"));
        // Emptying the output folder means the later absence of b shows that this second run wrote
        // nothing.
        fs::create_directory(dir.file("out"));
        window.listView()->clearRows();
        window.listView()->appendRow(QString::fromStdString(b));
        // Clearing the log leaves only the second run's questions to compare.
        started.dialogs.opened.clear();
        window.pushButton(4)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.run().isProcessing(), 60000);
        // A new run does not remember "alpha": b is asked for again and, with no answer that opens
        // it, is not written.
        QCOMPARE(started.dialogs.opened, (std::vector<OpenedDialog>{asked(b, false)}));
        QVERIFY(!fs::exists(dir.file("out/b.xlsx")));
    }

    // The preview is given "wrong" and then "alpha" without forTheRest; it asks the same two
    // questions as a real run, reports one workbook it would save, and leaves the output folder
    // empty.
    void previewRunAsksAsTheRunAsksAndWritesNothing() {
        qm::test::TempDir dir;
        for (const char* folder : {"desktop", "out"}) fs::create_directory(dir.file(folder));
        const std::string plain = dir.file("plain.xlsx"), a = dir.file("a.xlsx");
        qm::test::makeThreeSheets(plain);
        qm::test::protectPackage(plain, a, "alpha", true);
        qm::test::StartedWindow started;
        started.start(qm::test::programBinFolder(), dir.file("desktop"));
        qm::ui::Form1& window = *started.window;
        window.textBox(4)->setPlainText(QStringLiteral("STAMP"));
        window.lineBox(8)->setText(QString::fromStdString(dir.file("out")));
        window.listView()->appendRow(QString::fromStdString(a));
        started.dialogs.passwords = {given("wrong"), given("alpha")};
        window.previewRunItem()->trigger();
        qm::ui::PreviewDialog* dialog = window.previewDialog();
        QVERIFY(dialog);
        // The preview fills in asynchronously; this waits until it reports that it has finished.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isFinished(), 60000);
        QCOMPARE(started.dialogs.opened, (std::vector<OpenedDialog>{asked(a, false), asked(a, true)}));
        QCOMPARE(dialog->summary(), QStringLiteral("Would save 1 of 1 workbook; 0 reports made."));
        QVERIFY(fs::is_empty(dir.file("out")));
    }

    // Workbooks > Show Current Headers and Footers asks as the run does, with the passwords kept
    // for that listing alone.
    void theListingAsksAsTheRunAsks() {
        qm::test::TempDir dir;
        fs::create_directory(dir.file("desktop"));
        const std::string plain = dir.file("plain.xlsx"), a = dir.file("a.xlsx"), b = dir.file("b.xlsx"),
                          c = dir.file("c.xls");
        qm::test::makeThreeSheets(plain);
        qm::test::protectPackage(plain, a, "alpha", true);
        qm::test::protectPackage(plain, b, "alpha", false);
        qm::test::writeFile(c, qm::test::protectedLegacyFile({{.name = "Legacy"}}, "gamma", true));
        qm::test::StartedWindow started;
        started.start(qm::test::programBinFolder(), dir.file("desktop"));
        qm::ui::Form1& window = *started.window;
        for (const std::string& path : {a, b, c}) window.listView()->appendRow(QString::fromStdString(path));

        // Finds the column headed "name" and collects every row's value in it; a table with no
        // such column gives an empty list.
        const auto names = [&] {
            qm::ui::ListingDialog* dialog = window.listingDialog();
            QStringList shown;
            const QAbstractItemModel& model = *dialog->table()->model();
            for (int c = 0; c < model.columnCount(); ++c)
                if (model.headerData(c, Qt::Horizontal).toString() == QLatin1String("name"))
                    for (int r = 0; r < model.rowCount(); ++r) shown << model.index(r, c).data().toString();
            return shown;
        };
        // A wrong password, the right one for the rest of the listing, then Skip for the last.
        started.dialogs.passwords = {given("wrong"), given("alpha", true), {}};
        window.showListingItem()->trigger();
        QVERIFY(window.listingDialog());
        QTRY_VERIFY_WITH_TIMEOUT(window.listingDialog()->isFilled(), 60000);
        QCOMPARE(started.dialogs.opened, (std::vector<OpenedDialog>{asked(a, false), asked(a, true), asked(c, false)}));
        const QStringList shown = names();
        // Seven rows: three sheet names for a, the same three for b, and one row for the skipped c
        // that carries the password message.
        QCOMPARE(shown.size(), 7);
        // a and b are copies of the same workbook, so their sheet names match in order.
        QCOMPARE(shown.mid(0, 3), shown.mid(3, 3));
        QVERIFY2(shown[6].contains(QStringLiteral("is password-protected (encrypted)")), qPrintable(shown[6]));

        // The passwords went with that listing: the next one asks again, and opens the legacy
        // workbook with its own.
        window.listingDialog()->close();
        started.dialogs.opened.clear();
        // A single answer, "gamma", which opens the legacy file.
        started.dialogs.passwords = {given("gamma")};
        window.listView()->clearRows();
        window.listView()->appendRow(QString::fromStdString(c));
        window.showListingItem()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.listingDialog()->isFilled(), 60000);
        QCOMPARE(started.dialogs.opened, (std::vector<OpenedDialog>{asked(c, false)}));
        // The legacy file was written with one sheet named "Legacy".
        QCOMPARE(names(), QStringList{"Legacy"});
    }

    // askPassword shows the dialog modally, so the zero-delay timer fires inside its event loop
    // and fills in and answers the dialog from within.
    void theQuestionIsMaskedAndSaysWhichFileAndWhetherAgain() {
        qm::ui::QtDialogs dialogs(nullptr);
        struct Case {
            bool again;
            bool ok;
        };
        // First a first-time question answered with OK, then a repeat question answered with Skip.
        for (const Case c : {Case{false, true}, Case{true, false}}) {
            QString text;
            bool masked = false;
            QTimer::singleShot(0, [&] {
                QWidget* dialog = QApplication::activeModalWidget();
                QVERIFY(dialog);
                auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("password"));
                QVERIFY(field);
                masked = field->echoMode() == QLineEdit::Password;
                text = dialog->findChild<QLabel*>()->text();
                // A non-ASCII password checks that the text reaches the std::string answer as
                // UTF-8.
                field->setText(QString::fromUtf8("p\xc3\xa4sswort"));
                // The checkbox is ticked in both cases, yet forTheRest is expected only with OK: a
                // skipped answer carries no password and keeps nothing.
                dialog->findChild<QCheckBox*>()->setChecked(true);
                // Buttons are found by their text; "&OK" also matches an OK label with a mnemonic
                // marker.
                for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
                    if (button->text() == (c.ok ? QStringLiteral("OK") : QStringLiteral("Skip")) ||
                        (c.ok && button->text() == QStringLiteral("&OK")))
                        button->click();
            });
            const qm::app::PasswordAnswer answer = dialogs.askPassword("/data/Quarter 3.xlsx", c.again);
            QVERIFY(masked);
            // The label names only the file's base name, not its folder.
            QCOMPARE(text.endsWith(QStringLiteral("Enter the password to open Quarter 3.xlsx:")), true);
            QCOMPARE(text.startsWith(QStringLiteral("That password does not open it.")), c.again);
            QCOMPARE(answer.skipped, !c.ok);
            QCOMPARE(answer.password, c.ok ? std::string("p\xc3\xa4sswort") : std::string());
            QCOMPARE(answer.forTheRest, c.ok);
        }
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot as a test, with initTestCase
// first.
QTEST_MAIN(PasswordQuestionTest)
#include "password_question_test.moc"
