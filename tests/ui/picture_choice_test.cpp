// Options > Picture for This Section... and Remove Picture on the started window: the choice is
// checked, kept under the slot's keys, shown on its page without moving a control, put back by
// a new window over the same store, read by the window's job, and stamped by the window's run as
// the headless command stamps it from the same settings file.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/program_paths.h"
#include "settings/settings_stores.h"
#include "support/shell_quote.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiny_png.h"
#include "fixtures/zip_reader.h"
#include "started_window.h"
#include "ui/preview_dialog.h"
#include "ui/window_run.h"

using qm::job::Slot;
using qm::job::SlotPicture;
using qm::test::StartedWindow;
namespace fs = std::filesystem;

namespace {

constexpr char kAbsent[] = "(absent)";

std::string quoted(const std::string& s) { return qm::test::shellQuoted(s); }

// The window's controls the picture's name must keep clear of: every other visible control of
// the frame, where they stood before the name was shown.
std::map<QString, QRect> frameControls(QGroupBox* frame, const QLabel* except) {
    std::map<QString, QRect> found;
    for (QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control != except && control->isVisible()) found[control->objectName()] = control->geometry();
    return found;
}

}  // namespace

class PictureChoiceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<qm::test::TempDir> dir_;

    std::string file(const std::string& name) const { return dir_->file(name); }

    // A window started over `store`, as a user's next start would be.
    std::unique_ptr<StartedWindow> startOver(qm::app::SettingsStore& store) {
        auto started = std::make_unique<StartedWindow>();
        started->start(qm::test::programBinFolder(), file("desktop"),
                       [&store](qm::ui::Form1Services& services) { services.store = &store; });
        return started;
    }

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
    void init() { dir_ = std::make_unique<qm::test::TempDir>(); }
    void cleanup() { dir_.reset(); }

    void choosingCheckingRemovingAndRestoring() {
        const std::string logo = file("logo.png");
        qm::test::writeFile(logo, qm::test::tinyPng(20, 10));
        qm::app::MemorySettingsStore store;
        auto started = startOver(store);
        qm::ui::Form1& window = *started->window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The two items stand in the Options menu, after Every Page; Remove is off with no picture.
        QMenu* options = window.menuBar()->actions()[1]->menu();
        QVERIFY(options->actions().indexOf(window.pictureItem()) > options->actions().indexOf(window.everyPageItem()));
        QVERIFY(options->actions().contains(window.removePictureItem()));
        QVERIFY(!window.removePictureItem()->isEnabled());
        // Picture for This Section... is checked while the page shown has a picture.
        QVERIFY(window.pictureItem()->isCheckable());
        QVERIFY(!window.pictureItem()->isChecked());
        for (const Slot slot : qm::job::kSlots) QVERIFY(!window.pictureLabel(slot)->isVisible());

        // A picture for the Right Header page: kept under its key, named on its page only.
        window.tabControl()->setCurrentIndex(2);
        QGroupBox* frame = window.frame(4);
        QLabel* name = window.pictureLabel(Slot::RightHeader);
        QCOMPARE(name->parentWidget(), frame);
        const std::map<QString, QRect> before = frameControls(frame, name);
        started->dialogs.oneFile.push_back(logo);
        window.pictureItem()->trigger();
        QCOMPARE(started->dialogs.opened.size(), std::size_t(1));
        QCOMPARE(started->dialogs.opened[0].kind, qm::test::OpenedDialog::Kind::OpenFile);
        QVERIFY(QString::fromStdString(started->dialogs.opened[0].title).contains(QStringLiteral("*.png")));
        QVERIFY(QString::fromStdString(started->dialogs.opened[0].title).contains(QStringLiteral("*.jpg")));
        QCOMPARE(store.read("Right Header Picture", kAbsent), logo);
        for (const Slot slot :
             {Slot::LeftHeader, Slot::CenterHeader, Slot::LeftFooter, Slot::CenterFooter, Slot::RightFooter})
            QCOMPARE(store.read(qm::job::pictureKeys(slot).pathKey, kAbsent), std::string(kAbsent));
        QVERIFY(started->boxes.shown.empty());
        QApplication::processEvents();
        QVERIFY(name->isVisible());
        QCOMPARE(name->text(), QStringLiteral("Picture: logo.png"));
        QCOMPARE(name->toolTip(), QString::fromStdString(logo));
        // Shown where no control is, whole, and nothing moved for it.
        QVERIFY(frame->rect().contains(name->geometry()));
        QVERIFY(name->minimumSizeHint().width() <= name->width());
        QCOMPARE(frameControls(frame, name), before);
        for (const auto& [control, at] : before) QVERIFY2(!at.intersects(name->geometry()), qPrintable(control));
        QVERIFY(window.removePictureItem()->isEnabled());
        QVERIFY(window.pictureItem()->isChecked());
        // Choosing again and cancelling leaves the picture, and the item checked.
        window.pictureItem()->trigger();
        QCOMPARE(store.read("Right Header Picture", kAbsent), logo);
        QVERIFY(window.pictureItem()->isChecked());

        // The window's job answers with it, at the stored scale (100 when none is stored).
        auto& job = static_cast<qm::job::JobSource&>(window);
        QCOMPARE(job.picture(Slot::RightHeader), std::optional<SlotPicture>(SlotPicture{logo, 100}));
        store.write("Right Header Picture Scale", "40");
        QCOMPARE(job.picture(Slot::RightHeader), std::optional<SlotPicture>(SlotPicture{logo, 40}));
        QVERIFY(!job.picture(Slot::LeftHeader));

        // Another page has none: Remove is off there.
        window.tabControl()->setCurrentIndex(0);
        QVERIFY(!window.removePictureItem()->isEnabled());
        QVERIFY(!window.pictureItem()->isChecked());

        // Files that are no picture the run can place: a message box names the file, nothing is
        // kept, the page shows nothing. A cancelled dialog changes nothing either.
        qm::test::writeFile(file("notes.txt"), "Quarterly notes\n");
        qm::test::writeFile(file("text.png"), "not a picture at all");
        qm::test::writeFile(file("cut.png"), qm::test::tinyPng(20, 10).substr(0, 20));
        for (const std::string bad : {"notes.txt", "text.png", "cut.png", "gone.jpg"}) {
            started->boxes.shown.clear();
            started->dialogs.oneFile.push_back(file(bad));
            window.pictureItem()->trigger();
            QCOMPARE(started->boxes.shown.size(), std::size_t(1));
            const std::string& text = started->boxes.shown[0].text;
            QVERIFY2(text.find(file(bad)) != std::string::npos && text.ends_with("."), text.c_str());
            QCOMPARE(store.read("Left Header Picture", kAbsent), std::string(kAbsent));
            QVERIFY(!window.pictureLabel(Slot::LeftHeader)->isVisible());
        }
        started->boxes.shown.clear();
        window.pictureItem()->trigger();  // no scripted answer: cancelled
        QCOMPARE(store.read("Left Header Picture", kAbsent), std::string(kAbsent));
        QVERIFY(started->boxes.shown.empty());
        QVERIFY(!window.pictureItem()->isChecked());

        // A new window over the same store shows the Right Header's picture again.
        window.tabControl()->setCurrentIndex(2);
        started.reset();
        auto again = startOver(store);
        qm::ui::Form1& second = *again->window;
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QCOMPARE(second.tabControl()->currentIndex(), 2);
        QVERIFY(second.pictureLabel(Slot::RightHeader)->isVisible());
        QCOMPARE(second.pictureLabel(Slot::RightHeader)->text(), QStringLiteral("Picture: logo.png"));
        QVERIFY(second.removePictureItem()->isEnabled());
        QVERIFY(second.pictureItem()->isChecked());
        QVERIFY(again->boxes.shown.empty());

        // Remove: the key is emptied, the name goes, the job has none; and so after a restart.
        second.removePictureItem()->trigger();
        QCOMPARE(store.read("Right Header Picture", kAbsent), std::string());
        QVERIFY(!second.pictureLabel(Slot::RightHeader)->isVisible());
        QVERIFY(!second.removePictureItem()->isEnabled());
        QVERIFY(!second.pictureItem()->isChecked());
        QVERIFY(!static_cast<qm::job::JobSource&>(second).picture(Slot::RightHeader));
        again.reset();
        auto third = startOver(store);
        third->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(third->window.get()));
        QVERIFY(!third->window->pictureLabel(Slot::RightHeader)->isVisible());
        QVERIFY(third->boxes.shown.empty());
    }

    // The window's run over a workbook with a picture chosen for the Left Header writes the
    // header drawing; the headless command over the same settings file writes the same parts.
    void theWindowsRunStampsThePictureAsTheHeadlessCommand() {
        const std::string logo = file("logo.png");
        qm::test::writeFile(logo, qm::test::tinyPng(32, 16));
        const std::string book = file("book.xlsx");
        qm::test::makeWorkbook(book, {{.name = "One", .header = "&COld"}, {.name = "Two"}});
        for (const char* folder : {"desktop", "by-window", "by-command"}) fs::create_directory(file(folder));

        qm::app::IniSettingsStore store(file("Varnhold.ini"));
        auto started = startOver(store);
        qm::ui::Form1& window = *started->window;
        window.textBox(1)->setPlainText(QStringLiteral("Logo"));
        window.tabControl()->setCurrentIndex(0);
        started->dialogs.oneFile.push_back(logo);
        window.pictureItem()->trigger();
        QCOMPARE(store.read("Left Header Picture", kAbsent), logo);

        // Preview Run shows the picture each worksheet's left header would get.
        window.listView()->appendRow(QString::fromStdString(book));
        window.previewRunItem()->trigger();
        qm::ui::PreviewDialog* preview = window.previewDialog();
        QVERIFY(preview);
        QTRY_VERIFY_WITH_TIMEOUT(preview->isFinished(), 30000);
        int pictures = 0;
        for (QTreeWidgetItemIterator it(preview->tree()); *it; ++it)
            if ((*it)->text(qm::ui::PreviewDialog::kWhat) == QStringLiteral("Picture: logo")) ++pictures;
        QCOMPARE(pictures, 2);
        preview->close();

        window.lineBox(8)->setText(QString::fromStdString(file("by-window") + "/"));
        window.pushButton(4)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.run().isProcessing(), 30000);
        const std::string byWindow = file("by-window/book.xlsx");
        QVERIFY(fs::exists(byWindow));

        // The same settings file, with only the output folder changed, through the command.
        window.lineBox(8)->setText(QString::fromStdString(file("by-command") + "/"));
        started.reset();
        const std::string command = quoted(qm::test::programBinFolder() + "/quillmarch-batch") + " --settings " +
                                    quoted(file("Varnhold.ini")) + " " + quoted(book) + " >" + quoted(file("out.txt")) +
                                    " 2>&1";
        const int status = std::system(command.c_str());
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qm::test::readFile(file("out.txt")).c_str());
        const std::string byCommand = file("by-command/book.xlsx");

        const auto fromWindow = qm::test::readZip(byWindow);
        const auto fromCommand = qm::test::readZip(byCommand);
        const std::string sheet = fromWindow.at("xl/worksheets/sheet1.xml").data;
        QVERIFY2(sheet.find("<legacyDrawingHF r:id=\"") != std::string::npos, sheet.c_str());
        QVERIFY(sheet.find("&amp;G") != std::string::npos);
        QVERIFY(fromWindow.at("xl/worksheets/sheet2.xml").data.find("<legacyDrawingHF") != std::string::npos);
        std::set<std::string> images;
        for (const auto& [name, entry] : fromWindow)
            if (name.starts_with("xl/media/")) {
                images.insert(name);
                QVERIFY(entry.data == qm::test::tinyPng(32, 16));
            }
        QVERIFY(!images.empty());
        std::set<std::string> windowNames, commandNames;
        for (const auto& [name, entry] : fromWindow) windowNames.insert(name);
        for (const auto& [name, entry] : fromCommand) commandNames.insert(name);
        QCOMPARE(windowNames, commandNames);
        for (const auto& [name, entry] : fromWindow) QVERIFY2(entry.data == fromCommand.at(name).data, name.c_str());
    }
};

QTEST_MAIN(PictureChoiceTest)
#include "picture_choice_test.moc"
