// The ways to put workbook paths into the file list: the open-file dialog ("Add Excel
// File(s)"), every matching file of a folder tree ("Add All Excel File(s) In Folder"), and a
// drop of files and folders; and the "..." button that chooses the output folder. The window
// connects its buttons and its list to these handlers; nothing here knows the widgets.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs.h"
#include "app/error_report.h"
#include "app/message_boxes.h"
#include "app/settings_store.h"
#include "filelist/directory_access.h"

namespace qm::filelist {

// Where added paths go: the file list, one new row after the last per path.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void appendRow(const std::string& path) = 0;
};

// Texts of the adding actions, exactly as the program words them.
inline constexpr char kAddFilesTitle[] = "Add File(s) - Hold Ctrl to select multiple files";
inline constexpr char kAddFilesFilter[] = "Excel Files (*.xl*)";
inline constexpr char kExtensionPrompt[] =
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)";
inline constexpr char kBadCharactersMessage[] = "was not added because it has bad characters in the filename.";
inline constexpr char kTooManyFilesMessage[] =
    "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.";

// Settings keys and defaults of the adding actions.
inline constexpr char kExtensionKey[] = "Extension";
inline constexpr char kExtensionDefault[] = "xl*";
inline constexpr char kLastFolderKey[] = "LastFolder";
inline constexpr char kLastFolderDotKey[] = "LastFolderDot";

// Attributes of a hidden file that Add All leaves out: archive and hidden, nothing else.
inline constexpr int kHiddenFileAttributes = 34;

struct AddingServices {
    app::SettingsStore& store;
    app::Dialogs& dialogs;
    app::MessageBoxes& boxes;
    app::ErrorReporter& reporter;
    RowSink& rows;
    DirectoryAccess& access;
    std::function<std::string()> title;                       // the application title
    std::function<void()> yield;                              // let the window process its events
    std::function<void(bool busy)> showBusy;                  // the window's busy pointer on or off
    std::function<void(const std::string&)> setOutputFolder;  // the text of Text8
};

class AddingFiles {
public:
    explicit AddingFiles(AddingServices services) : s_(std::move(services)) {}

    // "Add Excel File(s)" (PushButton3_Click): the chosen files, each unless its attributes
    // cannot be read (then a message names it).
    void addFiles();

    // "Add All Excel File(s) In Folder" (PushButton1_Click): asks for an extension and a
    // folder, then adds every matching file of the folder's tree, level by level, except
    // names beginning with "~" and hidden files that are archive and hidden only.
    void addAll();

    // "..." (PushButton9_Click): the chosen folder becomes the output folder, with "/" at
    // its end.
    void chooseOutputFolder();

    // A drop on the list, the dropped paths in the order given: a folder adds every file of
    // its tree as Add All does with "*" (no busy pointer), anything else is added as it is, a
    // path whose attributes cannot be read is skipped. The drop has no report of its own: a
    // step that fails is skipped (the folder scan still reports its own failures).
    void addDropped(const std::vector<std::string>& paths);

private:
    // Add All's steps over one folder tree: the folder list starting with `folder`, expanded,
    // and the matching files of each folder appended.
    void addTree(const std::string& folder, const std::string& pattern, app::Trap& trap);
    std::string title() const { return s_.title ? s_.title() : std::string(); }
    void message(const std::string& text);

    AddingServices s_;
};

}  // namespace qm::filelist
