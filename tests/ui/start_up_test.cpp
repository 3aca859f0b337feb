// The program's start as a user meets it: the main window made and its start-up sequence run
// over an empty store and over stored values (good and bad), the home page on one start in a
// hundred, the start-up check that ends the program, the help buttons, and a newcomer's first
// run over the sample workbooks.
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/program_paths.h"
#include "samples/samples.h"
#include "batch/automation.h"
#include "filelist/directory_access.h"
#include "fixtures/temp_dir.h"
#include "ui/started_window.h"
#include "ui/window_run.h"
#include "workbook/workbook.h"

using qm::app::Answer;
using qm::app::Buttons;
using qm::app::Icon;
using qm::test::okBox;
using qm::test::ShownBox;
using qm::test::StartedWindow;
using qm::ui::Form1;
using qm::wb::HfPart;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// The prefix `reportLines` selects, so that only start-up reports are counted.
const std::string kLoad = "in Tessaline2021/08/31.Form1.Form_Load ";
const std::string kTitle = "Quillmarch";
// The fifteen sizes every size box holds after start-up; there is no room for an added one.
const QStringList kSizes = {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "28", "36", "48", "72"};

// Lists a combo's items in order.
QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// The sample list the first start records, read back from the store.
std::string recordedSamples(const qm::app::SettingsStore& store) {
    // Reads "Snapshot" (or "" if absent), turns it from codes back into text, and unscrambles it
    // with the sample key.
    return qm::samples::UnscrambleText(qm::samples::TextAsCodes(store.read("Snapshot", "")), qm::samples::kSampleKey);
}

// The sample job as the window sets it, per page-setup part.
const std::map<HfPart, std::string> kStampedSample = {
    {HfPart::LeftHeader, "&\"Arial\"&12&D"},          {HfPart::CenterHeader, "&\"Arial\"&12"},
    {HfPart::RightHeader, "&\"Arial\"&12&T"},         {HfPart::LeftFooter, "&\"Arial\"&12File: &F"},
    {HfPart::CenterFooter, "&\"Arial\"&12Sheet: &A"}, {HfPart::RightFooter, "&\"Arial\"&12Page &P of &N"},
};

}  // namespace

class StartUpTest : public QObject {
    Q_OBJECT

private slots:
    // Keeps the event loop alive while test windows are never shown or are closed between cases.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // An empty store, the program's own folder with its side files.
    void firstStart() {
        // A real temporary folder stands in for the desktop, so Text8 and the samples' outputs can
        // be checked.
        qm::test::TempDir desktop;
        StartedWindow s;
        // The program folder with its side files; the font families are supplied so the list is
        // known.
        s.start(qm::test::programBinFolder(), desktop.path().string(), [](qm::ui::Form1Services& services) {
            services.fontFamilies = [] { return QStringList{"Zeta Sans", "Arial", "\u00c9migr\u00e9"}; };
        });
        Form1& w = *s.window;

        // No box, no end, and the window stays hidden after the start-up sequence.
        QCOMPARE(s.boxes.shown, std::vector<ShownBox>{});
        QCOMPARE(s.ended, 0);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.windowTitle(), QStringLiteral("Quillmarch"));
        QVERIFY(!w.windowIcon().isNull());
        QCOMPARE(qm::app::ApplicationTitle(), kTitle);
        // A bitmap cursor, loaded from the side file rather than the system hand.
        QCOMPARE(w.handCursor().shape(), Qt::BitmapCursor);

        // The skin: the window and its frames, labels and options in button face; the style sheet on.
        const QColor face = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
        QVERIFY(!w.styleSheet().isEmpty());
        QCOMPARE(w.palette().color(QPalette::Window), face);
        QCOMPARE(w.frame(7)->palette().color(QPalette::Window), face);
        QCOMPARE(w.label(15)->palette().color(QPalette::Window), face);
        QCOMPARE(w.option(14)->palette().color(QPalette::Window), face);
        // The Text8 line box keeps a white base instead of the face color.
        QCOMPARE(w.lineBox(8)->palette().color(QPalette::Base), QColor(Qt::white));

