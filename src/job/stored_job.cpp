#include "job/stored_job.h"

#include <stdexcept>

#include "job/sheet_list.h"

namespace qm::job {

namespace {

bool equalsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return i == a.size() && !b[i];
}

}  // namespace

bool settingToBool(const std::string& key, const std::string& value) {
    if (equalsIgnoringCase(value, "true")) return true;
    if (equalsIgnoringCase(value, "false")) return false;
    if (const auto number = parseDecimalNumber(value)) return *number != 0;
    throw std::runtime_error("The setting \"" + key + "\" holds \"" + value +
                             "\", which is neither True, False nor a number.");
}

StoredJob::StoredJob(const app::SettingsStore& store, std::vector<std::string> workbooks,
                     std::string defaultOutputFolder)
    : store_(store), workbooks_(std::move(workbooks)), defaultOutputFolder_(std::move(defaultOutputFolder)) {}

void StoredJob::useSheetList(std::string list) { sheetList_ = std::move(list); }

void StoredJob::overrideOutputFolder(std::string folder) { outputFolder_ = std::move(folder); }

bool StoredJob::appendOption(Slot slot) {
    const char* key = slotInfo(slot).appendOption;
    return settingToBool(key, store_.read(key, "1"));
}

std::string StoredJob::fontName(Slot slot) { return store_.read(slotInfo(slot).fontNameKey, "Arial"); }

std::string StoredJob::fontSize(Slot slot) { return store_.read(slotInfo(slot).fontSizeKey, "12"); }

std::string StoredJob::text(Slot slot) { return store_.read(slotInfo(slot).textControl, ""); }

bool StoredJob::allSheets() { return !sheetList_.has_value(); }

std::string StoredJob::sheetList() { return sheetList_ ? *sheetList_ : store_.read("Text7", "1 2 3"); }

std::string StoredJob::outputFolder() {
    return outputFolder_ ? *outputFolder_ : store_.read("Text8", defaultOutputFolder_);
}

int StoredJob::rowCount() { return static_cast<int>(workbooks_.size()); }

std::string StoredJob::rowText(int row) {
    if (row < 1 || row > rowCount())
        throw std::out_of_range("The file list has no row " + std::to_string(row) + "; it has " +
                                std::to_string(rowCount()) + " rows.");
    return workbooks_[static_cast<std::size_t>(row - 1)];
}

}  // namespace qm::job
