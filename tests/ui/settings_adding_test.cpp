// The window's settings kept in step with the store and restored after a restart, and the
// adding buttons and the drop, on a real main window.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QAction>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/program_paths.h"
#include "settings/settings_restore.h"
#include "settings/settings_stores.h"
#include "fixtures/temp_dir.h"
#include "job/stored_job.h"
#include "support/recording_message_boxes.h"
#include "support/recording_reporter.h"
#include "support/scripted_dialogs.h"
#include "support/test_directory_access.h"
#include "ui/adding_files_binding.h"
#include "ui/form1.h"
#include "ui/settings_binding.h"

using qm::app::IniSettingsStore;
using qm::app::MemorySettingsStore;
using qm::test::Report;
using qm::ui::Form1;
using qm::ui::SettingsBinding;
using Strings = std::vector<std::string>;

namespace {

// Keeps every write, in order, on top of a store in memory.
class RecordingStore : public MemorySettingsStore {
public:
    // Every write in call order, repeats included. Tests clear it before an action so they can
    // compare exactly the writes that action made.
    std::vector<std::pair<std::string, std::string>> writes;
    // Records the pair and then forwards it to the store in memory, so `read` still returns the
    // latest value while the whole history is kept.
    void write(const std::string& key, const std::string& value) override {
        writes.emplace_back(key, value);
        MemorySettingsStore::write(key, value);
    }
    // Returns the values written under one key, oldest first. For example, after "1 3" is typed
    // into Text7 it returns {"1", "1 ", "1 3"}, one entry per keystroke.
    Strings writesOf(const std::string& key) const {
        Strings values;
        for (const auto& [k, v] : writes)
            if (k == key) values.push_back(v);
        return values;
    }
};

// Three names, so a box at index 0 ("Arial") moves to "Courier New" on one Down key.
const QStringList kFonts = {QStringLiteral("Arial"), QStringLiteral("Courier New"), QStringLiteral("Times New Roman")};
// Index 2 is "12", and one Down key from there gives "14", which is the value the size-box check
// expects.
const QStringList kSizes = {QStringLiteral("8"), QStringLiteral("10"), QStringLiteral("12"), QStringLiteral("14")};

// A window whose font boxes hold their lists, as the start-up sequence fills them before the
// restore.
std::unique_ptr<Form1> makeWindow() {
    // A bare window with no store attached, so filling its boxes below writes nothing anywhere.
    auto form = std::make_unique<Form1>();
    // The tables pair each stored key with its box number; every font-name box gets the same three
    // names.
    for (const qm::app::ComboKey& entry : qm::app::kFontNameKeys) form->combo(entry.combo)->addItems(kFonts);
    // Every font-size box gets the four sizes.
    for (const qm::app::ComboKey& entry : qm::app::kFontSizeKeys) form->combo(entry.combo)->addItems(kSizes);
    return form;
}

// Every stored control's value as the window shows it, by key.
std::map<std::string, std::string> shown(Form1& form) {
    // Keyed by store key, so the map can be compared directly with store contents or with
    // `firstStartValues`.
    std::map<std::string, std::string> values;
    // Walks both combo tables in one loop; each entry gives the key and the box number.
    for (const auto* table : {&qm::app::kFontNameKeys, &qm::app::kFontSizeKeys})
        for (const qm::app::ComboKey& entry : *table)
            values[entry.key] = form.combo(entry.combo)->currentText().toStdString();
    // Options 13 and 14, the sheet scope, are left out because they are not stored.
    for (int n = 1; n <= 12; ++n) values[qm::app::optionKey(n)] = qm::app::booleanText(form.optionValue(n));
    // Text1–6 are multi-line boxes and are read through `SettingsBinding::plainText` rather than
    // the widget's own getter.
    for (int n = 1; n <= 6; ++n) values[qm::app::textKey(n)] = SettingsBinding::plainText(form.textBox(n));
    // Text7 and Text8 are single-line boxes.
    for (int n = 7; n <= 8; ++n) values[qm::app::textKey(n)] = form.lineBox(n)->text().toStdString();
    // The tab page is kept as its decimal index, for example "3".
    values["TabSel"] = std::to_string(form.tabControl()->currentIndex());
    return values;
}

// Compares key by key, so a difference names its key.
bool sameValues(const std::map<std::string, std::string>& actual, const std::map<std::string, std::string>& expected) {
    // The size check catches keys that only `actual` has. The loop below visits only expected
    // keys, so such extras fail the test without being named.
    bool same = actual.size() == expected.size();
    for (const auto& [key, value] : expected) {
        const auto found = actual.find(key);
        // A matching key is skipped. A missing or different one is logged with both values, and
        // the loop goes on so that every difference is listed.
        if (found != actual.end() && found->second == value) continue;
        qWarning("%s: shown \"%s\", expected \"%s\"", key.c_str(),
                 found == actual.end() ? "(none)" : found->second.c_str(), value.c_str());
        same = false;
    }
    return same;
}

// Passed to `restore` as the desktop-folder source. It already ends in "/", so the Text8 default
// can be compared without adding one.
std::string desktop() { return "/home/u/Desktop/"; }

// What the window shows after a first start with an empty store.
std::map<std::string, std::string> firstStartValues() {
    // Must match what `restore` shows over an empty store. The restart test also uses it to accept
    // a key the store never wrote.
    std::map<std::string, std::string> values;
    for (const qm::app::ComboKey& entry : qm::app::kFontNameKeys) values[entry.key] = "Arial";
    for (const qm::app::ComboKey& entry : qm::app::kFontSizeKeys) values[entry.key] = "12";
    // The odd member of each pair is on: Option1 "True", Option2 "False", and so on up to
    // Option12.
    for (int n = 1; n <= 12; ++n) values[qm::app::optionKey(n)] = n % 2 ? "True" : "False";
    for (int n = 1; n <= 6; ++n) values[qm::app::textKey(n)] = "";
    // The default sheet list.
    values["Text7"] = "1 2 3";
    values["Text8"] = desktop();
    values["TabSel"] = "0";
    return values;
}

// The caller owns the returned data. An empty list gives data that carries no URLs at all.
std::unique_ptr<QMimeData> uriList(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

}  // namespace

// Drives a real `Form1` with stores, dialogs and reporters from the test support, so each case can
// inspect exactly what was written, reported or shown.
class SettingsAddingTest : public QObject {
    Q_OBJECT

private slots:
    // Sets the title that `ApplicationTitle` returns; the Add All prompt is checked for it further
    // down.
    void initTestCase() { qm::app::SetApplicationTitle(); }

