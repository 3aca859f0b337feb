// The page's engine: the entry points the Web Worker (web/engine-worker.js) calls. The worker
// puts the user's workbooks into the engine's file system under the names the user knows, sets
// the job key by key and the list of workbooks, and calls a run, a dry run or a listing; what
// they say comes back through qm_event (Module.onEngineEvent in the worker), one kind and one
// text at a time, while they run.
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/error_report.h"
#include "batch/automation.h"
#include "batch/dry_run.h"
#include "batch/json_text.h"
#include "batch/listing.h"
#include "job/code_help.h"
#include "job/job_schema.h"
#include "job/sheet_list.h"
#include "job/stored_job.h"
#include "settings/ini_job_file.h"
#include "web_host.h"
#include "workbook/passwords.h"

// clang-format off
EM_JS(void, qm_event, (const char* kind, const char* text), {
    Module.onEngineEvent(UTF8ToString(kind), UTF8ToString(text));
});
// clang-format on

namespace {

using qm::batch::jsonString;

qm::web::JobValues values;
std::vector<std::string> workbooks;
// The passwords the user typed for this page's runs, tried on protected workbooks after Excel's
// default one; none: null. Kept in memory only, overwritten when cleared.
std::shared_ptr<qm::wb::Passwords> passwords;
std::string answer;  // what the last call that returns a text returned; valid until the next

void emit(const std::string& kind, const std::string& text) { qm_event(kind.c_str(), text.c_str()); }

std::string jsonList(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t k = 0; k < items.size(); ++k) text += (k ? ", " : "") + jsonString(items[k]);
    return text + "]";
}

std::string partName(qm::batch::HfPart part) { return qm::batch::propertyName(part); }

const char* pageName(qm::batch::HfPage page) {
    switch (page) {
    case qm::batch::HfPage::First: return "first";
    case qm::batch::HfPage::Even: return "even";
    case qm::batch::HfPage::Odd: break;
    }
    return "odd";
}

// A dry run's record of one workbook, for the page's preview.
std::string dryRunJson(const qm::batch::DryRunWorkbook& workbook) {
    std::string text = "{\"source\": " + jsonString(workbook.source) + ", \"output\": " + jsonString(workbook.output) +
                       ", \"sheets\": [";
    for (std::size_t s = 0; s < workbook.sheets.size(); ++s) {
        const qm::batch::DrySheet& sheet = workbook.sheets[s];
        text += (s ? ", " : "") + std::string("{\"position\": ") + std::to_string(sheet.position) +
                ", \"name\": " + jsonString(sheet.name) +
                ", \"missedPages\": " + (sheet.missedPages ? jsonString(*sheet.missedPages) : "null") +
                ", \"sections\": [";
        for (std::size_t k = 0; k < sheet.sections.size(); ++k) {
            const qm::batch::DrySection& section = sheet.sections[k];
            text += (k ? ", " : "") + std::string("{\"part\": ") + jsonString(partName(section.part)) +
                    ", \"page\": " + jsonString(pageName(section.page)) +
                    ", \"before\": " + (section.before ? jsonString(*section.before) : "null") +
                    ", \"after\": " + jsonString(section.after) +
                    ", \"changed\": " + (section.changed() ? "true" : "false") +
                    ", \"problems\": " + jsonList(section.problems) +
                    ", \"picture\": " + (section.picture ? jsonString(*section.picture) : "null") + "}";
        }
        text += "]}";
    }
    return text + "]}";
}

}  // namespace

