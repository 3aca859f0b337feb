// The program's contact with the spreadsheet application: the start-up check that an instance
// can be made at all, the opening of one workbook in a fresh instance, the test whether the
// user has a spreadsheet application running, and the question built on that test.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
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

inline constexpr char kExcelOpenQuestion[] =
    "Excel may be open. It is recommended that you close Excel first.\r\n\r\n"
    "Would you like to proceed anyway?";

// Makes an instance and lets it go at once. When none can be made, shows the message above
// (OK, no icon, the application title) and then calls `endProgram`, which is not meant to
// return. Every failure inside is absorbed.
void CheckExcelInstalled(const ApplicationFactory& factory, app::MessageBoxes& boxes, const std::string& title,
                         const std::function<void()>& endProgram);

// A new instance with the workbook at `path` opened in it (last in its Workbooks). Throws when
// the instance cannot be made or the workbook cannot be opened; the instance then goes.
std::unique_ptr<xl::Application> OpenWorkbook(const ApplicationFactory& factory, const std::string& path);

// A running process, as far as the test for a running spreadsheet application looks at it.
using ProcessInfo = platform::ProcessInfo;

// Every process the system shows; those that end while being read are left out.
std::vector<ProcessInfo> RunningProcesses();

// True when one of `processes` belongs to `uid` and is LibreOffice (soffice.bin, soffice,
// oosplash) or Gnumeric (gnumeric), by short name or by the file name of its command.
bool IsExcelRunning(const std::vector<ProcessInfo>& processes, unsigned uid);
// The same for the processes running now and the current user.
bool IsExcelRunning();

// True when the run must not start: a spreadsheet application is running and the user
// answers No to the question above (Yes/No, no icon, the application title).
bool StopForOpenExcel(const std::function<bool()>& isExcelRunning, app::MessageBoxes& boxes, const std::string& title);

}  // namespace qm::batch
