#include "batch/composers.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "job/setting_value.h"
#include "job/sheet_list.h"

namespace qm::batch {

using job::Slot;

std::string fontCode(const std::string& fontName, const std::string& fontSize) {
    return "&\"" + fontName + "\"&" + fontSize;
}

bool hasPictureCode(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == 'G' || text[i + 1] == 'g') return true;
        ++i;  // the code's letter, or the second '&' of a printed one
    }
    return false;
}

std::string withoutPictureCode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            if (text[i + 1] == 'G' || text[i + 1] == 'g') {
                ++i;
                continue;
            }
            out += text[i++];
        }
        out += text[i];
    }
    return out;
}

std::string composerName(Mode mode, Slot slot) {
    return std::string(mode == Mode::Append ? "Append" : "ClearAndUse") + job::slotInfo(slot).composerName;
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
constexpr int kSheetNames = 116;
constexpr int kSheetCountForNames = 118;
constexpr int kStampNamed = 120;
constexpr int kPicture = 98;
constexpr int kFontSize = 96;
}  // namespace line

// Throws, naming the slot and what was typed, unless the size is one Excel prints
// (job::isPrintedFontSize). An empty size leaves the font code's "&" alone.
void requireFontSize(Slot slot, const std::string& size) {
    if (size.empty() || job::isPrintedFontSize(size)) return;
    throw std::invalid_argument("The font size \"" + size + "\" of the " + job::slotInfo(slot).words +
                                " is not a whole number from 1 to 409, so the " + job::slotInfo(slot).words +
                                " is not stamped.");
}

xl::Workbook& needBook(xl::Workbook* book) {
    if (!book) throw std::runtime_error("There is no open workbook to change: it could not be opened.");
    return *book;
}

// Stamps the worksheet at `position`: the slot's controls are read anew every time. With
// "Every Page" on, the first-page and even-page texts the sheet prints get the same stamp, each
// added to (or put in place of) its own current text.
// With a picture, the text gets its picture code &G where the user put one, or else right
// after the font code; a section that has a picture already keeps its one code, and the
// picture is replaced.
void stamp(Mode mode, Slot slot, xl::Workbook* book, job::JobSource& job, int position,
           const std::optional<wb::HfImage>& image) {
    const std::string fontName = job.fontName(slot);
    const std::string fontSize = job.fontSize(slot);
    requireFontSize(slot, fontSize);
    const std::string text = job.text(slot);
    const std::string font = fontCode(fontName, fontSize);
    const HfPart part = slotPart(slot);
    const auto stampPage = [&](HfPage page) {
        xl::PageSetup setup = needBook(book).worksheets().item(position).pageSetup();
        setup.change(part, page, [&](const std::string& stored) {
            const std::string current = mode == Mode::Append ? stored : std::string();
            std::string stampText = font + text;
            if (image) {
                if (hasPictureCode(current))
                    stampText = font + withoutPictureCode(text);
                else if (!hasPictureCode(text))
                    stampText = font + "&G" + text;
            }
            return current + stampText;
        });
        if (image) setup.setPicture(part, page, image);
    };
    stampPage(HfPage::Odd);
    if (!job.everyPage()) return;
    const xl::PageSetup setup = needBook(book).worksheets().item(position).pageSetup();
    if (setup.differentFirstPage()) stampPage(HfPage::First);
    if (setup.oddAndEvenPages()) stampPage(HfPage::Even);
}

}  // namespace

void compose(Mode mode, Slot slot, xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter) {
    app::Trap trap(reporter, app::locationText("Links", composerName(mode, slot)));

    // A size that is not one leaves the slot as it is in every worksheet, with one report. The
    // size is read again for each worksheet, and checked again there.
    if (!trap.step(line::kFontSize, [&] { requireFontSize(slot, job.fontSize(slot)); })) return;

    // The slot's picture, read once for the workbook. A picture that cannot be read, or a
    // workbook whose format takes none, is reported, and the texts are stamped all the same.
    std::optional<wb::HfImage> image;
    trap.step(line::kPicture, [&] {
        const std::optional<job::SlotPicture> picture = job.picture(slot);
        if (!picture || !book) return;
        book->requirePictures();
        image = wb::loadHeaderFooterImage(picture->path, picture->scalePercent);
    });

    if (trap.test(line::kAllSheetsTest, [&] { return job.allSheets(); })) {
        int count = 0;
        if (!trap.step(line::kSheetCount, [&] { count = needBook(book).worksheets().count(); })) return;
        for (int i = 1; i <= count; ++i) trap.step(line::kStampSheet, [&] { stamp(mode, slot, book, job, i, image); });
        return;
    }

    std::vector<std::string> items;
    std::vector<int> listed;
    if (!trap.step(line::kSplitList, [&] { items = job::splitSheetList(job.sheetList()); })) return;
    for (const std::string& item : items) {
        std::int16_t position = 0;
        if (!trap.step(line::kListPosition, [&] { position = job::sheetListPosition(item); })) continue;
        listed.push_back(position);
        trap.step(line::kStampListed, [&] { stamp(mode, slot, book, job, position, image); });
    }

    // Then the worksheets chosen by name, in the workbook's order, each once: one the list has
    // stamped already is not stamped again.
    std::vector<std::string> names;
    if (!trap.step(line::kSheetNames, [&] { names = job.sheetNames(); }) || names.empty()) return;
    int count = 0;
    if (!trap.step(line::kSheetCountForNames, [&] { count = needBook(book).worksheets().count(); })) return;
    for (int i = 1; i <= count; ++i) {
        if (std::find(listed.begin(), listed.end(), i) != listed.end()) continue;
        trap.step(line::kStampNamed, [&] {
            const std::string name = needBook(book).worksheets().item(i).name();
            if (std::find(names.begin(), names.end(), name) != names.end()) stamp(mode, slot, book, job, i, image);
        });
    }
}

Status choosesAWorksheet(xl::Workbook& book, job::JobSource& job) {
    const std::vector<std::string> names = job.sheetNames();
    if (names.empty() || job.allSheets()) return {};
    const xl::Worksheets sheets = book.worksheets();
    const int count = sheets.count();
    for (int i = 1; i <= count; ++i)
        if (std::find(names.begin(), names.end(), sheets.item(i).name()) != names.end()) return {};
    for (const std::string& item : job::splitSheetList(job.sheetList())) {
        try {
            const int position = job::sheetListPosition(item);
            if (position >= 1 && position <= count) return {};
        } catch (const job::SheetListError&) {
            // Reported by each slot's walk; it chooses no worksheet.
        }
    }
    std::string named;
    for (std::size_t k = 0; k < names.size(); ++k)
        named += (k == 0 ? "" : k + 1 == names.size() ? " or " : ", ") + ("\"" + names[k] + "\"");
    return fault("\"" + book.path() + "\" has no worksheet named " + named + ", so it is not saved.");
}

#define QM_COMPOSER(procedure, mode, slot)                                                  \
    void procedure(xl::Workbook* book, job::JobSource& job, app::ErrorReporter& reporter) { \
        compose(Mode::mode, Slot::slot, book, job, reporter);                               \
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