extern "C" {

// What the page needs from the job's schema and the window: the six slots and their keys, the
// other keys with their defaults, and the font names and sizes the window's boxes offer.
EMSCRIPTEN_KEEPALIVE const char* qm_about() {
    namespace job = qm::job;
    std::string text = "{\"slots\": [";
    for (std::size_t k = 0; k < job::kSlotTable.size(); ++k) {
        const job::SlotInfo& s = job::kSlotTable[k];
        const job::PictureKeys& p = job::pictureKeys(s.slot);
        text += (k ? ", " : "") + std::string("{\"caption\": ") + jsonString(s.caption) +
                ", \"section\": " + jsonString(s.section) + ", \"words\": " + jsonString(s.words) +
                ", \"text\": " + jsonString(s.textControl) + ", \"append\": " + jsonString(s.appendOption) +
                ", \"clear\": " + jsonString(s.clearOption) + ", \"fontName\": " + jsonString(s.fontNameKey) +
                ", \"fontSize\": " + jsonString(s.fontSizeKey) + ", \"picture\": " + jsonString(p.pathKey) +
                ", \"pictureScale\": " + jsonString(p.scaleKey) + "}";
    }
    std::vector<std::string> fonts(job::kFixedFontNames.begin(), job::kFixedFontNames.end());
    std::vector<std::string> sizes(job::kFontSizes.begin(), job::kFontSizes.end());
    text += "], \"defaults\": {\"text\": " + jsonString(job::kDefaultText) +
            ", \"fontName\": " + jsonString(job::kDefaultFontName) +
            ", \"fontSize\": " + jsonString(job::kDefaultFontSize) +
            ", \"sheetList\": " + jsonString(job::kDefaultSheetList) + "}";
    text += ", \"sheetListKey\": " + jsonString(job::kSheetListKey) +
            ", \"everyPageKey\": " + jsonString(job::kEveryPageKey) + ", \"fontNames\": " + jsonList(fonts) +
            ", \"fontSizes\": " + jsonList(sizes) + ", \"codesHelp\": " + jsonString(job::kCodesHelp) + "}";
    answer = text;
    return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE void qm_job_clear() { values.clear(); }
EMSCRIPTEN_KEEPALIVE void qm_job_set(const char* key, const char* value) { values.set(key, value); }
EMSCRIPTEN_KEEPALIVE void qm_files_clear() { workbooks.clear(); }
EMSCRIPTEN_KEEPALIVE void qm_files_add(const char* path) { workbooks.emplace_back(path); }
EMSCRIPTEN_KEEPALIVE void qm_passwords_clear() { passwords.reset(); }
EMSCRIPTEN_KEEPALIVE void qm_passwords_add(const char* password) {
    if (!passwords) passwords = std::make_shared<qm::wb::Passwords>();
    passwords->add(password);
}

// A settings file in the window's INI format, read as the command reads one: {"refused":
// sentence} when it holds no usable job, else {"values": {key: text}} for every key of the job
// it stores, and "refused" too when one of them is a value the window would refuse.
EMSCRIPTEN_KEEPALIVE const char* qm_read_settings(const char* path) {
    const qm::app::IniJobFile file(path);
    if (const qm::Status usable = file.checkJobFile(); !usable) {
        answer = "{\"refused\": " + jsonString(usable.fault().what) + "}";
        return answer.c_str();
    }
    std::vector<std::string> keys;
    for (const qm::job::SlotInfo& s : qm::job::kSlotTable) {
        const qm::job::PictureKeys& p = qm::job::pictureKeys(s.slot);
        keys.insert(keys.end(), {s.textControl, s.appendOption, s.clearOption, s.fontNameKey, s.fontSizeKey, p.pathKey,
                                 p.scaleKey});
    }
    keys.insert(keys.end(), {qm::job::kSheetListKey, qm::job::kOutputFolderKey, qm::job::kEveryPageKey});
    std::string text = "{\"values\": {";
    bool first = true;
    for (const std::string& key : keys) {
        // A key the file does not hold reads as the one fallback no stored text can equal.
        static const std::string kAbsent(1, '\0');
        const std::string value = file.read(key, kAbsent);
        if (value == kAbsent) continue;
        text += (first ? "" : ", ") + jsonString(key) + ": " + jsonString(value);
        first = false;
    }
    text += "}";
    qm::job::StoredJob job(file, {}, "");
    if (const qm::Status read = job.readAll(); !read) text += ", \"refused\": " + jsonString(read.fault().what);
    answer = text + "}";
    return answer.c_str();
}

// Runs the job over the workbooks, saving into `outputFolder` (or, with `dryRun`, describing
// each as "dry-run" and "dry-run-text" events instead). `sheets` is the sheet list, "" for
// every worksheet. Returns the command's exit status: 0 without reports, 1 with, 2 when nothing
// was run ("refused" says why).
EMSCRIPTEN_KEEPALIVE int qm_run(int dryRun, const char* sheets, const char* outputFolder) {
    try {
        // The job as the page set it, read as the command reads a settings file: a value the
        // window would refuse stops the run with its sentence.
        const std::string sheetList = sheets;
        if (!sheetList.empty()) {
            if (const qm::Status named = qm::job::checkSheetListNamesWorksheet(sheetList); !named) {
                emit("refused", named.fault().what);
                return 2;
            }
        }
        qm::job::StoredJob job(values, workbooks, outputFolder);
        if (!sheetList.empty()) job.useSheetList(sheetList);
        job.overrideOutputFolder(outputFolder);
        if (const qm::Status read = job.readAll(); !read) {
            emit("refused", read.fault().what);
            return 2;
        }
        qm::batch::DryRunRecorder recorder([](qm::batch::DryRunWorkbook workbook) {
            std::ostringstream described;
            qm::batch::writeDryRunWorkbook(described, workbook);
            emit("dry-run", dryRunJson(workbook));
            emit("dry-run-text", described.str());
        });
        recorder.usePasswords(passwords);
        qm::web::WebHost host(job, workbooks,
                              dryRun ? recorder.applicationFactory() : qm::batch::engineApplicationFactory(passwords),
                              dryRun != 0, emit);
        const qm::batch::RunResult result = host.run();
        if (result.outcome == qm::batch::RunOutcome::NoFiles || result.outcome == qm::batch::RunOutcome::NoOutputFolder)
            return 2;
        return host.record().counts().reports == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        emit("refused", e.what());
        return 2;
    }
}

// Lists the page setup of every worksheet of the workbooks: "listed" with each workbook's rows
// as `--list --format json` writes them, or "unread" with the sentence the run would report;
// then "listing-csv" and "listing-json" with the whole listing as the command writes it.
// Returns 1 when a workbook could not be read, else 0.
EMSCRIPTEN_KEEPALIVE int qm_list() {
    std::vector<qm::batch::ListedWorkbook> listed;
    bool unread = false;
    for (const std::string& path : workbooks) {
        listed.push_back(qm::batch::readListedWorkbook(path, passwords.get()));
        if (listed.back().failure) {
            unread = true;
            emit("unread", jsonList({path, qm::app::onOneLine(*listed.back().failure)}));
        } else {
            emit("listed", qm::batch::listingText({listed.back()}, qm::batch::ListFormat::Json));
        }
    }
    emit("listing-csv", qm::batch::listingText(listed, qm::batch::ListFormat::Csv));
    emit("listing-json", qm::batch::listingText(listed, qm::batch::ListFormat::Json));
    emit("listing-text", qm::batch::listingText(listed, qm::batch::ListFormat::Text));
    return unread ? 1 : 0;
}

}  // extern "C"
