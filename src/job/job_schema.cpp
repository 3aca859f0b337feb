/*
 * Builds the settings keys from design numbers and gives each option its default from the slot
 * table.
 */
#include "job/job_schema.h"

namespace qm::job {

std::string optionKey(int option) { return "Option" + std::to_string(option); }

std::string textKey(int box) { return "Text" + std::to_string(box); }

// Append numbers give "1"; every other number gives "0", for example 3 gives "1" and 4 gives "0".
const char* optionDefault(int option) {
    for (const SlotInfo& info : kSlotTable)
        if (info.appendNumber == option) return kDefaultAppend;
    return kDefaultClear;
}

}  // namespace qm::job
