#include "batch/composers.h"

#include <stdexcept>

#include "job/sheet_list.h"

namespace qm::batch {

using job::Slot;

std::string fontCode(const std::string& fontName, const std::string& fontSize) {
    return "&\"" + fontName + "\"&" + fontSize;
}

std::string composerName(Mode mode, Slot slot) {
    static const char* const kBandPosition[] = {"HeaderLeft", "HeaderCenter", "HeaderRight",
                                                "FooterLeft", "FooterCenter", "FooterRight"};
    return std::string(mode == Mode::Append ? "Append" : "ClearAndUse") + kBandPosition[static_cast<int>(slot)];
}

HfPart slotPart(Slot slot) {
    // The slots and the engine's parts come in the same order.
    return static_cast<HfPart>(static_cast<int>(slot));
}

namespace {

// The numbered lines of a composer's steps, as its reports quote them.
namespace line {
constexpr int kAllSheetsTest = 100;
constexpr int kSheetCount = 102;
constexpr int kStampSheet = 104;
constexpr int kSplitList = 108;
constexpr int kListPosition = 112;
constexpr int kStampListed = 114;
}  // namespace line

Workbook& needBook(Workbook* book) {
    if (!book) throw std::runtime_error("There is no open workbook to change: it could not be opened.");
    return *book;
}

// Stamps the worksheet at `position`: the slot's controls are read anew every time. With
// "Every Page" on, the first-page and even-page texts the sheet prints get the same stamp, each
// added to (or put in place of) its own current text.
void stamp(Mode mode, Slot slot, Workbook* book, job::JobSource& job, int position) {
    const std::string fontName = job.fontName(slot);
    const std::string fontSize = job.fontSize(slot);
    const std::string text = job.text(slot);
    const std::string stampText = fontCode(fontName, fontSize) + text;
    const HfPart part = slotPart(slot);
    const auto stampPage = [&](HfPage page) {
        std::string value = stampText;
        if (mode == Mode::Append)
            value = needBook(book).worksheets().item(position).pageSetup().get(part, page) + value;
        needBook(book).worksheets().item(position).pageSetup().set(part, value, page);
    };
    stampPage(HfPage::Odd);
    if (!job.everyPage()) return;
    const batch::PageSetup setup = needBook(book).worksheets().item(position).pageSetup();
    if (setup.differentFirstPage()) stampPage(HfPage::First);
    if (setup.oddAndEvenPages()) stampPage(HfPage::Even);
}

}  // namespace

void compose(Mode mode, Slot slot, Workbook* book, job::JobSource& job, app::ErrorReporter& reporter) {
    app::Trap trap(reporter, app::locationText("Links", composerName(mode, slot)));

    if (trap.test(line::kAllSheetsTest, [&] { return job.allSheets(); })) {
        int count = 0;
        if (!trap.step(line::kSheetCount, [&] { count = needBook(book).worksheets().count(); })) return;
        for (int i = 1; i <= count; ++i) trap.step(line::kStampSheet, [&] { stamp(mode, slot, book, job, i); });
        return;
    }

    std::vector<std::string> items;
    if (!trap.step(line::kSplitList, [&] { items = job::splitSheetList(job.sheetList()); })) return;
    for (const std::string& item : items) {
        std::int16_t position = 0;
        if (!trap.step(line::kListPosition, [&] { position = job::sheetListPosition(item); })) continue;
        trap.step(line::kStampListed, [&] { stamp(mode, slot, book, job, position); });
    }
}

#define QM_COMPOSER(procedure, mode, slot)                                                     \
    void procedure(Workbook* book, job::JobSource& job, app::ErrorReporter& reporter) {        \
        compose(Mode::mode, Slot::slot, book, job, reporter);                                  \
    }

QM_COMPOSER(AppendHeaderLeft, Append, LeftHeader)
QM_COMPOSER(AppendHeaderCenter, Append, CenterHeader)
QM_COMPOSER(AppendHeaderRight, Append, RightHeader)
QM_COMPOSER(ClearAndUseHeaderLeft, ClearAndUse, LeftHeader)
QM_COMPOSER(ClearAndUseHeaderCenter, ClearAndUse, CenterHeader)
QM_COMPOSER(ClearAndUseHeaderRight, ClearAndUse, RightHeader)
QM_COMPOSER(AppendFooterLeft, Append, LeftFooter)
QM_COMPOSER(AppendFooterCenter, Append, CenterFooter)
QM_COMPOSER(AppendFooterRight, Append, RightFooter)
QM_COMPOSER(ClearAndUseFooterLeft, ClearAndUse, LeftFooter)
QM_COMPOSER(ClearAndUseFooterCenter, ClearAndUse, CenterFooter)
QM_COMPOSER(ClearAndUseFooterRight, ClearAndUse, RightFooter)

#undef QM_COMPOSER

}  // namespace qm::batch
