#include "batch/spreadsheet_session.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "platform/process.h"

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

}  // namespace

std::vector<ProcessInfo> RunningProcesses() { return platform::runningProcesses(); }

bool IsExcelRunning(const std::vector<ProcessInfo>& processes, unsigned uid) {
    return std::any_of(processes.begin(), processes.end(), [uid](const ProcessInfo& p) {
        return p.uid == uid && (isSpreadsheetProgram(p.comm) || isSpreadsheetProgram(fileNameOf(p.argv0)));
    });
}

bool IsExcelRunning() {
    try {
        return IsExcelRunning(RunningProcesses(), platform::currentUser());
    } catch (...) {
        return false;
    }
}

bool StopForOpenExcel(const std::function<bool()>& isExcelRunning, app::MessageBoxes& boxes, const std::string& title) {
    if (!isExcelRunning()) return false;
    return boxes.show(kExcelOpenQuestion, title, app::Buttons::YesNo, app::Icon::None) != app::Answer::Yes;
}

}  // namespace qm::batch
