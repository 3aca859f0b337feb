// The window as a user meets it on a small screen and from the keyboard: the window fits the
// screen and scrolls, Tab walks the controls down each column and brings each into view, a
// whole job is filled in and run without the mouse; and the things a newcomer meets first:
// files in name order, the output folder on a fresh account, the font names, the sample
// folder that cannot be shown, the dialogs' first folder and the message boxes' titles.
//
// The screen is a small one (900 x 400), set up before the application starts.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "job/job_schema.h"
#include "support/test_directory_access.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_message_boxes.h"
#include "ui/started_window.h"
#include "ui/window_run.h"
#include "workbook/workbook.h"

using qm::app::Answer;
using qm::test::StartedWindow;
using qm::ui::Form1;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

constexpr int kScreenWidth = 900;
constexpr int kScreenHeight = 400;

// The design name of the control that has the focus: a control's inner part (the tab bar, an
// editable box's text line) counts as the control.
QString focusedName() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) return w->objectName();
    return QString();
}

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, static_cast<Qt::Key>(key), modifiers);
}

void type(const QString& text) {
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClicks(focused, text);
}

// Presses Tab until the named control has the focus; false when a whole round misses it.
bool tabTo(const QString& name) {
    for (int i = 0; i < 60 && focusedName() != name; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    return focusedName() == name;
}

// True when the control lies whole inside the scroll area's visible part.
bool inView(const Form1& window, const QWidget* control) {
    const QWidget* viewport = window.scrollArea()->viewport();
    const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
    return viewport->rect().contains(shown);
}

// Runs `inspect` on the next modal widget Qt shows, from inside its event loop.
void onNextModal(const std::function<void(QWidget*)>& inspect) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            inspect(modal);
        }
    });
    timer->start();
}

Strings rowsOf(Form1& w) {
    Strings rows;
    for (int row = 1; row <= w.rowCount(); ++row) rows.push_back(w.rowText(row));
    return rows;
}

