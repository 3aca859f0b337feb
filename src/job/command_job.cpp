/*
 * Answers each JobSource question from the command-line overrides when they give a value and from
 * the base job otherwise. Slot text, mode and fonts are replaced field by field. Named sheets are
 * added after the base's names. The output folder, every-page flag, pictures and list rows always
 * come from the base.
 */
#include "job/command_job.h"

#include <utility>

namespace qm::job {

CommandLineJob::CommandLineJob(JobSource& base, JobOverrides overrides)
    : base_(base), overrides_(std::move(overrides)) {}

bool CommandLineJob::stampsSlot(Slot slot) {
    // With givenSlotsOnly set, a slot the command line does not name is never stamped. A named
    // slot is still stamped only if the base job stamps it.
    if (overrides_.givenSlotsOnly && !overrides_.slot(slot).given()) return false;
    return base_.stampsSlot(slot);
}

bool CommandLineJob::appendOption(Slot slot) {
    const auto& given = overrides_.slot(slot).append;
    return given ? *given : base_.appendOption(slot);
}

std::string CommandLineJob::fontName(Slot slot) {
    const auto& given = overrides_.slot(slot).fontName;
    return given ? *given : base_.fontName(slot);
}

std::string CommandLineJob::fontSize(Slot slot) {
    const auto& given = overrides_.slot(slot).fontSize;
    return given ? *given : base_.fontSize(slot);
}

std::string CommandLineJob::text(Slot slot) {
    const auto& given = overrides_.slot(slot).text;
    return given ? *given : base_.text(slot);
}

// The job covers all sheets only when the base does and no sheet names were given.
bool CommandLineJob::allSheets() { return base_.allSheets() && overrides_.sheetNames.empty(); }

std::string CommandLineJob::sheetList() {
    // When names are given and the base covers all sheets, the empty list lets the names alone
    // choose. When the base lists positions, those positions stay and the names are added to them.
    if (!overrides_.sheetNames.empty() && base_.allSheets()) return "";
    return base_.sheetList();
}

std::string CommandLineJob::outputFolder() { return base_.outputFolder(); }

std::vector<std::string> CommandLineJob::sheetNames() {
    std::vector<std::string> names = base_.sheetNames();
    names.insert(names.end(), overrides_.sheetNames.begin(), overrides_.sheetNames.end());
    return names;
}

// A workbook is saved in place when either the command line or the base asks for it.
bool CommandLineJob::savesInPlace() { return overrides_.inPlace || base_.savesInPlace(); }

bool CommandLineJob::everyPage() { return base_.everyPage(); }

std::optional<SlotPicture> CommandLineJob::picture(Slot slot) { return base_.picture(slot); }

int CommandLineJob::rowCount() { return base_.rowCount(); }

std::string CommandLineJob::rowText(int row) { return base_.rowText(row); }

}  // namespace qm::job