    // The binding writes on each change as it happens, not on close, so a single action shows its
    // writes straight away.
    void everyChangeIsWrittenAtOnce() {
        auto form = makeWindow();
        RecordingStore store;
        // The binding is made after `makeWindow` has filled the boxes, so only the edits below are
        // recorded.
        SettingsBinding binding(*form, store);

        // A text box writes after every keystroke; the store always equals the box.
        QTest::keyClicks(form->textBox(1), QStringLiteral("ab"));
        // Return inserts a newline into the plain-text box, giving "ab\n".
        QTest::keyClick(form->textBox(1), Qt::Key_Return);
        // A key press with no known key code that still carries text, as an input method sends it.
        // The box must write it like any other keystroke.
        QKeyEvent accented(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u00e9"));
        QApplication::sendEvent(form->textBox(1), &accented);
        // Four events, four writes, each holding the whole box text.
        QCOMPARE(store.writesOf("Text1"), (Strings{"a", "ab", "ab\n", "ab\n\u00e9"}));
        QTest::keyClicks(form->lineBox(7), QStringLiteral("1 3"));
        QCOMPARE(store.writesOf("Text7"), (Strings{"1", "1 ", "1 3"}));
        // Text set from code also writes, not only typing.
        form->lineBox(8)->setText(QStringLiteral("/out/"));
        QCOMPARE(store.read("Text8", "?"), std::string("/out/"));

        // A font name picked from the list, a size typed: the box's text is written.
        form->combo(10)->setFocus();
        QTest::keyClick(form->combo(10), Qt::Key_Down);
        QCOMPARE(store.read("Center Header Font Style", "?"), std::string("Courier New"));
        // Combo 9 is editable. Clearing it may itself write an empty value, which is why only the
        // last write is checked below.
        form->combo(9)->lineEdit()->clear();
        QTest::keyClicks(form->combo(9), QStringLiteral("9.5"));
        // "9.5" is not in the size list, and it is still written as typed.
        QCOMPARE(store.writesOf("Center Header Font Size").back(), std::string("9.5"));
        QCOMPARE(store.read("Center Header Font Size", "?"), std::string("9.5"));
        // Then a size picked from the list: the last edit wins.
        form->combo(9)->setCurrentIndex(2);
        QTest::keyClick(form->combo(9), Qt::Key_Down);
        QCOMPARE(store.read("Center Header Font Size", "?"), std::string("14"));

        // Either option of a pair writes the pair, the odd key first.
        store.writes.clear();
        // Clicking the even option of a pair writes both keys, "Option5" first, as two separate
        // writes.
        form->option(6)->click();
        QCOMPARE(store.writes,
                 (std::vector<std::pair<std::string, std::string>>{{"Option5", "False"}, {"Option6", "True"}}));
        // Clicking back swaps both stored values.
        form->option(5)->click();
        QCOMPARE(store.read("Option5", "?"), std::string("True"));
        QCOMPARE(store.read("Option6", "?"), std::string("False"));
        // The sheet scope is not stored.
        store.writes.clear();
        // Option 14 belongs to the sheet scope, which has no key, so the click must add nothing to
        // `writes`.
        form->option(14)->click();
        QVERIFY(store.writes.empty());

        // Setting the page from code writes its index.
        form->tabControl()->setCurrentIndex(4);
        QCOMPARE(store.read("TabSel", "?"), std::string("4"));
    }

    // A pair's two options as a hand-edited file may hold them: the window after its restore
    // and the headless job take the same mode.
    void anOptionPairReadsAlikeInTheWindowAndTheStoredJob() {
        // All four combinations, including the two a pair of radio buttons can never show itself:
        // both on and both off.
        const std::vector<std::pair<std::string, std::string>> pairs = {
            {"True", "False"}, {"False", "True"}, {"True", "True"}, {"False", "False"}};
        for (const auto& [append, clear] : pairs) {
            auto form = makeWindow();
            MemorySettingsStore store;
            store.write("Option3", append);
            store.write("Option4", clear);
            SettingsBinding binding(*form, store);
            qm::test::RecordingReporter reporter;
            // The trap forwards every report made during the restore to `reporter`, tagged with
            // the form-load location.
            qm::app::Trap trap(reporter, qm::app::location::kFormLoad);
            // Every pair is accepted here, including "True","True" and "False","False", since no
            // report is expected.
            binding.restore(desktop, trap);
            QVERIFY(reporter.reports.empty());
            // A stored job over the same store, with empty extra arguments and a fixed desktop
            // folder.
            qm::job::StoredJob stored(store, {}, "/desktop/");
            QVERIFY(stored.readAll().ok());
            // Cast to the job interface so the window answers the same question the stored job
            // does.
            const bool window = static_cast<qm::job::JobSource&>(*form).appendOption(qm::job::Slot::CenterHeader);
            QCOMPARE(stored.appendOption(qm::job::Slot::CenterHeader), window);
            // This job skips `readAll`, so `appendOption` must agree with the window when it reads
            // the pair on its own.
            qm::job::StoredJob lazy(store, {}, "/desktop/");
            QCOMPARE(lazy.appendOption(qm::job::Slot::CenterHeader), window);
        }
    }

    // Options > Also Stamp First and Even Pages: a checkable item of the menu bar above the client
    // area, off on a first start (and not written then), written under "Every Page" at every
    // toggle, read by the window's job, and put back by the restore; a stored value the options'
    // parser refuses is reported on the restore's extra line and leaves the item off.
    void theEveryPageItemTogglesAndPersists() {
        // The checks before the binding look only at the menu's structure and the layout, not at
        // settings.
        auto form = makeWindow();
        QMenuBar* bar = form->menuBar();
        QVERIFY(bar);
        // Workbooks comes first, then Options.
        QCOMPARE(bar->actions().size(), 2);
        QCOMPARE(bar->actions()[1]->text(), QStringLiteral("&Options"));
        QAction* item = form->everyPageItem();
        QVERIFY(bar->actions()[1]->menu()->actions().contains(item));
        // The `&` mnemonic marker is removed before comparing the text.
        QCOMPARE(item->text().remove(QLatin1Char('&')), QStringLiteral("Also Stamp First and Even Pages"));
        QVERIFY(item->isCheckable());
        // The menu bar sits above the scroll area holding the client area, which keeps its size.
        form->layout()->activate();
        QVERIFY(bar->geometry().bottom() < form->scrollArea()->geometry().top());
        // The client area keeps its fixed size after the menu bar is added.
        QCOMPARE(form->clientArea()->size(), QSize(1064, 437));

        RecordingStore store;
        SettingsBinding binding(*form, store);
        qm::test::RecordingReporter reporter;
        qm::app::Trap trap(reporter, qm::app::location::kFormLoad);
        binding.restore(desktop, trap);
        QVERIFY(reporter.reports.empty());
        // Off on a first start, and `restore` writes nothing under "Every Page", unlike the keys
        // whose defaults it stores.
        QVERIFY(!item->isChecked());
        QVERIFY(store.writesOf("Every Page").empty());
        auto& job = static_cast<qm::job::JobSource&>(*form);
        QVERIFY(!job.everyPage());

        // `trigger` flips a checkable action; the window's job sees each flip straight away.
        item->trigger();
        QVERIFY(item->isChecked() && job.everyPage());
        item->trigger();
        QVERIFY(!item->isChecked() && !job.everyPage());
        // One write per toggle, holding the new state.
        QCOMPARE(store.writesOf("Every Page"), (Strings{"True", "False"}));

        // "True" checks the item. "0" parses as a number and leaves it off without a report.
        // "maybe" is refused, reported once, and leaves it off.
        for (const auto& [stored, checked, reported] : std::vector<std::tuple<std::string, bool, bool>>{
                 {"True", true, false}, {"0", false, false}, {"maybe", false, true}}) {
            auto again = makeWindow();
            MemorySettingsStore kept;
            kept.write("Every Page", stored);
            SettingsBinding restored(*again, kept);
            qm::test::RecordingReporter reports;
            qm::app::Trap restoreTrap(reports, qm::app::location::kFormLoad);
            restored.restore(desktop, restoreTrap);
            QCOMPARE(again->everyPageItem()->isChecked(), checked);
            QCOMPARE(reports.reports.size(), reported ? std::size_t{1} : std::size_t{0});
            if (reported) {
                // The expected line is computed from the restore's own constants: one line past
                // the restore's block, the extra line for this item.
                QCOMPARE(reports.reports[0].line, qm::app::kRestoreFirstLine + 2 * qm::app::kRestoreLines - 1);
                QCOMPARE(reports.reports[0].description,
                         std::string(
                             "The setting \"Every Page\" holds \"maybe\", which is neither True, False nor a number."));
            }
        }
    }

    void everyControlComesBackAfterARestart() {
        // The temporary folder is removed when the test ends.
        qm::test::TempDir dir;
        const std::string file = dir.file("Varnhold.ini");
        std::map<std::string, std::string> before;
        {
            // The first start, then the user's edits.
            auto form = makeWindow();
            IniSettingsStore store(file);
            SettingsBinding binding(*form, store);
            qm::test::RecordingReporter reporter;
            qm::app::Trap trap(reporter, qm::app::location::kFormLoad);
            binding.restore(desktop, trap);
            QVERIFY(reporter.reports.empty());
            // Each text carries something the ini round trip must keep: ampersands, quotes, "=",
            // ";", edge spaces and a newline, backslashes, non-Latin text with a no-break space,
            // control characters, and an empty value.
            const Strings texts = {
                "Page &P, of &N; \"quoted\" key=value",
                "  two\nlines  ",
                "@start \\back\\\\slash\\",
                "\u041e\u0442\u0447\u0451\u0442 \u65e5\u672c \u00a0nbsp",
                std::string("ctl\x01\x1f\x7f\ttab"),
                "",
            };
            for (int n = 1; n <= 6; ++n) form->textBox(n)->setPlainText(QString::fromStdString(texts[n - 1]));
            // Text7 with spaces and punctuation, kept verbatim.
            form->lineBox(7)->setText(QStringLiteral(" 2 , 4;"));
            form->lineBox(8)->setText(QString::fromUtf8("/home/u/\u0420\u0430\u0431\u043e\u0447\u0438\u0439 \"x\"/"));
            // Combo 1 takes "Times New Roman" and combo 12 takes "Courier New" from the list;
            // combos 2 and 11 take edit text that the list lacks, with spaces around " 7 ".
            form->combo(1)->setCurrentIndex(2);
            form->combo(12)->setCurrentIndex(1);
            form->combo(2)->setEditText(QStringLiteral("10.5"));
            form->combo(11)->setEditText(QStringLiteral(" 7 "));
            // These clicks move pairs 1/2, 7/8 and 11/12 to their even member.
            form->option(2)->click();
            form->option(8)->click();
            form->option(12)->click();
            form->tabControl()->setCurrentIndex(3);
            // Taken while the first window is still alive, for comparison after the restart.
            before = shown(*form);
        }
        auto form = makeWindow();
        IniSettingsStore store(file);
        SettingsBinding binding(*form, store);
        qm::test::RecordingReporter reporter;
        qm::app::Trap trap(reporter, qm::app::location::kFormLoad);
        binding.restore(desktop, trap);
        QVERIFY(reporter.reports.empty());
        // `sameValues` names any key that came back different.
        QVERIFY(sameValues(shown(*form), before));
        // What the restore wrote back is what it read: every key holds the shown value, or
        // nothing when the control showed its default from the start.
        IniSettingsStore reread(file);
        const std::map<std::string, std::string> defaults = firstStartValues();
        for (const auto& [key, value] : before) {
            const std::string stored = reread.read(key, "absent");
            // A key may be absent only when its value equals the first-start default; for example,
            // Text6 is "" both shown and by default.
            QVERIFY2(stored == value || (stored == "absent" && value == defaults.at(key)), key.c_str());
        }
    }

    // Checks that an empty ini file gives exactly the first-start defaults.
    void firstStartShowsTheDefaults() {
        qm::test::TempDir dir;
        auto form = makeWindow();
        // The page is moved away from 0 first, so the check proves that `restore` resets TabSel
        // even when nothing is stored.
        form->tabControl()->setCurrentIndex(2);
        IniSettingsStore store(dir.file("Varnhold.ini"));
        SettingsBinding binding(*form, store);
        qm::test::RecordingReporter reporter;
        qm::app::Trap trap(reporter, qm::app::location::kFormLoad);
        binding.restore(desktop, trap);
        QVERIFY(reporter.reports.empty());
        QVERIFY(sameValues(shown(*form), firstStartValues()));
    }

    void aDamagedFileReportsTheBadKeysAndKeepsTheRest() {
        qm::test::TempDir dir;
        const std::string file = dir.file("Varnhold.ini");
        // Raw ini text: spaces in keys are written as %20, and the values test the parser's edges:
        // "false" in lower case, "-1", "0", "maybe" and "two".
        qm::test::writeFile(file,
                            "[Quillmarch]\n"
                            "Left%20Header%20Font%20Style=Times New Roman\n"
                            "Left%20Header%20Font%20Size=14\n"
                            "Option1=false\n"
                            "Option2=-1\n"
                            "Option3=maybe\n"
                            "Option4=0\n"
                            "Text1=kept\n"
                            "Text8=/out/\n"
                            "TabSel=two\n");
        auto form = makeWindow();
        form->tabControl()->setCurrentIndex(1);
        IniSettingsStore store(file);
        SettingsBinding binding(*form, store);
        qm::test::RecordingReporter reporter;
        qm::app::Trap trap(reporter, qm::app::location::kFormLoad);
        binding.restore(desktop, trap);
        // The location prefix every start-up report carries.
        const std::string where = "in Tessaline2021/08/31.Form1.Form_Load ";
        // Only "maybe" and "two" are refused; "false", "-1" and "0" are accepted.
        QCOMPARE(
            reporter.reports,
            (std::vector<Report>{
                {"The setting \"Option3\" holds \"maybe\", which is neither True, False nor a number.", where, 128},
                {"The setting \"TabSel\" holds \"two\", which is not a page number.", where, 162}}));
        // The failing controls keep their state, the others take their values.
        QVERIFY(form->optionValue(3));
        QVERIFY(!form->optionValue(4));
        QCOMPARE(form->tabControl()->currentIndex(), 1);
        // "false" reads as off, and "-1" reads as on.
        QVERIFY(!form->optionValue(1));
        QVERIFY(form->optionValue(2));
        QCOMPARE(form->combo(1)->currentText(), QStringLiteral("Times New Roman"));
        QCOMPARE(form->combo(2)->currentText(), QStringLiteral("14"));
        QCOMPARE(form->textBox(1)->toPlainText(), QStringLiteral("kept"));
        QCOMPARE(form->lineBox(8)->text(), QStringLiteral("/out/"));
        // Nothing is lost: the bad values wait in the store until their control changes.
        IniSettingsStore reread(file);
        QCOMPARE(reread.read("Option3", ""), std::string("maybe"));
        QCOMPARE(reread.read("TabSel", ""), std::string("two"));
        // The key is read with spaces; on disk it is written with %20.
        QCOMPARE(reread.read("Left Header Font Style", ""), std::string("Times New Roman"));
        QCOMPARE(reread.read("Text1", ""), std::string("kept"));
        QCOMPARE(reread.read("Text8", ""), std::string("/out/"));
        QCOMPARE(reread.read("Option1", ""), std::string("False"));
        QCOMPARE(reread.read("Option2", ""), std::string("True"));
    }

    // Uses scripted dialogs, message boxes and directory access, so the buttons run without user
    // interaction.
    void addingButtonsAndDrops() {
        qm::test::TempDir dir;
        const std::string t = dir.path().string() + "/T";
        // Builds the folder tree under T that the drop and Add All expectations below rely on.
        qm::test::makeAddingTree(t);

        auto form = makeWindow();
        RecordingStore store;
        SettingsBinding settings(*form, store);
        qm::test::ScriptedDialogs dialogs;
        qm::test::RecordingMessageBoxes boxes;
        qm::test::RecordingReporter reporter;
        Strings rows;
        // Every row the adding code produces is collected here, in order.
        qm::ui::FunctionRowSink sink([&rows](const std::string& path) { rows.push_back(path); });
        qm::test::TestDirectoryAccess access;
        // Wires the window, store and fakes into one set of services for `AddingFiles`.
        qm::filelist::AddingServices services =
            qm::ui::windowAddingServices(*form, store, dialogs, boxes, reporter, sink, access);
        std::vector<qm::ui::Pointer> pointerAtYield;
        const auto processEvents = services.yield;
        // Wraps the yield so each call records the window's pointer before the original event
        // processing runs.
        services.yield = [&] {
            pointerAtYield.push_back(form->pointer());
            processEvents();
        };
        qm::filelist::AddingFiles adding(services);
        // Connects the window's adding buttons to `adding`.
        qm::ui::AddingFilesBinding buttons(*form, adding);

        // "...": the folder goes into Text8 with "/" at its end, and Text8 into the store.
        dialogs.folders = {"/data/Out"};
        form->pushButton(9)->click();
        QCOMPARE(form->lineBox(8)->text(), QStringLiteral("/data/Out/"));
        QCOMPARE(store.read("Text8", "?"), std::string("/data/Out/"));
        // LastFolderDot keeps the chosen folder without the added "/".
        QCOMPARE(store.read("LastFolderDot", "?"), std::string("/data/Out"));

        // Add All: the prompt carries the application title; busy while scanning.
        dialogs.prompts = {"xlsx"};
        dialogs.folders = {t + "/Sub"};
        form->pushButton(1)->click();
        QCOMPARE(rows, (Strings{t + "/Sub/s.xlsx"}));
        // Dialogs accumulate across clicks: index 0 is the folder dialog from "...", so index 1 is
        // Add All's prompt.
        QCOMPARE(dialogs.opened.at(1).title, qm::app::ApplicationTitle());
        QVERIFY(!qm::app::ApplicationTitle().empty());
        QVERIFY(!pointerAtYield.empty());
        // The pointer was Busy at every yield during the scan and is back to Default afterwards.
        for (qm::ui::Pointer pointer : pointerAtYield) QVERIFY(pointer == qm::ui::Pointer::Busy);
        QVERIFY(form->pointer() == qm::ui::Pointer::Default);

        // Add Excel File(s).
        rows.clear();
        // One chosen answer with two paths; the upper-case ".XLS" must be listed too.
        dialogs.files = {{qm::app::OpenFilesAnswer::Outcome::Chosen, {t + "/Book1.xlsx", t + "/old.XLS"}}};
        form->pushButton(3)->click();
        QCOMPARE(rows, (Strings{t + "/Book1.xlsx", t + "/old.XLS"}));

        // Drops: only a list of local file URLs is taken.
        QMimeData text;
        text.setText(QStringLiteral("/tmp/a.xlsx"));
        QVERIFY(!qm::ui::acceptsDrop(&text));
        QVERIFY(!qm::ui::acceptsDrop(nullptr));
        QVERIFY(!qm::ui::acceptsDrop(uriList({}).get()));
        QVERIFY(!qm::ui::acceptsDrop(uriList({QUrl(QStringLiteral("https://example.org/a.xlsx"))}).get()));
        QVERIFY(!qm::ui::acceptsDrop(
            uriList({QUrl::fromLocalFile(QStringLiteral("/tmp/a.xlsx")), QUrl(QStringLiteral("https://example.org/b"))})
                .get()));
        // Refused data adds nothing and returns false.
        QVERIFY(!qm::ui::dropRows(&text, adding));

        rows.clear();
        // A folder, a non-Latin folder with a trailing "/", a lock-file-style name, a text file,
        // and a path named gone.xlsx.
        const auto dropped = uriList({
            QUrl::fromLocalFile(QString::fromStdString(t + "/Sub")),
            QUrl::fromLocalFile(QString::fromStdString(t + "/\u041f\u0430\u043f/")),
            QUrl::fromLocalFile(QString::fromStdString(t + "/~$Book1.xlsx")),
            QUrl::fromLocalFile(QString::fromStdString(t + "/notes.txt")),
            QUrl::fromLocalFile(QString::fromStdString(t + "/gone.xlsx")),
        });
        QVERIFY(qm::ui::acceptsDrop(dropped.get()));
        QVERIFY(qm::ui::dropRows(dropped.get(), adding));
        // Dropped folders are expanded and the files below them listed; dropped files are listed
        // as given, even "~$" and ".txt" ones; gone.xlsx gives no row.
        QCOMPARE(rows, (Strings{t + "/Sub/s.xlsx", t + "/Sub/deep/d.xlsb", t + "/Sub/deep/data.csv",
                                t + "/\u041f\u0430\u043f/\u044f.xlsx", t + "/~$Book1.xlsx", t + "/notes.txt"}));
        // The drop produces no report and no message box.
        QVERIFY(reporter.reports.empty());
        QVERIFY(boxes.shown.empty());
    }
};

QTEST_MAIN(SettingsAddingTest)
#include "settings_adding_test.moc"