void showActive(Form1& w) {
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

// Sets an environment variable for the test's time and puts the old value back.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentValue() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace

class KeyboardScreenTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QApplication::setQuitOnLastWindowClosed(false);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(screen.size(), QSize(kScreenWidth, kScreenHeight));
    }

    // On a screen smaller than the layout the window fits the screen, can be made smaller
    // still, and scrolls over the controls, which keep their places.
    void theWindowFitsASmallScreen() {
        StartedWindow s;
        s.start(qm::test::programBinFolder(), "/home/u/Desktop");
        Form1& w = *s.window;
        showActive(w);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(available.contains(w.frameGeometry()));
        QVERIFY(w.minimumWidth() < kScreenWidth && w.minimumHeight() < kScreenHeight);
        QCOMPARE(w.clientArea()->size(), QSize(1064, 437));
        QCOMPARE(w.pushButton(4)->geometry(), QRect(536, 365, 520, 30));
        QVERIFY(w.scrollArea()->horizontalScrollBar()->maximum() > 0);
        QVERIFY(w.scrollArea()->verticalScrollBar()->maximum() > 0);
        QVERIFY(!inView(w, w.pushButton(4)));
        // Scrolled to the end, the far corner is in view.
        w.scrollArea()->horizontalScrollBar()->setValue(w.scrollArea()->horizontalScrollBar()->maximum());
        w.scrollArea()->verticalScrollBar()->setValue(w.scrollArea()->verticalScrollBar()->maximum());
        QVERIFY(inView(w, w.progressBar()));
        QVERIFY(inView(w, w.pushButton(9)));
    }

    // Tab goes down the left column, then down the right one (the shown page's controls
    // after the page tabs) and round again; each control it reaches is scrolled into view.
    // Shift+Tab goes the same way back. Tab in a slot text moves on and types nothing.
    void tabWalksEachColumnAndBringsEachControlIntoView() {
        StartedWindow s;
        s.start(qm::test::programBinFolder(), "/home/u/Desktop");
        Form1& w = *s.window;
        showActive(w);
        w.listView()->setFocus();
        const QStringList forward = {"ListView1",   "PushButton3", "PushButton1", "PushButton8", "PushButton6",
                                     "PushButton5", "PushButton2", "TabControl1", "Option1",     "Text1",
                                     "Combo1",      "Combo2",      "Option13",    "Text7",       "PushButton7",
                                     "Text8",       "PushButton9", "PushButton4", "ListView1"};
        QStringList met = {focusedName()};
        for (int i = 1; i < forward.size(); ++i) {
            press(Qt::Key_Tab);
            met.append(focusedName());
            QWidget* control = QApplication::focusWidget();
            QVERIFY2(inView(w, control->objectName().isEmpty() ? control->parentWidget() : control),
                     qPrintable(focusedName()));
        }
        QCOMPARE(met, forward);
        QStringList back = {focusedName()};
        for (int i = 1; i < forward.size(); ++i) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            back.prepend(focusedName());
        }
        QCOMPARE(back, forward);

        // Another page: its controls follow the tabs.
        QVERIFY(tabTo(QStringLiteral("TabControl1")));
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        QCOMPARE(w.tabControl()->currentIndex(), 2);
        press(Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("Option5"));
        press(Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("Text3"));

        // Tab and Shift+Tab in a slot text.
        type(QStringLiteral("a"));
        press(Qt::Key_Tab);
        QCOMPARE(focusedName(), QStringLiteral("Combo4"));
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusedName(), QStringLiteral("Text3"));
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(w.textBox(3)->toPlainText(), QStringLiteral("a"));
        QCOMPARE(s.store.read("Text3", "?"), std::string("a"));
    }

    // A whole job from the keyboard: a workbook added, every slot filled in with its mode and
    // font, the listed sheets, the output folder, Start. No tab character reaches a setting.
    void aWholeJobWithoutTheMouse() {
        qm::test::TempDir out;
        qm::test::TempDir source;
        const std::string book = source.file("Invoice.xlsx");
        fs::copy_file(fs::path(qm::test::programBinFolder()) / "Samples" / "Invoice.xlsx", book);
        StartedWindow s;
        s.start(qm::test::programBinFolder(), "/home/u/Desktop", [](qm::ui::Form1Services& services) {
            services.fontFamilies = [] { return QStringList{"DejaVu Sans", "Liberation Serif"}; };
        });
        Form1& w = *s.window;
        s.dialogs.files = {qm::app::OpenFilesAnswer{qm::app::OpenFilesAnswer::Outcome::Chosen, {book}}};
        s.dialogs.folders = {out.path().string()};
        showActive(w);
        w.listView()->setFocus();

        QVERIFY(tabTo(QStringLiteral("PushButton3")));
        press(Qt::Key_Space);
        QCOMPARE(rowsOf(w), Strings{book});

        const QStringList texts = {"Left", "Centre &D", "Right", "File: &F", "", "Page &P"};
        for (int page = 0; page < 6; ++page) {
            QVERIFY(tabTo(QStringLiteral("TabControl1")));
            while (w.tabControl()->currentIndex() < page) press(Qt::Key_Right);
            const int n = page + 1;
            QVERIFY(tabTo(QStringLiteral("Text%1").arg(n)));
            type(texts[page]);
            press(Qt::Key_Tab);  // to the font style box: the next name in its list
            press(Qt::Key_Down);
            press(Qt::Key_Tab);  // to the font size box: a typed size
            press(Qt::Key_A, Qt::ControlModifier);
            type(QStringLiteral("14"));
            if (page % 2 == 1) {
                // Back to the options: the clear option chosen.
                QVERIFY(tabTo(QStringLiteral("Option%1").arg(2 * page + 1)));
                press(Qt::Key_Right);
            }
        }
        QVERIFY(tabTo(QStringLiteral("Option13")));
        press(Qt::Key_Down);
        QVERIFY(w.optionValue(14));
        QVERIFY(tabTo(QStringLiteral("Text7")));
        press(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("1"));
        QVERIFY(tabTo(QStringLiteral("PushButton9")));
        press(Qt::Key_Space);
        QCOMPARE(w.lineBox(8)->text().toStdString(), out.path().string() + "/");
        QVERIFY(tabTo(QStringLiteral("PushButton4")));
        press(Qt::Key_Space);
        QCOMPARE(s.boxes.shown.back().text, std::string("Done."));

        for (int n = 1; n <= 6; ++n) {
            QCOMPARE(s.store.read("Text" + std::to_string(n), "?"), texts[n - 1].toStdString());
            QCOMPARE(w.optionValue(2 * n), n % 2 == 0);
        }
        for (const char* key : {"Left Header Font Style", "Right Footer Font Style"})
            QCOMPARE(s.store.read(key, "?"), std::string("Times New Roman"));
        QCOMPARE(s.store.read("Center Footer Font Size", "?"), std::string("14"));
        // Every value a keystroke can reach.
        for (const qm::job::SlotInfo& slot : qm::job::kSlotTable)
            for (const std::string key : {slot.textControl, slot.fontNameKey, slot.fontSizeKey})
                QVERIFY2(s.store.read(key, "").find('\t') == std::string::npos, key.c_str());
        for (const char* key : {"Text7", "Text8"}) QVERIFY2(s.store.read(key, "").find('\t') == std::string::npos, key);

        auto stamped = qm::wb::Workbook::open(out.file("Invoice.xlsx"));
        QCOMPARE(stamped->headerFooter(1, qm::wb::HfPart::LeftHeader).find("&\"Times New Roman\"&14"), std::size_t(0));
        QVERIFY(stamped->headerFooter(1, qm::wb::HfPart::RightFooter).ends_with("Page &P"));
    }

    // Add All takes a folder's files by name, letter case aside and numbers by value.
    void addAllListsFilesByName() {
        qm::test::TempDir data;
        const std::string f = data.path().string();
        // Made in an order the folder may well list them in; the window must not care.
        for (const char* name : {"file_9.xlsx", "File_10.xlsx", "b.xlsx", "A.xlsx", "file_1.xlsx", "Sub/c.xlsx"})
            qm::test::makeFile(f + "/" + name);
        StartedWindow s;
        s.start(qm::test::programBinFolder(), "/home/u/Desktop");
        s.dialogs.prompts = {"xlsx"};
        s.dialogs.folders = {f};
        QTest::mouseClick(s.window->pushButton(1), Qt::LeftButton);
        QCOMPARE(rowsOf(*s.window), (Strings{f + "/A.xlsx", f + "/b.xlsx", f + "/file_1.xlsx", f + "/file_9.xlsx",
                                             f + "/File_10.xlsx", f + "/Sub/c.xlsx"}));
    }

    // Without a stored output folder: the desktop folder where the desktop's settings name
    // one that exists, the home folder on a fresh account.
    void outputFolderOnAFreshAccount() {
        qm::test::TempDir home;
        const EnvironmentValue homeValue("HOME", home.path().string().c_str());
        const EnvironmentValue configValue("XDG_CONFIG_HOME", nullptr);
        const auto startFresh = [] {
            auto s = std::make_unique<StartedWindow>();
            s->start(qm::test::programBinFolder(), "",
                     [](qm::ui::Form1Services& services) { services.desktopFolder = nullptr; });
            return s;
        };
        QCOMPARE(startFresh()->window->lineBox(8)->text().toStdString(), home.path().string() + "/");
        fs::create_directories(home.path() / "Desktop");
        QCOMPARE(startFresh()->window->lineBox(8)->text().toStdString(), home.path().string() + "/Desktop/");
    }

    // The names fontconfig lists once per foundry, and its generic aliases, are no fonts a
    // workbook can name: each family once by its plain name, then the two fixed names.
    void fontNamesAreFamilies() {
        StartedWindow s;
        s.start(qm::test::programBinFolder(), "/home/u/Desktop", [](qm::ui::Form1Services& services) {
            services.fontFamilies = [] {
                return QStringList{"Nimbus Sans [urw]",
                                   "Sans Serif",
                                   "Nimbus Sans [UKWN]",
                                   "C059 [UKWN]",
                                   "Monospace",
                                   "DejaVu Sans",
                                   "Serif",
                                   "Mono",
                                   "Sans",
                                   "Nimbus Sans"};
            };
        });
        QCOMPARE(s.boxes.shown, std::vector<qm::test::ShownBox>{});
        QStringList items;
        for (int i = 0; i < s.window->combo(1)->count(); ++i) items.append(s.window->combo(1)->itemText(i));
        QCOMPARE(items, (QStringList{"Nimbus Sans", "C059", "DejaVu Sans", "Arial", "Times New Roman"}));
    }

    // Yes to opening the samples folder where nothing can show it: no error report.
    void aSamplesFolderThatCannotBeShown() {
        StartedWindow s;
        int tried = 0;
        s.start(qm::test::programBinFolder(), "/home/u/Desktop", [&tried](qm::ui::Form1Services& services) {
            services.openUrl = [&tried](const QUrl&) {
                ++tried;
                throw std::runtime_error("No file manager.");
            };
        });
        s.boxes.answers = {Answer::Yes, Answer::No};
        QTest::mouseClick(s.window->pushButton(6), Qt::LeftButton);
        QCOMPARE(tried, 1);
        QCOMPARE(s.boxes.shown.size(), std::size_t(2));
        QCOMPARE(s.window->rowCount(), 4);
    }

    // A box with a short text still shows its whole title.
    void messageBoxesAreAsWideAsTheirTitle() {
        Form1 window;
        qm::ui::QtMessageBoxes boxes(&window);
        for (const char* title : {"Quillmarch", "Quillmarch Headers and Footers"}) {
            int width = 0;
            int wanted = 0;
            onNextModal([&](QWidget* modal) {
                QFont bold = modal->font();
                bold.setBold(true);
                wanted = QFontMetrics(bold).horizontalAdvance(QString::fromLatin1(title)) +
                         qm::ui::QtMessageBoxes::kTitleBarRoom;
                width = modal->width();
                static_cast<QMessageBox*>(modal)->accept();
            });
            boxes.show("Hi", title, qm::app::Buttons::Ok, qm::app::Icon::None);
            QVERIFY2(width >= wanted, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(wanted)));
        }
    }

    // The first file and folder dialogs open in the home folder, not where the program was
    // started from; so does a folder dialog whose stored start has gone.
    void dialogsStartInTheHomeFolder() {
        qm::test::TempDir home;
        qm::test::TempDir elsewhere;
        const EnvironmentValue homeValue("HOME", home.path().string().c_str());
        const QString started = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(elsewhere.path().string()));
        Form1 window;
        qm::ui::QtDialogs dialogs(&window);
        const auto openedIn = [](const std::function<void()>& open) {
            QString folder;
            onNextModal([&](QWidget* modal) {
                if (auto* dialog = qobject_cast<QFileDialog*>(modal)) folder = dialog->directory().absolutePath();
                modal->close();
            });
            open();
            return folder.toStdString();
        };
        const std::string homePath = fs::canonical(home.path()).string();
        QCOMPARE(openedIn([&] { dialogs.openFiles("Open", "Excel (*.xlsx)"); }), homePath);
        QCOMPARE(openedIn([&] { dialogs.browseFolder("Please select folder:", ""); }), homePath);
        QCOMPARE(openedIn([&] { dialogs.browseFolder("Please select folder:", elsewhere.file("gone")); }), homePath);
        QCOMPARE(openedIn([&] { dialogs.browseFolder("Please select folder:", elsewhere.path().string()); }),
                 fs::canonical(elsewhere.path()).string());
        QDir::setCurrent(started);
    }
};

int main(int argc, char* argv[]) {
    // A small screen for the offscreen platform.
    QTemporaryFile config(QDir::tempPath() + QStringLiteral("/screen-XXXXXX.json"));
    if (!config.open()) return 2;
    config.write(QStringLiteral(R"({"screens": [{"name": "Small", "x": 0, "y": 0, "width": %1, "height": %2,
                                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                     .arg(kScreenWidth)
                     .arg(kScreenHeight)
                     .toUtf8());
    config.flush();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.fileName()).toUtf8());
    QApplication app(argc, argv);
    KeyboardScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "keyboard_screen_test.moc"
