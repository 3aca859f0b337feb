// The command line of quillmarch-batch: its usage and its options, read and checked before
// anything runs.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job/command_job.h"
#include "job/job_schema.h"
#include "platform/result.h"

namespace qm::command {

extern const char kUsage[];

struct Options {
    std::optional<std::string> settingsFile;
    std::optional<std::string> sheets;
    std::optional<std::string> output;
    std::optional<std::string> format;
    std::optional<std::string> report;
    std::optional<std::string> saveSettings;
    std::vector<std::string> filesFrom;
    std::vector<std::string> passwordFiles;
    std::vector<std::string> workbooks;
    bool help = false;
    bool version = false;
    bool nulSeparated = false;
    bool list = false;
    bool dryRun = false;
    bool everyPage = false;
    bool ignoreLocks = false;
    bool noSettings = false;
    bool showSettings = false;
    std::vector<std::pair<job::Slot, std::string>> pictures;
    // The texts, modes, fonts and sizes of the slots, the worksheets by name and --in-place
    // (JobOverrides::givenSlotsOnly is left to the caller, from `noSettings`).
    job::JobOverrides overrides;
};

// Reads the arguments (the program's name first) into `options`; fails with a sentence saying
// what is wrong with them, naming the option. The arguments are taken as the bytes they are: a
// file name, a text or a worksheet's name need not be valid in any encoding.
Status parseArguments(const std::vector<std::string>& args, Options& options);

}  // namespace qm::command
