/*
 * Reads the job from the main window's controls. The constructor looks up every slot's four
 * controls once and keeps them by slot number. The sheet options, output folder, file list and
 * menu item are checked there but looked up through the layout again on each read. Pictures come
 * only from a settings store given later through setPictureStore.
 */
#include "ui/window_job.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextDocument>

#include <stdexcept>

#include "job/stored_job.h"
#include "ui/form1_layout.h"

namespace qm::ui {

WindowJob::WindowJob(const Form1Layout& layout) : layout_(layout) {
    for (const job::SlotInfo& info : job::kSlotTable) {
        // The array index is the slot's number, the same index controls() reads by, so each entry
        // of the slot table fills its own place.
        SlotControls& found = slots_[static_cast<std::size_t>(info.slot)];
        found.text = layout.textBox(info.textBox);
        found.append = layout.option(info.appendNumber);
        found.fontName = layout.combo(info.fontNameCombo);
        found.fontSize = layout.combo(info.fontSizeCombo);
        if (!found.text || !found.append || !found.fontName || !found.fontSize)
            throw std::logic_error(std::string("The main window lacks a control of the ") + info.caption + " page.");
    }
    if (!layout.option(job::kAllSheetsOption) || !layout.lineBox(job::kSheetListBox) ||
        !layout.lineBox(job::kOutputFolderBox) || !layout.listView())
        throw std::logic_error("The main window lacks a control of the sheet options or the output folder.");
    if (!layout.everyPageItem()) throw std::logic_error("The main window lacks its Options menu's Every Page item.");
}

std::string WindowJob::plainText(const QPlainTextEdit* box) {
    QString raw = box->document()->toRawText();
    // toRawText ends each paragraph with U+2029 and leaves no-break spaces alone: lines "ab" and
    // "c" come as ab, U+2029, c, and leave here as ab, line feed, c.
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw.toStdString();
}

bool WindowJob::appendOption(job::Slot slot) { return controls(slot).append->isChecked(); }

std::string WindowJob::fontName(job::Slot slot) { return controls(slot).fontName->currentText().toStdString(); }

std::string WindowJob::fontSize(job::Slot slot) { return controls(slot).fontSize->currentText().toStdString(); }

std::string WindowJob::text(job::Slot slot) { return plainText(controls(slot).text); }

bool WindowJob::allSheets() { return layout_.option(job::kAllSheetsOption)->isChecked(); }

std::string WindowJob::sheetList() { return layout_.lineBox(job::kSheetListBox)->text().toStdString(); }

std::string WindowJob::outputFolder() { return layout_.lineBox(job::kOutputFolderBox)->text().toStdString(); }

bool WindowJob::everyPage() { return layout_.everyPageItem()->isChecked(); }

std::optional<job::SlotPicture> WindowJob::picture(job::Slot slot) {
    // Without a store every slot reads as having no picture, not as an error.
    if (!pictureStore_) return std::nullopt;
    return job::storedPicture(*pictureStore_, slot);
}

int WindowJob::rowCount() { return layout_.listView()->rowCount(); }

std::string WindowJob::rowText(int row) { return layout_.listView()->rowText(row); }

}  // namespace qm::ui
