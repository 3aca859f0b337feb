#include "batch/spreadsheet_session.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qm::batch {

void CheckExcelInstalled(const ApplicationFactory& factory, app::MessageBoxes& boxes, const std::string& title,
                         const std::function<void()>& endProgram) {
    std::unique_ptr<xl::Application> instance;
    try {
        instance = factory();
    } catch (...) {
    }
    if (instance) return;  // released here, without Quit
    try {
        boxes.show(kNotInstalledMessage, title, app::Buttons::Ok, app::Icon::None);
    } catch (...) {
    }
    endProgram();
}

std::unique_ptr<xl::Application> OpenWorkbook(const ApplicationFactory& factory, const std::string& path) {
    std::unique_ptr<xl::Application> instance = factory();
    if (!instance) throw std::runtime_error("The spreadsheet application could not be started.");
    instance->workbooks().Open(path);
    return instance;
}

namespace {

constexpr std::array<const char*, 4> kSpreadsheetPrograms = {"soffice.bin", "soffice", "oosplash", "gnumeric"};

bool isSpreadsheetProgram(const std::string& name) {
    return std::find(kSpreadsheetPrograms.begin(), kSpreadsheetPrograms.end(), name) != kSpreadsheetPrograms.end();
}

std::string fileNameOf(const std::string& command) {
    const std::size_t slash = command.rfind('/');
    return slash == std::string::npos ? command : command.substr(slash + 1);
}

// The real user id from a process's status file; false when the file cannot be read.
bool readUid(const std::filesystem::path& status, unsigned& uid) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            return static_cast<bool>(fields >> uid);
        }
    }
    return false;
}

}  // namespace

std::vector<ProcessInfo> RunningProcesses() {
    std::vector<ProcessInfo> processes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        ProcessInfo info;
        if (!readUid(entry.path() / "status", info.uid)) continue;
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, info.comm);
        // The command line's words are separated by NULs; the first is the command.
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::getline(cmdline, info.argv0, '\0');
        processes.push_back(std::move(info));
    }
    return processes;
}

bool IsExcelRunning(const std::vector<ProcessInfo>& processes, unsigned uid) {
    return std::any_of(processes.begin(), processes.end(), [uid](const ProcessInfo& p) {
        return p.uid == uid && (isSpreadsheetProgram(p.comm) || isSpreadsheetProgram(fileNameOf(p.argv0)));
    });
}

bool IsExcelRunning() {
    try {
        return IsExcelRunning(RunningProcesses(), static_cast<unsigned>(::getuid()));
    } catch (...) {
        return false;
    }
}

bool StopForOpenExcel(const std::function<bool()>& isExcelRunning, app::MessageBoxes& boxes, const std::string& title) {
    if (!isExcelRunning()) return false;
    return boxes.show(kExcelOpenQuestion, title, app::Buttons::YesNo, app::Icon::None) != app::Answer::Yes;
}

}  // namespace qm::batch
