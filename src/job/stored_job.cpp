#include "job/stored_job.h"

#include <stdexcept>

namespace qm::job {

StoredJob::StoredJob(const app::SettingsStore& store, std::vector<std::string> workbooks,
                     std::string defaultOutputFolder)
    : store_(store), workbooks_(std::move(workbooks)), defaultOutputFolder_(std::move(defaultOutputFolder)) {}

std::optional<std::string> StoredJob::readAll() {
    snapshot_.reset();
    // Every stored option is checked, the clear options too: the window refuses a bad one
    // all the same, and its job then is not the one the file describes.
    for (int option = 1; option <= kStoredOptions; ++option) {
        const std::string key = optionKey(option);
        const std::string stored = store_.read(key, optionDefault(option));
        if (!parseBoolean(stored)) return refusedBooleanSentence(key, stored);
    }
    const std::string everyPageText = store_.read(kEveryPageKey, kDefaultEveryPage);
    if (!parseBoolean(everyPageText)) return refusedBooleanSentence(kEveryPageKey, everyPageText);
    Snapshot snapshot;
    for (const Slot slot : kSlots) {
        StoredSlot& stored = snapshot.slotValues[static_cast<std::size_t>(slot)];
        stored.append = appendOption(slot);
        stored.fontName = fontName(slot);
        stored.fontSize = fontSize(slot);
        stored.text = text(slot);
    }
    snapshot.sheetList = storedSheetList();
    snapshot.outputFolder = storedOutputFolder();
    snapshot.everyPage = *parseBoolean(everyPageText);
    snapshot_ = std::move(snapshot);
    return std::nullopt;
}

void StoredJob::useSheetList(std::string list) { sheetList_ = std::move(list); }

void StoredJob::overrideOutputFolder(std::string folder) { outputFolder_ = std::move(folder); }

void StoredJob::useEveryPage() { everyPageGiven_ = true; }

bool StoredJob::everyPage() {
    if (everyPageGiven_) return true;
    if (snapshot_) return snapshot_->everyPage;
    return settingToBool(kEveryPageKey, store_.read(kEveryPageKey, kDefaultEveryPage));
}

bool StoredJob::appendOption(Slot slot) {
    if (snapshot_) return snapshot_->slotValues[static_cast<std::size_t>(slot)].append;
    const SlotInfo& info = slotInfo(slot);
    // The window restores the append option and then its partner: a clear option stored as
    // True takes the choice, whatever the append option holds, as clicking it would.
    const bool append = settingToBool(info.appendOption, store_.read(info.appendOption, kDefaultAppend));
    const bool clear = settingToBool(info.clearOption, store_.read(info.clearOption, kDefaultClear));
    return append && !clear;
}

std::string StoredJob::fontName(Slot slot) {
    if (snapshot_) return snapshot_->slotValues[static_cast<std::size_t>(slot)].fontName;
    return store_.read(slotInfo(slot).fontNameKey, kDefaultFontName);
}

std::string StoredJob::fontSize(Slot slot) {
    if (snapshot_) return snapshot_->slotValues[static_cast<std::size_t>(slot)].fontSize;
    return store_.read(slotInfo(slot).fontSizeKey, kDefaultFontSize);
}

std::string StoredJob::text(Slot slot) {
    if (snapshot_) return snapshot_->slotValues[static_cast<std::size_t>(slot)].text;
    return store_.read(slotInfo(slot).textControl, kDefaultText);
}

bool StoredJob::allSheets() { return !sheetList_.has_value(); }

std::string StoredJob::sheetList() {
    if (sheetList_) return *sheetList_;
    return snapshot_ ? snapshot_->sheetList : storedSheetList();
}

std::string StoredJob::storedSheetList() const { return store_.read(kSheetListKey, kDefaultSheetList); }

std::string StoredJob::outputFolder() {
    if (outputFolder_) return *outputFolder_;
    return snapshot_ ? snapshot_->outputFolder : storedOutputFolder();
}

std::string StoredJob::storedOutputFolder() const { return store_.read(kOutputFolderKey, defaultOutputFolder_); }

int StoredJob::rowCount() { return static_cast<int>(workbooks_.size()); }

std::string StoredJob::rowText(int row) {
    if (row < 1 || row > rowCount())
        throw std::out_of_range("The file list has no row " + std::to_string(row) + "; it has " +
                                std::to_string(rowCount()) + " rows.");
    return workbooks_[static_cast<std::size_t>(row - 1)];
}

}  // namespace qm::job