        // The list's one column.
        QTreeWidget* list = w.listView();
        QVERIFY(!list->header()->isHidden());
        QCOMPARE(list->columnCount(), 1);
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("Excel File(s)"));
        // Width of the list's one column.
        QCOMPARE(list->columnWidth(0), 467);
        QCOMPARE(list->topLevelItemCount(), 0);

        // The supplied families in order, then "Arial" and "Times New Roman" appended; "Arial"
        // appears twice.
        const QStringList names = {"Zeta Sans", "Arial", "\u00c9migr\u00e9", "Arial", "Times New Roman"};
        // Font-name boxes get the family list, and each shows "Arial".
        for (int box : {1, 4, 6, 8, 10, 12}) {
            QCOMPARE(itemsOf(w.combo(box)), names);
            QCOMPARE(w.combo(box)->currentText(), QStringLiteral("Arial"));
        }
        // Size boxes get `kSizes`, and each shows "12".
        for (int box : {2, 3, 5, 9, 7, 11}) {
            QCOMPARE(itemsOf(w.combo(box)), kSizes);
            QCOMPARE(w.combo(box)->currentText(), QStringLiteral("12"));
        }
        // The odd option of every pair is on.
        for (int n = 1; n <= 12; ++n) QCOMPARE(w.optionValue(n), n % 2 == 1);
        // The sheet-scope pair: 13 on, 14 off.
        QVERIFY(w.optionValue(13));
        QVERIFY(!w.optionValue(14));
        for (int n = 1; n <= 6; ++n) QCOMPARE(w.textBox(n)->toPlainText(), QString());
        QCOMPARE(w.lineBox(7)->text(), QStringLiteral("1 2 3"));
        // The desktop folder with "/" added.
        QCOMPARE(w.lineBox(8)->text().toStdString(), desktop.path().string() + "/");
        QCOMPARE(w.tabControl()->currentIndex(), 0);

        // The restore wrote what it put back; the fills before it wrote nothing of their own.
        QCOMPARE(s.store.read("Left Header Font Style", "?"), std::string("Arial"));
        QCOMPARE(s.store.read("Right Footer Font Size", "?"), std::string("12"));
        QCOMPARE(s.store.read("Text8", "?"), desktop.path().string() + "/");

        // The samples were recorded, all four of them.
        const std::string samples = recordedSamples(s.store);
        QCOMPARE(samples, qm::samples::SampleList(qm::test::programBinFolder(), qm::filelist::systemDirectoryAccess()));
        for (const char* name : {"Invoice.xlsx", "Price List.xlsx", "Quarterly Report.xlsx", "Wide Table.xlsx"})
            QVERIFY2(samples.find(std::string("/Samples/") + name) != std::string::npos, samples.c_str());
        // Nothing was opened on this start.
        QVERIFY(s.opened.empty());

        // The second start finds "Snapshot" set and records nothing, even where there are no samples.
        qm::test::TempDir bare;
        const std::string recorded = s.store.read("Snapshot", "");
        StartedWindow again;
        again.store = s.store;
        again.start(bare.path().string(), desktop.path().string());
        QCOMPARE(again.store.read("Snapshot", ""), recorded);
    }

    // A program folder without side files: no skin, the system's hand, the system's fonts.
    void firstStartWithoutSideFiles() {
        // No side files in the program folder.
        qm::test::TempDir bare;
        StartedWindow s;
        s.start(bare.path().string(), "/home/u/Desktop");
        Form1& w = *s.window;
        QCOMPARE(s.boxes.shown, std::vector<ShownBox>{});
        QVERIFY(w.styleSheet().isEmpty());
        // Without the skin, the window and frames are white.
        QCOMPARE(w.palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(w.frame(7)->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(w.handCursor().shape(), Qt::PointingHandCursor);
        // The system's families by their plain names, each once and no generic alias, then
        // the two fixed names.
        const QStringList names = itemsOf(w.combo(1));
        QVERIFY(names.size() >= 2);
        QCOMPARE(names.mid(names.size() - 2), (QStringList{"Arial", "Times New Roman"}));
        const QStringList listed = names.mid(0, names.size() - 2);
        for (const QString& family : QFontDatabase::families()) {
            // `section` cuts a " [foundry]" suffix, leaving the plain family name.
            const QString plain = family.section(QStringLiteral(" ["), 0, 0);
            const bool generic =
                QStringList{"Sans Serif", "Serif", "Monospace", "Sans", "Mono"}.contains(plain, Qt::CaseInsensitive);
            // Each plain family appears exactly once, and generic aliases never appear.
            QVERIFY2(listed.count(plain) == (generic ? 0 : 1), qPrintable(family));
        }
        // No listed name keeps a bracket.
        for (const QString& name : listed) QVERIFY2(!name.contains(QLatin1Char('[')), qPrintable(name));
        for (int box : {1, 4, 6, 8, 10, 12}) QCOMPARE(itemsOf(w.combo(box)), names);
        QCOMPARE(w.combo(8)->currentText(), QStringLiteral("Arial"));
        QCOMPARE(w.lineBox(8)->text(), QStringLiteral("/home/u/Desktop/"));
        // Read with the default "absent", an empty result means "Snapshot" was written, but empty,
        // since there were no samples.
        QVERIFY(s.store.read("Snapshot", "absent").empty());

        // A pointer file that is no cursor: its line is reported, the system's hand stays.
        qm::test::writeFile(bare.file("HAND-M.CUR"), "not a cursor");
        StartedWindow damaged;
        damaged.start(bare.path().string(), "/home/u/Desktop");
        // Exactly one start-up report, for the cursor.
        QCOMPARE(damaged.reportLines(kLoad), (std::vector<int>{108}));
        // Its box names the file.
        QVERIFY(damaged.boxes.shown[0].text.find("HAND-M.CUR could not be read") != std::string::npos);
        // The system hand stays, and the start goes on to set the title.
        QCOMPARE(damaged.window->handCursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(damaged.window->windowTitle(), QStringLiteral("Quillmarch"));
    }

    void storedValuesComeBackAndBadOnesAreReported() {
        // Stored before the start so the restore reads them; "Snapshot" is already set.
        StartedWindow s;
        for (const auto& [key, value] :
             std::map<std::string, std::string>{{"Center Header Font Style", "Times New Roman"},
                                                {"Center Footer Font Style", "Gone Font"},
                                                {"Center Header Font Size", "13"},
                                                {"Left Footer Font Size", "9"},
                                                {"Option3", "maybe"},
                                                {"Option4", "0"},
                                                {"Option7", "False"},
                                                {"Option8", "TRUE"},
                                                {"Text1", "Page &P\r\nof &N"},
                                                {"Text5", "  Sheet: &A  "},
                                                {"Text7", ""},
                                                {"Text8", "/srv/out/"},
                                                {"TabSel", "two"},
                                                {"Snapshot", "recorded"}})
            s.store.write(key, value);
        // The desktop is not needed: Text8 is stored.
        s.start(qm::test::programBinFolder(), "/unused", [](qm::ui::Form1Services& services) {
            // The provider throws, so the test fails with a report if the start asks for the
            // desktop although Text8 is stored.
            services.desktopFolder = []() -> std::string { throw std::runtime_error("No desktop."); };
        });
        Form1& w = *s.window;

        // Three reports, one for each of the missing font name, "maybe" and "two", each shown in
        // its own box in that order.
        QCOMPARE(s.reportLines(kLoad), (std::vector<int>{342, 366, 400}));
        QCOMPARE(s.boxes.shown.size(), std::size_t(3));
        QVERIFY(s.boxes.shown[0].text.find("\"Gone Font\" is not in the list of the Center Footer's font style box.") !=
                std::string::npos);
        QVERIFY(s.boxes.shown[1].text.find("\"Option3\" holds \"maybe\"") != std::string::npos);
        QVERIFY(s.boxes.shown[2].text.find("\"TabSel\" holds \"two\"") != std::string::npos);
        QCOMPARE(s.ended, 0);

        QCOMPARE(w.combo(10)->currentText(), QStringLiteral("Times New Roman"));
        // A name the list lacks leaves the box without a choice.
        QCOMPARE(w.combo(6)->currentIndex(), -1);
        QCOMPARE(w.combo(6)->currentText(), QString());
        // A size the list lacks is shown all the same.
        QCOMPARE(w.combo(9)->currentText(), QStringLiteral("13"));
        QCOMPARE(w.combo(9)->count(), 15);
        QCOMPARE(w.combo(7)->currentText(), QStringLiteral("9"));
        // The bad option value leaves its pair as designed.
        QVERIFY(w.optionValue(3));
        QVERIFY(!w.optionValue(4));
        QVERIFY(!w.optionValue(7));
        QVERIFY(w.optionValue(8));
        // The stored "\r\n" becomes "\n" in the box, while edge spaces are kept.
        QCOMPARE(w.textBox(1)->toPlainText(), QStringLiteral("Page &P\nof &N"));
        QCOMPARE(w.textBox(5)->toPlainText(), QStringLiteral("  Sheet: &A  "));
        // A stored empty Text7 is shown empty, not replaced by the default.
        QCOMPARE(w.lineBox(7)->text(), QString());
        QCOMPARE(w.lineBox(8)->text(), QStringLiteral("/srv/out/"));
        // The refused TabSel leaves page 0.
        QCOMPARE(w.tabControl()->currentIndex(), 0);
        // Bad values stay in the store until the control changes.
        QCOMPARE(s.store.read("TabSel", ""), std::string("two"));
        QCOMPARE(s.store.read("Option3", ""), std::string("maybe"));
        // "Snapshot" is untouched, since it was already set.
        QCOMPARE(s.store.read("Snapshot", ""), std::string("recorded"));

        // Put right, the next start opens on the stored page without a report.
        s.store.write("TabSel", "3");
        s.store.write("Option3", "False");
        s.store.write("Option4", "True");
        StartedWindow again;
        again.store = s.store;
        again.start(qm::test::programBinFolder(), "/unused");
        QCOMPARE(again.reportLines(kLoad), (std::vector<int>{342}));
        QCOMPARE(again.window->tabControl()->currentIndex(), 3);
        // Page 3 is the Left Footer tab.
        QCOMPARE(again.window->tabControl()->tabText(3), QStringLiteral("Left Footer"));
        QVERIFY(!again.window->optionValue(3));
        QVERIFY(again.window->optionValue(4));

        // No desktop folder and no Text8 stored: line 398, and the box stays empty.
        StartedWindow noDesktop;
        noDesktop.start(qm::test::programBinFolder(), "/unused", [](qm::ui::Form1Services& services) {
            services.desktopFolder = []() -> std::string { throw std::runtime_error("No desktop."); };
        });
        QCOMPARE(noDesktop.reportLines(kLoad), (std::vector<int>{398}));
        QCOMPARE(noDesktop.window->lineBox(8)->text(), QString());
        // The failure does not stop the rest of the restore; Text7 still gets its default.
        QCOMPARE(noDesktop.window->lineBox(7)->text(), QStringLiteral("1 2 3"));
    }

    // The rows probe both edges of the one slice that opens the page: 0.06 and 0.0699 open it,
    // while 0.0599 and 0.07 do not, so a draw in [0.06, 0.07) opens it, one hundredth of the
    // range.
    void homePageOnOneStartInAHundred_data() {
        QTest::addColumn<double>("draw");
        QTest::addColumn<bool>("opens");
        QTest::newRow("n=1") << 0.0 << false;
        QTest::newRow("n=6") << 0.0599 << false;
        QTest::newRow("n=7, low") << 0.06 << true;
        QTest::newRow("n=7, high") << 0.0699 << true;
        QTest::newRow("n=8") << 0.07 << false;
        QTest::newRow("n=100") << 0.9999 << false;
    }
    void homePageOnOneStartInAHundred() {
        QFETCH(double, draw);
        QFETCH(bool, opens);
        qm::test::TempDir bare;
        StartedWindow s;
        s.start(bare.path().string(), "/home/u/Desktop",
                [draw](qm::ui::Form1Services& services) { services.random = [draw] { return draw; }; });
        const std::vector<QUrl> expected =
            opens ? std::vector<QUrl>{QUrl(QStringLiteral("https://www.varnhold.example/quillmarch"))}
                  : std::vector<QUrl>{};
        QCOMPARE(s.opened, expected);
        QCOMPARE(s.boxes.shown, std::vector<ShownBox>{});

        // A page that cannot be opened is the desktop's matter: no report; the start goes on.
        if (!opens) return;
        StartedWindow failing;
        int tried = 0;
        // Opening the page throws; the start must catch this without reporting it.
        failing.start(bare.path().string(), "/home/u/Desktop", [draw, &tried](qm::ui::Form1Services& services) {
            services.random = [draw] { return draw; };
            services.openUrl = [&tried](const QUrl&) {
                ++tried;
                throw std::runtime_error("No browser.");
            };
        });
        // One attempt, no box, and the sequence still reaches the Text7 default.
        QCOMPARE(tried, 1);
        QCOMPARE(failing.boxes.shown, std::vector<ShownBox>{});
        QCOMPARE(failing.window->lineBox(7)->text(), QStringLiteral("1 2 3"));
    }

    // No spreadsheet application: after every other step, the message; then the program ends
    // before the window is ever shown.
    void startUpCheckFailing() {
        qm::test::TempDir bare;
        StartedWindow s;
        bool shownAtEnd = true;
        QString sheetListAtEnd;
        std::size_t boxesAtEnd = 0;
        s.onEnd = [&] {
            shownAtEnd = s.window->isVisible();
            sheetListAtEnd = s.window->lineBox(7)->text();
            boxesAtEnd = s.boxes.shown.size();
        };
        s.start(bare.path().string(), "/home/u/Desktop", [](qm::ui::Form1Services& services) {
            // The factory throws, so the check finds no spreadsheet engine.
            services.applicationFactory = []() -> std::unique_ptr<qm::batch::xl::Application> {
                throw std::runtime_error("The engine cannot start.");
            };
        });
        // The exact text of the one box the failed check shows.
        const std::string message =
            "Error 842001. A normal instance of Excel could not be created.\r\n\r\n"
            "1. Please make sure Excel is installed on this computer.\r\n\r\n"
            "2. Please open Excel normally and make sure a blank spreadsheet opens immediately without any "
            "interrupting window (such as an Excel file recovery window).\r\n\r\n"
            "3. Please make sure that when you double-click on a XLS or XLSX file that Excel opens normally "
            "without any interrupting messages.\r\n\r\n"
            "4. All versions of Excel are supported by this software except for the rare Excel Starter and "
            "Student editions.";
        // Exactly one OK box with the title.
        QCOMPARE(s.boxes.shown, std::vector<ShownBox>{okBox(message, kTitle)});
        QCOMPARE(s.ended, 1);
        QCOMPARE(boxesAtEnd, std::size_t(1));
        QVERIFY(!shownAtEnd);
        // The sheet list was already filled when the end came, so the other start-up steps ran
        // before the check.
        QCOMPARE(sheetListAtEnd, QStringLiteral("1 2 3"));
        QVERIFY(!s.window->isVisible());
    }

    // Each help button shows one OK box with its fixed text.
    void helpButtons_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("PushButton5, codes") << 5
                                            << QStringLiteral(
                                                   "&P = Page #\r\n&N = Pages\r\n&D = Date\r\n&T = Time\r\n"
                                                   "&F = Filename\r\n&A = Sheetname\r\n\r\n"
                                                   "For example, you can put this in one of the textboxes:\r\n\r\n"
                                                   "&P of &N in &F");
        QTest::newRow("PushButton7, sheet list") << 7
                                                 << QStringLiteral(
                                                        "Put\r\r1 2\r\rhere to change first and second sheet only.\r\r"
                                                        "Make sure numbers are separated by a space.");
        QTest::newRow("PushButton2, contact")
            << 2 << QStringLiteral("Questions? Please contact Team Varnhold at https://www.varnhold.example/contact/");
    }
    void helpButtons() {
        QFETCH(int, button);
        QFETCH(QString, text);
        qm::test::TempDir bare;
        StartedWindow s;
        s.start(bare.path().string(), "/home/u/Desktop");
        // A real mouse click through the widget.
        QTest::mouseClick(s.window->pushButton(button), Qt::LeftButton);
        QCOMPARE(s.boxes.shown, std::vector<ShownBox>{okBox(text.toStdString(), kTitle)});
    }

    // Runs the sample button twice, with opposite answers, on one started window.
    void sampleButton() {
        StartedWindow s;
        s.start(qm::test::programBinFolder(), "/home/u/Desktop");
        Form1& w = *s.window;
        // Edits made before the samples, to see what each answer keeps.
        w.textBox(2)->setPlainText(QStringLiteral("old center"));
        w.lineBox(7)->setText(QStringLiteral("2"));
        const QString font = w.combo(1)->currentText();
        const std::string openQuestion =
            "Would you like this software to open the folder where these sample files are stored (so that you can "
            "view them before working with them)?";
        const std::string textsQuestion =
            "Would you like to fill in the textboxes with a sample? (Note: If you entered anything into the "
            "textbox already, it will be removed)";
        // The same two Yes/No questions, without an icon, on every click.
        const std::vector<ShownBox> questions = {{openQuestion, kTitle, Buttons::YesNo, Icon::None},
                                                 {textsQuestion, kTitle, Buttons::YesNo, Icon::None}};

        // Yes to the folder, No to the texts: the samples are in the list, the texts as they were.
        s.boxes.answers = {Answer::Yes, Answer::No};
        QTest::mouseClick(w.pushButton(6), Qt::LeftButton);
        QCOMPARE(s.boxes.shown, questions);
        QCOMPARE(
            s.opened,
            std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(qm::test::programBinFolder() + "/Samples/"))});
        Strings rows;
        // Rows are numbered from 1.
        for (int row = 1; row <= w.rowCount(); ++row) rows.push_back(w.rowText(row));
        std::string joined;
        // The rows joined with "|" equal the recorded "Snapshot" list.
        for (const std::string& row : rows) joined += (joined.empty() ? "" : "|") + row;
        QCOMPARE(joined, recordedSamples(s.store));
        QCOMPARE(rows.size(), std::size_t(4));
        QCOMPARE(w.textBox(2)->toPlainText(), QStringLiteral("old center"));
        // The option pairs are still as the start left them.
        QVERIFY(w.optionValue(1));

        // Again, No and Yes: nothing twice in the list; the sample job replaces the texts and
        // every slot clears and uses it; fonts, sheets and folder stay; the store has it all.
        s.boxes.shown.clear();
        s.opened.clear();
        // No opens nothing; Yes fills in the sample job.
        s.boxes.answers = {Answer::No, Answer::Yes};
        QTest::mouseClick(w.pushButton(6), Qt::LeftButton);
        QCOMPARE(s.boxes.shown, questions);
        QVERIFY(s.opened.empty());
        // Still four rows: samples already in the list are not added again.
        QCOMPARE(w.rowCount(), 4);
        // The center header's sample text is empty.
        const QStringList texts = {"&D", "", "&T", "File: &F", "Sheet: &A", "Page &P of &N"};
        for (int n = 1; n <= 6; ++n) {
            QCOMPARE(w.textBox(n)->toPlainText(), texts[n - 1]);
            QCOMPARE(s.store.read("Text" + std::to_string(n), "?"), texts[n - 1].toStdString());
        }
        for (int n = 1; n <= 12; ++n) {
            // The even member of each pair is now on and stored as "True".
            QCOMPARE(w.optionValue(n), n % 2 == 0);
            QCOMPARE(s.store.read("Option" + std::to_string(n), "?"), std::string(n % 2 == 0 ? "True" : "False"));
        }
        // The font, Text7, the sheet scope and Text8 keep their values.
        QCOMPARE(w.combo(1)->currentText(), font);
        QCOMPARE(w.lineBox(7)->text(), QStringLiteral("2"));
        QVERIFY(w.optionValue(13));
        QCOMPARE(w.lineBox(8)->text(), QStringLiteral("/home/u/Desktop/"));
    }

    // The adding buttons and the drop reach the list once the window has started.
    void addingButtonsAndDrop() {
        qm::test::TempDir bare;
        qm::test::TempDir data;
        qm::test::writeFile(data.file("a.xlsx"), "a");
        fs::create_directory(data.file("tree"));
        qm::test::writeFile(data.file("tree/b.xls"), "b");
        StartedWindow s;
        s.start(bare.path().string(), "/home/u/Desktop");
        Form1& w = *s.window;

        // A queued file-dialog answer picking a.xlsx.
        s.dialogs.files.push_back({qm::app::OpenFilesAnswer::Outcome::Chosen, {data.file("a.xlsx")}});
        QTest::mouseClick(w.pushButton(3), Qt::LeftButton);
        s.dialogs.folders.push_back(data.file("tree"));
        // The folder chosen with "..." goes into Text8 and the store.
        QTest::mouseClick(w.pushButton(9), Qt::LeftButton);
        QCOMPARE(w.lineBox(8)->text().toStdString(), data.file("tree") + "/");
        QCOMPARE(s.store.read("Text8", ""), data.file("tree") + "/");

        // Drag events go to the list's viewport, where the window handles drops.
        QWidget* target = w.listView()->viewport();
        // The drop is sent only if the enter event was accepted.
        const auto drag = [&](QMimeData& mime) {
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            if (!enter.isAccepted()) return false;
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
            return drop.isAccepted();
        };
        QMimeData text;
        text.setText(data.file("a.xlsx").c_str());
        // Plain text is refused at enter.
        QVERIFY(!drag(text));
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QString::fromStdString(data.file("tree"))),
                       QUrl::fromLocalFile(QString::fromStdString(data.file("a.xlsx")))});
        // Local file URLs are accepted.
        QVERIFY(drag(files));

        // Paths as Qt gives dropped files (with "/" on Windows too), compared whatever the separator.
        const auto slashed = [](std::string path) {
            std::replace(path.begin(), path.end(), '\\', '/');
            return path;
        };
        Strings rows;
        for (int row = 1; row <= w.rowCount(); ++row) rows.push_back(slashed(w.rowText(row)));
        // a.xlsx from the button, the folder expanded to b.xls, and a.xlsx again from the drop: a
        // file can appear twice in the list.
        QCOMPARE(rows, (Strings{slashed(data.file("a.xlsx")), slashed(data.file("tree/b.xls")),
                                slashed(data.file("a.xlsx"))}));
        QCOMPARE(s.boxes.shown, std::vector<ShownBox>{});
    }

    // A newcomer: the first start, the samples with the sample job, Start; every worksheet of
    // every sample comes out stamped in the desktop folder.
    void newcomerStampsTheSamples() {
        // A temporary desktop, where the stamped copies are written.
        qm::test::TempDir desktop;
        StartedWindow s;
        s.start(qm::test::programBinFolder(), desktop.path().string());
        // No to opening the folder, Yes to filling in the sample texts.
        s.boxes.answers = {Answer::No, Answer::Yes};
        QTest::mouseClick(s.window->pushButton(6), Qt::LeftButton);
        // Button 4 starts the run over the listed samples.
        QTest::mouseClick(s.window->pushButton(4), Qt::LeftButton);
        // The two questions, then "Done." as the third box.
        QCOMPARE(s.boxes.shown.back(), okBox("Done.", kTitle));
        QCOMPARE(s.boxes.shown.size(), std::size_t(3));

        const fs::path samples = fs::path(qm::test::programBinFolder()) / "Samples";
        int files = 0;
        // Each sample must have a copy with the same name in the desktop folder.
        for (const auto& entry : fs::directory_iterator(samples)) {
            ++files;
            const std::string name = entry.path().filename().string();
            const std::string out = desktop.file(name);
            QVERIFY2(fs::exists(out), out.c_str());
            auto before = qm::wb::Workbook::open(entry.path().string());
            auto after = qm::wb::Workbook::open(out);
            // Same sheet count, and every part of every sheet as `kStampedSample` gives it.
            QCOMPARE(after->worksheetCount(), before->worksheetCount());
            for (int sheet = 1; sheet <= after->worksheetCount(); ++sheet)
                for (const auto& [part, text] : kStampedSample) QCOMPARE(after->headerFooter(sheet, part), text);
        }
        // All four samples were checked.
        QCOMPARE(files, 4);
    }
};

QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
