// Form1's start-up sequence, and the handlers that work with the settings store, the dialogs
// and the maker's pages.
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "app/maker.h"
#include "app/program_paths.h"
#include "settings/settings_restore.h"
#include "settings/settings_stores.h"
#include "job/job_schema.h"
#include "samples/samples.h"
#include "workbook/workbook.h"
#include "batch/spreadsheet_session.h"
#include "filelist/adding_files.h"
#include "filelist/directory_access.h"
#include "ui/adding_files_binding.h"
#include "ui/form1.h"
#include "ui/help_buttons.h"
#include "ui/listing_dialog.h"
#include "ui/preview_dialog.h"
#include "ui/run_report_dialog.h"
#include "ui/program_icon.h"
#include "ui/qt_dialogs.h"
#include "ui/settings_binding.h"
#include "ui/skin.h"
#include "ui/window_run.h"

namespace qm::ui {

namespace {

constexpr char kListColumnCaption[] = "Excel File(s)";
// The font-name boxes receive their names in the order of their design numbers; the
// font-size boxes receive their sizes in the restore's order.
constexpr std::array<int, 6> fontNameBoxes() {
    std::array<int, 6> boxes{};
    for (std::size_t i = 0; i < boxes.size(); ++i) boxes[i] = job::kFontNameKeys[i].combo;
    std::sort(boxes.begin(), boxes.end());
    return boxes;
}
constexpr std::array<int, 6> fontSizeBoxes() {
    std::array<int, 6> boxes{};
    for (std::size_t i = 0; i < boxes.size(); ++i) boxes[i] = job::kFontSizeKeys[i].combo;
    return boxes;
}
constexpr std::array<int, 6> kFontNameBoxes = fontNameBoxes();
constexpr std::array<int, 6> kFontSizeBoxes = fontSizeBoxes();
using job::kFixedFontNames;
using job::kFontSizes;
// The home page opens when the draw from 1 to 100 gives this number.
constexpr int kHomePageDraw = 7;

// The start-up sequence's numbered lines.
constexpr int kSkinLine = 100;
constexpr int kCaptionLine = 104;  // caption, icon and application title
constexpr int kHandFileLine = 106;
constexpr int kHandPointerLine = 108;
constexpr int kHomePageLine = 110;  // also the first-run recording of the samples
constexpr int kListHeaderLine = 128;
constexpr int kListWidthLine = 130;
constexpr int kSystemFontsLine = 132;
constexpr int kFixedFontsLine = 134;  // then the sizes, one line per entry and box
constexpr int kRestoreLine = 338;
constexpr int kExcelCheckLine = 402;

// The picture items' numbered lines.
constexpr int kPictureKeepLine = 100;
constexpr int kPictureRemoveLine = 100;
// The one-file dialog's filter: the kinds of picture a header or footer takes.
constexpr char kPictureFilter[] = "Pictures (*.png *.jpg *.jpeg)";
// Each fixed name and each size takes a line per box, then the restore follows, then the check.
static_assert(kFixedFontsLine + 2 * static_cast<int>(kFontNameBoxes.size() * kFixedFontNames.size() +
                                                     kFontSizeBoxes.size() * kFontSizes.size()) ==
              kRestoreLine);
static_assert(kRestoreLine + 2 * app::kRestoreLines == kExcelCheckLine);

// A number 0 <= r < 1 from a generator seeded with the seconds since midnight.
double timeOfDayRandom() {
    std::minstd_rand generator(static_cast<unsigned>(QTime::currentTime().msecsSinceStartOfDay() / 1000));
    return std::generate_canonical<double, 32>(generator);
}

// What the desktop answers is not looked at: a page or folder it cannot show (no browser, no
// file manager) is the desktop's matter, and nothing the user asked of this program fails.
void openWithDesktop(const QUrl& url) { QDesktopServices::openUrl(url); }

// Names fontconfig gives to a kind of font rather than to a font; a workbook naming one is
// printed in whatever font the printing machine picks.
constexpr std::array<const char*, 12> kGenericFamilies = {"Sans Serif", "Sans-Serif", "Sans",    "Serif",
                                                          "Monospace",  "Mono",       "Cursive", "Fantasy",
                                                          "System-ui",  "Emoji",      "Math",    "Fangsong"};

// The families as a workbook can name them: each once, by its plain name. The system lists a
// family that several foundries make once per foundry ("Nimbus Sans [urw]"); the name in
// brackets is no part of the family's name.
QStringList plainFamilies(const QStringList& families) {
    QStringList plain;
    for (QString family : families) {
        if (family.endsWith(QLatin1Char(']'))) {
            const qsizetype open = family.lastIndexOf(QLatin1String(" ["));
            if (open > 0) family.truncate(open);
        }
        family = family.trimmed();
        if (family.isEmpty() || plain.contains(family)) continue;
        const bool generic = std::any_of(kGenericFamilies.begin(), kGenericFamilies.end(), [&](const char* name) {
            return family.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        });
        if (!generic) plain.append(family);
    }
    return plain;
}

// An entry added to a box's list raises no event and selects nothing: a box that showed no
// entry still shows none.
void appendQuietly(QComboBox* box, const QString& entry) {
    const QSignalBlocker quiet(box);
    const int shown = box->currentIndex();
    const QString typed = box->currentText();
    box->addItem(entry);
    box->setCurrentIndex(shown);
    if (box->isEditable()) box->setEditText(typed);
}

void endAtOnce() {
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

Form1::~Form1() = default;

std::string Form1::programFolder() const {
    return services_.programFolder ? *services_.programFolder : app::ProgramFolder();
}

app::SettingsStore& Form1::settingsStore() {
    if (services_.store) return *services_.store;
    if (!ownStore_) ownStore_ = std::make_unique<app::IniSettingsStore>();
    return *ownStore_;
}

app::Dialogs& Form1::dialogs() {
    if (services_.dialogs) return *services_.dialogs;
    if (!ownDialogs_) ownDialogs_ = std::make_unique<QtDialogs>(this);
    return *ownDialogs_;
}

void Form1::openUrl(const QUrl& url) {
    // Opening a page or a folder is a courtesy: when it fails, the user sees that nothing
    // opened, and an error report would only get in the way.
    try {
        if (services_.openUrl)
            services_.openUrl(url);
        else
            openWithDesktop(url);
    } catch (...) {
    }
}

void Form1::connectHandlers() {
    if (settings_) return;
    rows_ = std::make_unique<FunctionRowSink>(
        [this](const std::string& path) { listView()->appendRow(QString::fromStdString(path)); });
    settings_ = std::make_unique<SettingsBinding>(*this, settingsStore());
    setPictureStore(&settingsStore());
    adding_ = std::make_unique<filelist::AddingFiles>(
        windowAddingServices(*this, settingsStore(), dialogs(), messageBoxes(), errorReporter(), *rows_));
    addingButtons_ = std::make_unique<AddingFilesBinding>(*this, *adding_);
    listView()->setDropHandlers([](const QMimeData* data) { return acceptsDrop(data); },
                                [this](const QMimeData* data) { dropRows(data, *adding_); });
    helpButtons_ = std::make_unique<HelpButtons>(*this, *rows_);
}

void Form1::mnuPicture_Click() {
    // The click toggled the item's check; the check shows whether the page has a picture.
    const auto inStep = qScopeGuard([this] { updatePictureItems(); });
    if (pointer_ == Pointer::Busy || run_->isProcessing()) return;
    connectHandlers();
    const job::Slot slot = shownSlot();
    const std::string path =
        dialogs().openFile(std::string("Picture for the ") + job::slotInfo(slot).caption, kPictureFilter);
    if (path.empty()) return;
    try {
        wb::loadHeaderFooterImage(path);
    } catch (const std::exception& e) {
        // The engine's sentence names the file and what is wrong with it.
        messageBoxes().show(e.what(), app::ApplicationTitle(), app::Buttons::Ok, app::Icon::Exclamation);
        return;
    }
    app::Trap trap(errorReporter(), app::location::kPicture);
    trap.step(kPictureKeepLine, [&] { settings_->setPicture(slot, path); });
}

void Form1::mnuRemovePicture_Click() {
    if (pointer_ == Pointer::Busy || run_->isProcessing()) return;
    connectHandlers();
    app::Trap trap(errorReporter(), app::location::kRemovePicture);
    trap.step(kPictureRemoveLine, [&] { settings_->setPicture(shownSlot(), ""); });
}

// On about one start in a hundred the maker's home page opens.
void Form1::openHomePageAtRandom() {
    const double r = services_.random ? services_.random() : timeOfDayRandom();
    const int n = static_cast<int>(std::floor(r * 100)) + 1;
    if (n == kHomePageDraw) openUrl(QUrl(QString::fromLatin1(app::maker::kHomePage)));
}

// The system's font families in its order, to every font-name box alike.
void Form1::fillFontLists(app::Trap& trap) {
    trap.step(kSystemFontsLine, [&] {
        const QStringList families =
            plainFamilies(services_.fontFamilies ? services_.fontFamilies() : QFontDatabase::families());
        for (const QString& family : families)
            for (const int box : kFontNameBoxes) appendQuietly(combo(box), family);
    });
    int line = kFixedFontsLine;
    for (const int box : kFontNameBoxes) {
        for (const char* name : kFixedFontNames) {
            trap.step(line, [&] { appendQuietly(combo(box), QString::fromLatin1(name)); });
            line += 2;
        }
    }
    for (const int box : kFontSizeBoxes) {
        for (const char* size : kFontSizes) {
            trap.step(line, [&] { appendQuietly(combo(box), QString::fromLatin1(size)); });
            line += 2;
        }
    }
}

// Steps and their lines: 100 skin; 104 caption, icon, application title; 106 and 108 the hand
// pointer; 110 the home page and the first-run recording of the samples; 128 and 130 the
// list's column; 132 the system's fonts, 134 to 156 the two fixed names, 158 to 336 the sizes;
// 338 to 400 the restore of the settings; 402 the start-up check.
void Form1::Form_Load() {
    connectHandlers();
    app::Trap trap(errorReporter(), app::location::kFormLoad);
    const std::string folder = programFolder();

    trap.step(kSkinLine, [&] { ApplySkin(*this, QString::fromStdString(folder + "/" + kSkinFile)); });
    trap.step(kCaptionLine, [&] { setWindowTitle(QString::fromLatin1(app::kProductName)); });
    trap.step(kCaptionLine, [&] { setWindowIcon(programIcon()); });
    trap.step(kCaptionLine, [&] { app::SetApplicationTitle(); });

    const std::string handFile = folder + "/" + kHandPointerFile;
    if (trap.test(kHandFileLine, [&] { return app::FileExists(handFile); })) {
        trap.step(kHandPointerLine, [&] {
            if (!loadHandPointer(QString::fromStdString(handFile)))
                throw std::runtime_error("The pointer image " + handFile + " could not be read.");
        });
    }

    trap.step(kHomePageLine, [&] { openHomePageAtRandom(); });
    samples::RecordSampleFilesAtStart(trap, kHomePageLine,
                                      samples::SampleRecording{
                                          .store = settingsStore(),
                                          .programFolder = folder,
                                          .access = filelist::systemDirectoryAccess(),
                                          .yield = [] { QCoreApplication::processEvents(); },
                                      });

    trap.step(kListHeaderLine, [&] {
        listView()->setHeaderLabels({QString::fromLatin1(kListColumnCaption)});
        listView()->header()->setStretchLastSection(false);
        listView()->header()->setVisible(true);
    });
    trap.step(kListWidthLine, [&] { listView()->setColumnWidth(0, kListColumnWidth); });

    fillFontLists(trap);

    const std::function<std::string()> desktop =
        services_.desktopFolder ? services_.desktopFolder : std::function<std::string()>(&app::DesktopFolder);
    settings_->restore(desktop, trap, kRestoreLine);

    trap.step(kExcelCheckLine, [&] {
        batch::CheckExcelInstalled(run_->applicationFactory(), messageBoxes(), app::ApplicationTitle(),
                                   services_.endProgram ? services_.endProgram : std::function<void()>(&endAtOnce));
    });
}

}  // namespace qm::ui
