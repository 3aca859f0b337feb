/*
 * Builds the multi-line text that describes a job. It gives the settings source, then one line for
 * each slot in kSlotTable (mode, text, font and size, or "not stamped"), then a picture line for
 * each stamped slot that has one, then the sheets, output and every-page lines. Every user text is
 * quoted through jsonString. Values are read from JobSource while the text is built, so a read
 * that throws stops the description.
 */
#include "job_summary.h"

#include <charconv>
#include <vector>

#include "batch/json_text.h"
#include "job/setting_value.h"

namespace qm::command {

namespace {

using batch::jsonString;

std::string quotedList(const std::vector<std::string>& items) {
    std::string out;
    // The separator is added only once the output is non-empty, so {"A", "B"} gives the two quoted
    // names joined by ", " with no leading comma.
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + jsonString(item);
    return out;
}

std::string sheets(job::JobSource& job) {
    if (job.allSheets()) return "every worksheet";
    std::vector<std::string> parts;
    if (const std::string list = job.sheetList(); !list.empty()) parts.push_back("positions " + jsonString(list));
    if (const std::vector<std::string> names = job.sheetNames(); !names.empty())
        parts.push_back("named " + quotedList(names));
    // This is reached when the job neither takes all sheets nor names positions or sheets.
    if (parts.empty()) return "none";
    // There can be at most two parts: positions first, then names.
    return parts.size() == 1 ? parts[0] : parts[0] + "; " + parts[1];
}

}  // namespace

std::string describeJob(job::JobSource& job, const std::optional<std::string>& settingsFile) {
    std::string out = "settings: " + (settingsFile ? jsonString(*settingsFile) : std::string("none")) + "\n";
    for (const job::SlotInfo& info : job::kSlotTable) {
        out += std::string(info.section) + " " + info.words + ": ";
        if (!job.stampsSlot(info.slot)) {
            out += "not stamped\n";
            continue;
        }
        const std::string size = job.fontSize(info.slot);
        // A size that isPrintedFontSize accepts is printed bare; any other size is quoted with
        // JSON escapes.
        out += std::string(job.appendOption(info.slot) ? "append " : "replace ") + jsonString(job.text(info.slot)) +
               ", font " + jsonString(job.fontName(info.slot)) + ", size " +
               (job::isPrintedFontSize(size) ? size : jsonString(size)) + "\n";
    }
    // This second pass puts all picture lines after every slot's text line.
    for (const job::SlotInfo& info : job::kSlotTable) {
        if (!job.stampsSlot(info.slot)) continue;
        const std::optional<job::SlotPicture> picture = job.picture(info.slot);
        if (!picture) continue;
        char scale[32];
        // to_chars writes no terminator. `written.ptr` marks where the digits end, and the string
        // is built from that range.
        const auto written = std::to_chars(scale, scale + sizeof scale, picture->scalePercent);
        out += std::string(info.section) + " picture: " + jsonString(picture->path) + ", " +
               std::string(scale, written.ptr) + "%\n";
    }
    out += "sheets: " + sheets(job) + "\n";
    const std::string output = job.outputFolder();
    // savesInPlace is checked first, so an in-place job never shows its folder.
    out += "output: " +
           (job.savesInPlace() ? std::string("each workbook over itself")
            : output.empty()   ? std::string("none")
                               : jsonString(output)) +
           "\n";
    out += std::string("every page: ") + (job.everyPage() ? "yes" : "no") + "\n";
    return out;
}

}  // namespace qm::command
