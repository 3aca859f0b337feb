// The system dialogs the adding actions, the picture choice and the listing's export open, and the run's question
// for a workbook's password, behind an interface: the window shows them with Qt, tests answer them from a script.
// Every dialog is modal and returns when the user has answered it.
#pragma once

#include <string>
#include <vector>

namespace qm::app {

struct OpenFilesAnswer {
    enum class Outcome {
        Cancelled,
        Chosen,   // `paths` holds the chosen files, full paths, in the dialog's order
        TooMany,  // the dialog could not hand back all chosen names
    };
    Outcome outcome = Outcome::Cancelled;
    std::vector<std::string> paths;
};

// The answer to the question for a password-protected workbook's password.
struct PasswordAnswer {
    bool skipped = true;  // Skip: the workbook is left out, and reported as one that needs a password
    std::string password;
    bool forTheRest = false;  // "Use for the other protected workbooks of this run"
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The open-file dialog, several files allowed. `filter` is a name and its patterns in
    // brackets: "Excel Files (*.xl*)".
    virtual OpenFilesAnswer openFiles(const std::string& title, const std::string& filter) = 0;

    // The open-file dialog for one file, `filter` as for openFiles(). The chosen file's full
    // path, or "" when cancelled.
    virtual std::string openFile(const std::string& title, const std::string& filter) = 0;

    // A text prompt with OK and Cancel, `preset` as the answer offered. Cancel gives "".
    // CR LF and a lone CR in `text` are line breaks.
    virtual std::string prompt(const std::string& text, const std::string& title, const std::string& preset) = 0;

    // The folder browser, opened at `start` when that folder exists. Only folders can be
    // chosen. The chosen folder's path, or "" when cancelled.
    virtual std::string browseFolder(const std::string& prompt, const std::string& start) = 0;

    // The save-file dialog, `filter` as for openFiles(), opened with `preset` as the proposed
    // file. The chosen path (the user has agreed to replace a file that exists), or "" when
    // cancelled.
    virtual std::string saveFile(const std::string& title, const std::string& filter, const std::string& preset) = 0;

    // "Enter the password to open FILE:" (the file's name), the password masked, the checkbox
    // "Use for the other protected workbooks of this run", OK and Skip. `again`: the password
    // given before did not open it, which the question says first. The password is never kept.
    virtual PasswordAnswer askPassword(const std::string& file, bool again) = 0;
};

}  // namespace qm::app
