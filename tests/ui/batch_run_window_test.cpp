// The batch run in the real main window: rows, texts, fonts and options set on the controls,
// "Start Changing Headers and Footers" pressed, the results read back with the engine, and
// what the window showed on the way (messages, reports, progress, pointer).
//
// Run with `--close-during-save FOLDER` the program instead starts a run over FOLDER/big.xlsx
// and closes the window while the workbook is being saved; a test starts it that way to see
// the process end at once.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/program_paths.h"
#include "batch/automation.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "support/recording_message_boxes.h"
#include "support/scripted_dialogs.h"
#include "ui/form1.h"
#include "ui/qt_message_boxes.h"
#include "ui/qt_offloader.h"
#include "ui/window_run.h"

using qm::app::Answer;
using qm::app::Buttons;
using qm::app::Icon;
using qm::batch::HfPart;
using qm::test::okBox;
using qm::test::RecordingMessageBoxes;
using qm::test::ShownBox;
using qm::ui::Form1;
using qm::ui::Pointer;
namespace fs = std::filesystem;

namespace {

const std::string kRun = "in Tessaline2021/08/31.Form1.PushButton4_Click ";
const std::string kTitle = "Quillmarch";

// What the window showed while the engine worked on a file.
struct Snapshot {
    int value;
    QString caption;
    Pointer pointer;
    bool processing;
    bool operator==(const Snapshot&) const = default;
};

char* toString(const Snapshot& s) {
    return QTest::toString(QStringLiteral("{%1, \"%2\", %3, %4}")
                               .arg(s.value)
                               .arg(s.caption)
                               .arg(static_cast<int>(s.pointer))
                               .arg(s.processing));
}

Snapshot snapshot(Form1& window) {
    return {window.progressBar()->progress(), window.progressBar()->caption(), window.pointer(),
            window.run().isProcessing()};
}

// Runs the engine's work in place, after noting what the window shows and running a hook.
class SnapshotOffloader : public qm::batch::Offloader {
public:
    Form1* window = nullptr;
    std::vector<Snapshot> seen;
    std::function<void(int call)> before;
    std::function<void(int call)> after;

    void run(const std::function<void()>& work) override {
        seen.push_back(snapshot(*window));
        if (before) before(static_cast<int>(seen.size()));
        work();
        if (after) after(static_cast<int>(seen.size()));
    }
};

std::string headerOf(const std::string& path, int sheet, HfPart part) {
    return qm::wb::Workbook::open(path)->headerFooter(sheet, part);
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void hover(QWidget* over) {
    const QPointF at = over->rect().center();
    QEnterEvent enter(at, at, over->mapToGlobal(at));
    QApplication::sendEvent(over, &enter);
    QMouseEvent move(QEvent::MouseMove, at, over->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(over, &move);
}

// The font boxes as the start-up fills them: names and sizes, Arial 12 chosen.
void fillFontBoxes(Form1& window) {
    for (const qm::job::SlotInfo& info : qm::job::kSlotTable) {
        auto* name = window.findChild<QComboBox*>(QLatin1String(info.fontNameControl));
        auto* size = window.findChild<QComboBox*>(QLatin1String(info.fontSizeControl));
        name->addItems({QStringLiteral("Arial"), QStringLiteral("Courier New"), QStringLiteral("Times New Roman")});
        name->setCurrentText(QStringLiteral("Arial"));
        size->addItems({QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("12"), QStringLiteral("14")});
        size->setCurrentText(QStringLiteral("12"));
    }
}

// The window's own worker, with a pause before the save: a close during the save then cannot
// come too late, however fast the save is. `saving` tells that the save has been handed over.
class PausingOffloader : public qm::batch::Offloader {
public:
    std::atomic<bool> saving{false};
    void run(const std::function<void()>& work) override {
        if (++calls_ < 2) return inner_.run(work);  // the open
        inner_.run([&] {
            saving = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            work();
        });
    }

private:
    qm::ui::QtOffloader inner_;
    int calls_ = 0;
};

// The child's side of the close test: a run over FOLDER/big.xlsx into FOLDER/out, the window
// closed once the save is under way. Exit 0 comes from the window's own end
// of the program; 3 means the run got to a message box, 4 that it ended without the close.
int closeDuringSave(const std::string& folder) {
    QApplication::setQuitOnLastWindowClosed(false);
    qm::app::SetApplicationTitle();
    Form1 window;
    RecordingMessageBoxes boxes;
    boxes.onShow = [](const ShownBox& box) {
        std::printf("box: %s\n", box.text.c_str());
        std::fflush(stdout);
        std::_Exit(3);
    };
    window.setMessageBoxes(&boxes);
    fillFontBoxes(window);
    window.listView()->appendRow(QString::fromStdString(folder + "/big.xlsx"));
    window.lineBox(8)->setText(QString::fromStdString(folder + "/out"));
    PausingOffloader offloader;
    window.run().setOffloader(&offloader);
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!offloader.saving) return;
        poll.stop();
        std::printf("closing\n");
        std::fflush(stdout);
        window.close();
    });
    poll.start(1);
    window.pushButton(4)->click();
    return 4;
}

}  // namespace

class BatchRunWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<qm::test::TempDir> dir_;
    std::unique_ptr<Form1> window_;
    RecordingMessageBoxes boxes_;
    std::unique_ptr<qm::test::ScriptedDialogs> dialogs_;
    SnapshotOffloader offloader_;
    int ended_ = 0;

    std::string file(const std::string& name) const { return dir_->file(name); }
    void addRow(const std::string& path) { window_->listView()->appendRow(QString::fromStdString(path)); }
    void press() { QTest::mouseClick(window_->pushButton(4), Qt::LeftButton); }

    std::vector<int> reportLines() const {
        std::vector<int> lines;
        for (const ShownBox& box : boxes_.shown)
            if (auto line = RecordingMessageBoxes::reportLine(box, kRun)) lines.push_back(*line);
        return lines;
    }

private slots:
    void initTestCase() {
        qm::app::SetApplicationTitle();
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void init() {
        dir_ = std::make_unique<qm::test::TempDir>();
        // The question for a protected workbook's password is answered from a script: Skip.
        dialogs_ = std::make_unique<qm::test::ScriptedDialogs>();
        window_ = std::make_unique<Form1>(qm::ui::Form1Services{.dialogs = dialogs_.get()});
        boxes_ = RecordingMessageBoxes();
        offloader_ = SnapshotOffloader();
        offloader_.window = window_.get();
        ended_ = 0;
        window_->setMessageBoxes(&boxes_);
        window_->run().setOffloader(&offloader_);
        window_->run().setEndProgram([this] { ++ended_; });
        fillFontBoxes(*window_);
        fs::create_directory(file("out"));
    }

    void cleanup() {
        window_.reset();
        dir_.reset();
    }

    void stampsEveryListedWorkbook() {
        for (const std::string name : {"a.xlsx", "b.xlsx"}) {
            qm::test::makeWorkbook(file(name),
                                   {{.name = "One", .header = "&LOld&RKeep"}, {.name = "Two", .footer = "&CFoot"}});
            addRow(file(name));
        }
        window_->textBox(1)->setPlainText(QStringLiteral("Page &P of &N"));
        window_->combo(1)->setCurrentText(QStringLiteral("Courier New"));
        window_->combo(2)->setCurrentText(QStringLiteral("14"));
        window_->setOptionValue(2, true);  // left header: clear and use
        window_->textBox(5)->setPlainText(QStringLiteral("&F"));
        window_->setOptionValue(14, true);
        window_->lineBox(7)->setText(QStringLiteral("2"));
        window_->lineBox(8)->setText(QString::fromStdString(file("out") + "/"));
        Snapshot atDone{};
        boxes_.onShow = [&](const ShownBox&) { atDone = snapshot(*window_); };
        press();

        QCOMPARE(boxes_.shown, std::vector<ShownBox>{okBox("Done.", kTitle)});
        QCOMPARE(atDone, (Snapshot{0, QStringLiteral("Progress Bar"), Pointer::Default, true}));
        QCOMPARE(offloader_.seen, (std::vector<Snapshot>{
                                      {50, QStringLiteral("Processing: a.xlsx"), Pointer::Busy, true},
                                      {50, QStringLiteral("Processing: a.xlsx"), Pointer::Busy, true},
                                      {100, QStringLiteral("Processing: b.xlsx"), Pointer::Busy, true},
                                      {100, QStringLiteral("Processing: b.xlsx"), Pointer::Busy, true},
                                  }));
        QCOMPARE(snapshot(*window_), (Snapshot{0, QStringLiteral("Progress Bar"), Pointer::Default, false}));

        QCOMPARE(filesIn(file("out")), (std::vector<std::string>{"a.xlsx", "b.xlsx"}));
        for (const std::string name : {"a.xlsx", "b.xlsx"}) {
            const std::string out = file("out/" + name);
            QCOMPARE(headerOf(out, 2, HfPart::LeftHeader), std::string("&\"Courier New\"&14Page &P of &N"));
            QCOMPARE(headerOf(out, 2, HfPart::CenterFooter), std::string("Foot&\"Arial\"&12&F"));
            QCOMPARE(headerOf(out, 2, HfPart::RightFooter), std::string("&\"Arial\"&12"));
            // Only the listed worksheet is stamped.
            QCOMPARE(headerOf(out, 1, HfPart::LeftHeader), std::string("Old"));
            QCOMPARE(headerOf(out, 1, HfPart::RightHeader), std::string("Keep"));
        }
        QCOMPARE(window_->listView()->rowCount(), 2);
    }

    // The window's own worker: the engine opens and saves away from the window's thread, and
    // the window goes on handling events meanwhile.
    void theEngineWorksOnAWorkerWhileTheWindowAnswers() {
        qm::test::makeThreeSheets(file("a.xlsx"));
        addRow(file("a.xlsx"));
        window_->lineBox(8)->setText(QString::fromStdString(file("out")));
        window_->run().setOffloader(nullptr);
        const auto windowThread = std::this_thread::get_id();
        std::atomic<int> ticks{0};
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(5);
        int ticksWhileOpening = -1;
        bool onWorker = false;
        window_->run().setApplicationFactory([&] {
            onWorker = std::this_thread::get_id() != windowThread;
            const int before = ticks;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ticksWhileOpening = ticks - before;
            return std::make_unique<qm::batch::xl::Application>();
        });
        press();
        QVERIFY(onWorker);
        QVERIFY2(ticksWhileOpening >= 5, qPrintable(QString::number(ticksWhileOpening)));
        QCOMPARE(boxes_.shown, std::vector<ShownBox>{okBox("Done.", kTitle)});
        QCOMPARE(headerOf(file("out/a.xlsx"), 3, HfPart::LeftFooter), std::string("&\"Arial\"&12"));
    }

    void duringTheRunTheWindowIsBusy() {
        qm::test::makeThreeSheets(file("a.xlsx"));
        addRow(file("a.xlsx"));
        addRow(file("a.xlsx"));
        window_->lineBox(8)->setText(QString::fromStdString(file("out")));
        int checks = 0;
        auto whileBusy = [&] {
            ++checks;
            // A second press, a hover over a button, and clearing the list do nothing.
            press();
            hover(window_->pushButton(3));
            QCOMPARE(window_->pointer(), Pointer::Busy);
            const int rows = window_->listView()->rowCount();
            window_->PushButton8_Click();
            QCOMPARE(window_->listView()->rowCount(), rows);
        };
        offloader_.before = [&](int) { whileBusy(); };
        // Rows added during the run are not worked on by it.
        offloader_.after = [&](int call) {
            if (call == 1) addRow(file("a.xlsx"));
        };
        boxes_.onShow = [&](const ShownBox&) {
            const std::size_t boxes = boxes_.shown.size();
            press();
            QCOMPARE(boxes_.shown.size(), boxes);
        };
        press();
        QCOMPARE(checks, 4);
        QCOMPARE(offloader_.seen.size(), std::size_t(4));
        QCOMPARE(offloader_.seen[2].value, 67);  // file 2 of the three rows the list then held
        QCOMPARE(boxes_.shown, std::vector<ShownBox>{okBox("Done.", kTitle)});

        // Once the run is over the pointer follows the mouse again, and a press starts a run.
        hover(window_->pushButton(3));
        QCOMPARE(window_->pointer(), Pointer::Hand);
        offloader_.before = nullptr;
        offloader_.after = nullptr;
        boxes_.onShow = nullptr;
        press();
        QCOMPARE(offloader_.seen.size(), std::size_t(10));
        QCOMPARE(boxes_.shown.size(), std::size_t(2));
    }

    void failingFilesAreReportedAndTheRunGoesOn() {
        const std::string encrypted = (qm::test::corpusDir() / "calamine" / "pass_protected.xlsx").string();
        QVERIFY(fs::exists(encrypted));
        qm::test::makeThreeSheets(file("blocked.xlsx"));
        qm::test::makeWorkbook(file("good.xlsx"), {{.name = "One", .header = "&COld"}});
        // A folder stands where "blocked.xlsx" is to be saved.
        fs::create_directory(file("out/blocked.xlsx"));
        for (const std::string& row : {file("missing.xlsx"), encrypted, file("blocked.xlsx"), file("good.xlsx")})
            addRow(row);
        window_->lineBox(8)->setText(QString::fromStdString(file("out")));
        window_->textBox(2)->setPlainText(QStringLiteral("New"));
        press();

        // The protected workbook's password was asked for, and skipped.
        QCOMPARE(dialogs_->opened.size(), std::size_t{1});
        QCOMPARE(dialogs_->opened[0].kind, qm::test::OpenedDialog::Kind::Password);
        QCOMPARE(dialogs_->opened[0].text, encrypted);
        // Each unopened workbook is one box, its open's; the blocked save is the third.
        QCOMPARE(reportLines(), (std::vector<int>{124, 124, 174}));
        int composerReports = 0;
        for (const ShownBox& box : boxes_.shown)
            if (box.title == "Application Error" && box.text.find("Tessaline2021/08/31.Links.") != std::string::npos)
                ++composerReports;
        QCOMPARE(composerReports, 0);
        QCOMPARE(boxes_.shown.size(), std::size_t{4});  // three reports, then "Done."
        const ShownBox& first = boxes_.shown.front();
        QCOMPARE(first.icon, Icon::Exclamation);
        QCOMPARE(first.buttons, Buttons::Ok);
        QVERIFY2(first.text.find("missing.xlsx") < first.text.find("\r\n" + kRun + "at line 124\r\r"),
                 first.text.c_str());
        QCOMPARE(boxes_.shown.back(), okBox("Done.", kTitle));

        QCOMPARE(headerOf(file("out/good.xlsx"), 1, HfPart::CenterHeader), std::string("Old&\"Arial\"&12New"));
        QCOMPARE(filesIn(file("out")), (std::vector<std::string>{"blocked.xlsx", "good.xlsx"}));
        QVERIFY(fs::is_directory(file("out/blocked.xlsx")));
    }

    // A save the output folder refuses: reported at its line, and an earlier output of the same
    // name stays as it was. Run as the superuser, whom read-only folders do not stop, the
    // refusal comes from a limit on the size of written files instead.
    void aRefusedSaveKeepsTheEarlierOutput() {
        qm::test::makeThreeSheets(file("book.xlsx"));
        qm::test::makeWorkbook(file("out/book.xlsx"), {{.name = "Earlier"}});
        const std::string earlier = qm::test::readFile(file("out/book.xlsx"));
        addRow(file("book.xlsx"));
        window_->lineBox(8)->setText(QString::fromStdString(file("out")));
        const bool superuser = geteuid() == 0;
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (superuser) {
            offloader_.before = [&](int call) {
                rlimit small = saved;
                small.rlim_cur = 512;
                if (call == 2) setrlimit(RLIMIT_FSIZE, &small);
            };
            offloader_.after = [&](int) { setrlimit(RLIMIT_FSIZE, &saved); };
        } else {
            fs::permissions(file("out"), fs::perms::owner_read | fs::perms::owner_exec);
        }
        press();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        fs::permissions(file("out"), fs::perms::owner_all);

        QCOMPARE(reportLines(), std::vector<int>{174});
        QVERIFY2(boxes_.shown[0].text.starts_with("Could not save \"" + file("out/book.xlsx") + "\""),
                 boxes_.shown[0].text.c_str());
        QCOMPARE(qm::test::readFile(file("out/book.xlsx")), earlier);
        QCOMPARE(filesIn(file("out")), std::vector<std::string>{"book.xlsx"});
        QCOMPARE(boxes_.shown.back(), okBox("Done.", kTitle));
    }

    void anOutputFolderThatIsTheSourceFolderReplacesTheSource() {
        qm::test::makeWorkbook(file("book.xlsx"), {{.name = "One", .footer = "&LFirst"}});
        addRow(file("book.xlsx"));
        window_->lineBox(8)->setText(QString::fromStdString(dir_->path().string()));
        window_->textBox(4)->setPlainText(QStringLiteral("Second"));
        press();
        QCOMPARE(reportLines(), std::vector<int>{});
        QCOMPARE(headerOf(file("book.xlsx"), 1, HfPart::LeftFooter), std::string("First&\"Arial\"&12Second"));
        QCOMPARE(filesIn(dir_->path().string()), (std::vector<std::string>{"book.xlsx", "out"}));
    }

    void endsEarlyWithAMessage_data() {
        QTest::addColumn<bool>("rows");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("no rows, no folder") << false << QStringLiteral("missing") << QStringLiteral("No files added.");
        QTest::newRow("no rows") << false << QStringLiteral("out") << QStringLiteral("No files added.");
        QTest::newRow("missing folder") << true << QStringLiteral("missing")
                                        << QStringLiteral("Folder does not exist. Please select another folder.");
        QTest::newRow("folder names a file") << true << QStringLiteral("a.xlsx")
                                             << QStringLiteral("Folder does not exist. Please select another folder.");
        QTest::newRow("empty folder") << true << QString()
                                      << QStringLiteral("Folder does not exist. Please select another folder.");
    }
    void endsEarlyWithAMessage() {
        QFETCH(bool, rows);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        qm::test::makeThreeSheets(file("a.xlsx"));
        if (rows) addRow(file("a.xlsx"));
        window_->lineBox(8)->setText(folder.isEmpty() ? QString() : QString::fromStdString(file(folder.toStdString())));
        qm::test::writeFile(file(".~lock.a.xlsx#"), "");  // never asked: the run ends before the question
        press();
        QCOMPARE(boxes_.shown, std::vector<ShownBox>{okBox(message.toStdString(), kTitle)});
        QVERIFY(offloader_.seen.empty());
        QVERIFY(!window_->run().isProcessing());
    }

    // A listed workbook is open in an editor (its lock file is beside it) and the user keeps it
    // open there: the list, the progress bar, the pointer and the job stay as they were, and
    // nothing is written.
    void answerNoLeavesEverythingAsItWas() {
        qm::test::makeThreeSheets(file("a.xlsx"));
        addRow(file("a.xlsx"));
        addRow(file("b.xlsx"));
        qm::test::writeFile(file("~$b.xlsx"), std::string(165, '\0'));
        window_->lineBox(8)->setText(QString::fromStdString(file("out")));
        window_->textBox(3)->setPlainText(QStringLiteral("Right"));
        boxes_.answers = {Answer::No};
        hover(window_->pushButton(4));
        QCOMPARE(window_->pointer(), Pointer::Hand);
        press();
        QCOMPARE(boxes_.shown,
                 (std::vector<ShownBox>{{"Excel may be open. It is recommended that you close Excel first.\r\n\r\n"
                                         "This workbook is open in another program:\r\n" +
                                             file("b.xlsx") + "\r\n\r\nWould you like to proceed anyway?",
                                         kTitle, Buttons::YesNo, Icon::None}}));
        QVERIFY(offloader_.seen.empty());
        QCOMPARE(window_->pointer(), Pointer::Hand);
        QCOMPARE(window_->progressBar()->progress(), 0);
        QCOMPARE(window_->progressBar()->caption(), QStringLiteral("Progress Bar"));
        QCOMPARE(window_->listView()->rowCount(), 2);
        QCOMPARE(window_->rowText(2), file("b.xlsx"));
        QCOMPARE(window_->textBox(3)->toPlainText(), QStringLiteral("Right"));
        QVERIFY(filesIn(file("out")).empty());
        QVERIFY(!window_->run().isProcessing());

        boxes_.answers = {Answer::Yes};
        press();
        QCOMPARE(boxes_.shown.back(), okBox("Done.", kTitle));
        QCOMPARE(filesIn(file("out")), std::vector<std::string>{"a.xlsx"});
    }

    // Closing the window while a workbook is saved: the save is cancelled, its temporary file
    // goes, the earlier output stays, the program is ended and the run takes no further step.
    void closingDuringASaveCancelsItAndEndsTheProgram() {
        qm::test::makeWorkbook(file("big.xlsx"), {{.name = "One", .rows = 200000}});
        qm::test::makeThreeSheets(file("next.xlsx"));
        qm::test::makeWorkbook(file("out/big.xlsx"), {{.name = "Earlier"}});
        const std::string earlier = qm::test::readFile(file("out/big.xlsx"));
        addRow(file("big.xlsx"));
        addRow(file("next.xlsx"));
        window_->lineBox(8)->setText(QString::fromStdString(file("out")));
        PausingOffloader offloader;
        window_->run().setOffloader(&offloader);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        bool closed = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!offloader.saving) return;
            poll.stop();
            closed = true;
            window_->close();
        });
        poll.start(1);
        press();
        poll.stop();

        QVERIFY2(closed, "the save was over before the window could be closed");
        QCOMPARE(ended_, 1);
        QVERIFY(boxes_.shown.empty());
        QCOMPARE(window_->progressBar()->caption(), QStringLiteral("Processing: big.xlsx"));
        QCOMPARE(filesIn(file("out")), std::vector<std::string>{"big.xlsx"});
        QCOMPARE(qm::test::readFile(file("out/big.xlsx")), earlier);
    }

    // The same with the window's own end of the program, in a process of its own.
    void closingDuringARunEndsTheProcessAtOnce() {
        qm::test::makeWorkbook(file("big.xlsx"), {{.name = "One", .rows = 200000}});
        qm::test::makeWorkbook(file("out/big.xlsx"), {{.name = "Earlier"}});
        const std::string earlier = qm::test::readFile(file("out/big.xlsx"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--close-during-save"), QString::fromStdString(dir_->path().string())});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray said = child.readAllStandardOutput();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(said, QByteArray("closing\n"));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(filesIn(file("out")), std::vector<std::string>{"big.xlsx"});
        QCOMPARE(qm::test::readFile(file("out/big.xlsx")), earlier);
    }

    // The window's own message boxes: modal Qt boxes with the text's line breaks, the title,
    // the icon and the buttons asked for.
    void qtMessageBoxes_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("answer");
        QTest::newRow("ok") << int(Buttons::Ok) << int(Icon::None) << QStringLiteral("OK") << int(Answer::Ok);
        QTest::newRow("report") << int(Buttons::Ok) << int(Icon::Exclamation) << QStringLiteral("OK")
                                << int(Answer::Ok);
        QTest::newRow("yes") << int(Buttons::YesNo) << int(Icon::None) << QStringLiteral("Yes") << int(Answer::Yes);
        QTest::newRow("no") << int(Buttons::YesNo) << int(Icon::None) << QStringLiteral("No") << int(Answer::No);
        QTest::newRow("escape") << int(Buttons::YesNo) << int(Icon::None) << QStringLiteral("Escape")
                                << int(Answer::No);
    }
    void qtMessageBoxes() {
        QFETCH(int, buttons);
        QFETCH(int, icon);
        QFETCH(QString, press);
        QFETCH(int, answer);
        window_->show();
        qm::ui::QtMessageBoxes boxes(window_.get());
        QString text, title;
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        QStringList captions;
        bool modal = false;
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            modal = box->isModal() && box->parentWidget() == window_.get();
            text = box->text();
            title = box->windowTitle();
            shownIcon = box->icon();
            for (QAbstractButton* b : box->buttons()) captions << b->text().remove(QLatin1Char('&'));
            captions.sort();
            if (press == QLatin1String("Escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove(QLatin1Char('&')) == press) b->click();
        });
        const Answer got = boxes.show("Line one\r\n\r\nLine two\rLine three \"&P\"", "Quillmarch",
                                      static_cast<Buttons>(buttons), static_cast<Icon>(icon));
        QCOMPARE(int(got), answer);
        QVERIFY(modal);
        QCOMPARE(text, QStringLiteral("Line one\n\nLine two\nLine three \"&P\""));
        QCOMPARE(title, QStringLiteral("Quillmarch"));
        QCOMPARE(shownIcon, static_cast<Icon>(icon) == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
        const QStringList expected = static_cast<Buttons>(buttons) == Buttons::Ok
                                         ? QStringList{QStringLiteral("OK")}
                                         : QStringList{QStringLiteral("No"), QStringLiteral("Yes")};
        QCOMPARE(captions, expected);
    }
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--close-during-save") return closeDuringSave(argv[2]);
    BatchRunWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "batch_run_window_test.moc"
