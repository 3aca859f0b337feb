/*
 * Connects the run to the spreadsheet application through an ApplicationFactory. It checks at
 * start-up that an instance can be made, ending the program when none can. It opens one workbook
 * in a fresh instance. It looks for editor lock files beside the listed workbooks: LockFilesOf
 * feeds WorkbooksOpenElsewhere, whose result StopForOpenExcel turns into a Yes/No question through
 * OpenElsewhereQuestion.
 */
#include "batch/spreadsheet_session.h"

#include <algorithm>
#include <stdexcept>

#include "auxiliary/paths.h"
#include "platform/files.h"

namespace qm::batch {

void CheckExcelInstalled(const ApplicationFactory& factory, app::MessageBoxes& boxes, const std::string& title,
                         const std::function<void()>& endProgram) {
    std::unique_ptr<xl::Application> instance;
    // A factory that throws is treated like one that returns null.
    try {
        instance = factory();
    } catch (...) {
    }
    if (instance) return;  // released here, without Quit
    // Even if the message box itself fails, endProgram is still called.
    try {
        boxes.show(kNotInstalledMessage, title, app::Buttons::Ok, app::Icon::None);
    } catch (...) {
    }
    endProgram();
}

std::unique_ptr<xl::Application> OpenWorkbook(const ApplicationFactory& factory, const std::string& path) {
    std::unique_ptr<xl::Application> instance = factory();
    if (!instance) throw std::runtime_error("The spreadsheet application could not be started.");
    // If Open throws, the unique_ptr destroys the instance as the exception leaves.
    instance->workbooks().Open(path);
    return instance;
}

std::vector<std::string> LockFilesOf(const std::string& workbook) {
    const std::string name = aux::FileNameOfPath(workbook);
    if (name.empty()) return {};
    // The folder keeps its trailing separator. For "/data/a.xlsx" the candidates are
    // "/data/.~lock.a.xlsx#" and "/data/~$a.xlsx".
    const std::string folder = workbook.substr(0, workbook.size() - name.size());
    std::vector<std::string> found;
    for (const std::string& lock : {folder + ".~lock." + name + "#", folder + "~$" + name})
        if (platform::linkStatusOf(lock)) found.push_back(lock);
    return found;
}

std::vector<std::string> WorkbooksOpenElsewhere(const std::vector<std::string>& listed) {
    std::vector<std::string> open;
    for (const std::string& path : listed)
        if (std::find(open.begin(), open.end(), path) == open.end() && !LockFilesOf(path).empty()) open.push_back(path);
    return open;
}

std::string OpenElsewhereQuestion(const std::vector<std::string>& openElsewhere) {
    constexpr std::size_t kShown = 10;
    std::string text = std::string(kExcelOpenWarning) + "\r\n\r\n";
    text += openElsewhere.size() == 1 ? "This workbook is open in another program:"
                                      : "These workbooks are open in another program:";
    for (std::size_t i = 0; i < openElsewhere.size() && i < kShown; ++i) text += "\r\n" + openElsewhere[i];
    // With 13 workbooks, ten are listed, followed by "and 3 more".
    if (openElsewhere.size() > kShown) text += "\r\nand " + std::to_string(openElsewhere.size() - kShown) + " more";
    return text + "\r\n\r\n" + kProceedQuestion;
}

bool StopForOpenExcel(const std::vector<std::string>& openElsewhere, app::MessageBoxes& boxes,
                      const std::string& title) {
    if (openElsewhere.empty()) return false;
    // Any answer other than Yes stops the run.
    return boxes.show(OpenElsewhereQuestion(openElsewhere), title, app::Buttons::YesNo, app::Icon::None) !=
           app::Answer::Yes;
}

}  // namespace qm::batch
