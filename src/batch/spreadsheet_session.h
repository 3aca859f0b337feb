// The program's contact with the spreadsheet application: the start-up check that an instance
// can be made at all, the opening of one workbook in a fresh instance, the test whether a listed
// workbook is open in an editor, and the question built on that test.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/message_boxes.h"
#include "batch/automation.h"

namespace qm::batch {

// Five paragraphs with an empty line between them.
inline constexpr char kNotInstalledMessage[] =
    "Error 842001. A normal instance of Excel could not be created.\r\n\r\n"
    "1. Please make sure Excel is installed on this computer.\r\n\r\n"
    "2. Please open Excel normally and make sure a blank spreadsheet opens immediately without any "
    "interrupting window (such as an Excel file recovery window).\r\n\r\n"
    "3. Please make sure that when you double-click on a XLS or XLSX file that Excel opens normally "
    "without any interrupting messages.\r\n\r\n"
    "4. All versions of Excel are supported by this software except for the rare Excel Starter and "
    "Student editions.";

inline constexpr char kExcelOpenWarning[] = "Excel may be open. It is recommended that you close Excel first.";
inline constexpr char kProceedQuestion[] = "Would you like to proceed anyway?";

// Makes an instance and lets it go at once. When none can be made, shows the message above
// (OK, no icon, the application title) and then calls `endProgram`, which is not meant to
// return. Every failure inside is absorbed.
void CheckExcelInstalled(const ApplicationFactory& factory, app::MessageBoxes& boxes, const std::string& title,
                         const std::function<void()>& endProgram);

// A new instance with the workbook at `path` opened in it (last in its Workbooks). Throws when
// the instance cannot be made or the workbook cannot be opened; the instance then goes.
std::unique_ptr<xl::Application> OpenWorkbook(const ApplicationFactory& factory, const std::string& path);

// The lock files an editor keeps beside a workbook while it has it open: LibreOffice's
// ".~lock.NAME#" and Excel's owner file "~$NAME", those that exist, in that order. A lock file
// left behind by an editor that crashed counts as well: only the user can tell it apart.
std::vector<std::string> LockFilesOf(const std::string& workbook);

// The workbooks of `listed` that have a lock file, each once, in the list's order.
std::vector<std::string> WorkbooksOpenElsewhere(const std::vector<std::string>& listed);

// The question asked before a run when `openElsewhere` names workbooks: the two sentences of
// the open-application question, with those workbooks listed between them (the first ten, and
// how many more).
std::string OpenElsewhereQuestion(const std::vector<std::string>& openElsewhere);

// True when the run must not start: a listed workbook is open elsewhere and the user answers
// No to the question above (Yes/No, no icon, the application title).
bool StopForOpenExcel(const std::vector<std::string>& openElsewhere, app::MessageBoxes& boxes,
                      const std::string& title);

}  // namespace qm::batch
