/*
 * Answers JobSource from the settings store in two modes. Before readAll, each answer reads the
 * store anew; after a successful readAll, each answer comes from the Snapshot it filled. Values
 * given for the run through useSheetList, overrideOutputFolder, useEveryPage and usePicture sit in
 * their own fields and take precedence over both. storedPicture reads a slot's picture keys for
 * any reader, and writeJob goes the other way, writing any JobSource back under the same keys.
 */
#include "job/stored_job.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/decimal_number.h"

namespace qm::job {

StoredJob::StoredJob(const app::SettingsReader& store, std::vector<std::string> workbooks,
                     std::string defaultOutputFolder)
    : store_(store), workbooks_(std::move(workbooks)), defaultOutputFolder_(std::move(defaultOutputFolder)) {}

Status StoredJob::readAll() {
    // Reset first so that the reads below go to the store itself. It also means a failure leaves
    // no snapshot, so the job answers from the store again.
    snapshot_.reset();
    // Every stored option is checked, the clear options too: the window refuses a bad one
    // all the same, and its job then is not the one the file describes.
    for (int option = 1; option <= kStoredOptions; ++option) {
        const std::string key = optionKey(option);
        const std::string stored = store_.read(key, optionDefault(option));
        if (!parseBoolean(stored)) return fault(refusedBooleanSentence(key, stored));
    }
    const std::string everyPageText = store_.read(kEveryPageKey, kDefaultEveryPage);
    if (!parseBoolean(everyPageText)) return fault(refusedBooleanSentence(kEveryPageKey, everyPageText));
    for (const Slot slot : kSlots) {
        // picture() throws on a bad scale. Calling it here, before any snapshot exists, means the
        // building loop below meets neither a refused option nor a refused scale.
        try {
            picture(slot);
        } catch (const std::runtime_error& e) {
            return fault(e.what());
        }
    }
    // snapshot_ is still empty, so each accessor below reads the store. snapshot_ is set only once
    // every slot is filled.
    Snapshot snapshot;
    for (const Slot slot : kSlots) {
        StoredSlot& stored = snapshot.slotValues[static_cast<std::size_t>(slot)];
        stored.append = appendOption(slot);
        stored.fontName = fontName(slot);
        stored.fontSize = fontSize(slot);
        stored.text = text(slot);
        stored.picture = picture(slot);
    }
    snapshot.sheetList = storedSheetList();
    snapshot.outputFolder = storedOutputFolder();
    // parseBoolean already accepted this text above, so the optional holds a value.
    snapshot.everyPage = *parseBoolean(everyPageText);
    snapshot_ = std::move(snapshot);
    return {};
}

void StoredJob::useSheetList(std::string list) { sheetList_ = std::move(list); }

void StoredJob::overrideOutputFolder(std::string folder) { outputFolder_ = std::move(folder); }

void StoredJob::useEveryPage() { everyPageGiven_ = true; }

bool StoredJob::everyPage() {
    // A given Every Page can only switch it on; a stored True is never turned off here.
    if (everyPageGiven_) return true;
    if (snapshot_) return snapshot_->everyPage;
    return settingToBool(kEveryPageKey, store_.read(kEveryPageKey, kDefaultEveryPage));
}

void StoredJob::usePicture(Slot slot, std::string path) {
    pictureGiven_[static_cast<std::size_t>(slot)] = std::move(path);
}

std::optional<SlotPicture> storedPicture(const app::SettingsReader& store, Slot slot,
                                         const std::optional<std::string>& path) {
    const PictureKeys& keys = pictureKeys(slot);
    // An empty file name, stored or given, means no picture, and the scale is then neither read
    // nor checked.
    const std::string file = path ? *path : store.read(keys.pathKey, kDefaultPicture);
    if (file.empty()) return std::nullopt;
    const std::string scaleText = store.read(keys.scaleKey, kDefaultPictureScale);
    char* end = nullptr;
    const double scale = std::strtod(scaleText.c_str(), &end);
    // strtod must consume the whole text, and the value must lie above 0 and at most 10000. "62.5"
    // gives 62.5. "50%" stops early, and "0", "-5" and "nan" fail the range test.
    if (scaleText.empty() || end != scaleText.c_str() + scaleText.size() || !(scale > 0) || scale > 10000)
        throw std::runtime_error("The setting \"" + std::string(keys.scaleKey) + "\" holds \"" + scaleText +
                                 "\", which is not a percentage from above 0 to 10000.");
    return SlotPicture{file, scale};
}

std::optional<SlotPicture> StoredJob::picture(Slot slot) {
    const auto i = static_cast<std::size_t>(slot);
    // A picture given for the run bypasses the snapshot: its file comes from pictureGiven_, while
    // its scale is read from the store anew.
    if (snapshot_ && !pictureGiven_[i]) return snapshot_->slotValues[i].picture;
    return storedPicture(store_, slot, pictureGiven_[i]);
}

bool StoredJob::appendOption(Slot slot) {
    if (snapshot_) return snapshot_->slotValues[static_cast<std::size_t>(slot)].append;
    const SlotInfo& info = slotInfo(slot);
    // The window restores the append option and then its partner: a clear option stored as
    // True takes the choice, whatever the append option holds, as clicking it would.
    const bool append = settingToBool(info.appendOption, store_.read(info.appendOption, kDefaultAppend));
    const bool clear = settingToBool(info.clearOption, store_.read(info.clearOption, kDefaultClear));
    // Append True with clear True gives false, clear-and-use mode. Only append True with clear
    // False gives append mode.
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

// The mode follows useSheetList alone: a stored sheet list never takes the job out of
// every-worksheet mode.
bool StoredJob::allSheets() { return !sheetList_.has_value(); }

std::string StoredJob::sheetList() {
    if (sheetList_) return *sheetList_;
    // A list given by useSheetList comes before both the snapshot and the store.
    return snapshot_ ? snapshot_->sheetList : storedSheetList();
}

std::string StoredJob::storedSheetList() const { return store_.read(kSheetListKey, kDefaultSheetList); }

std::string StoredJob::outputFolder() {
    if (outputFolder_) return *outputFolder_;
    return snapshot_ ? snapshot_->outputFolder : storedOutputFolder();
}

std::string StoredJob::storedOutputFolder() const { return store_.read(kOutputFolderKey, defaultOutputFolder_); }

void writeJob(JobSource& job, app::SettingsStore& store) {
    for (const SlotInfo& info : kSlotTable) {
        // appendOption is read once per slot, and both partner options are written from it, so the
        // stored pair is one True and one False.
        const bool append = job.appendOption(info.slot);
        store.write(info.textControl, job.text(info.slot));
        store.write(info.appendOption, booleanText(append));
        store.write(info.clearOption, booleanText(!append));
        store.write(info.fontNameKey, job.fontName(info.slot));
        store.write(info.fontSizeKey, job.fontSize(info.slot));
        const PictureKeys& keys = pictureKeys(info.slot);
        const std::optional<SlotPicture> picture = job.picture(info.slot);
        store.write(keys.pathKey, picture ? picture->path : kDefaultPicture);
        // Without a picture the scale key is not written, so the store keeps whatever scale it
        // held.
        if (picture) {
            // The shortest text that reads back as the same number: "100", "62.5".
            store.write(keys.scaleKey, platform::decimalText(picture->scalePercent));
        }
    }
    store.write(kEveryPageKey, booleanText(job.everyPage()));
    // A job on every worksheet, or one with an empty list, writes no sheet list, so the store
    // keeps the list it held. The folder below follows the same rule.
    if (!job.allSheets() && !job.sheetList().empty()) store.write(kSheetListKey, job.sheetList());
    if (!job.savesInPlace() && !job.outputFolder().empty()) store.write(kOutputFolderKey, job.outputFolder());
}

int StoredJob::rowCount() { return static_cast<int>(workbooks_.size()); }

std::string StoredJob::rowText(int row) {
    // Rows are 1-based as in JobSource. Row 0, or one past the end, throws std::out_of_range
    // naming the row asked for and the row count.
    if (row < 1 || row > rowCount())
        throw std::out_of_range("The file list has no row " + std::to_string(row) + "; it has " +
                                std::to_string(rowCount()) + " rows.");
    return workbooks_[static_cast<std::size_t>(row - 1)];
}

}  // namespace qm::job
