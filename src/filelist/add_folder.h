// The file-system work behind the adding actions and the sample loader: the folder picker,
// the expansion of a folder into its whole subfolder tree, the listing of a folder's files by
// a wildcard pattern, and the small tests on paths and names.
//
// Paths use "/" as separator. A folder list holds folder paths that each end in "/".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/error_report.h"
#include "filelist/directory_access.h"

namespace qm::filelist {

// The platform's limits: a folder path is expanded only when it is shorter than kPathLimit
// bytes (with its trailing "/"), a subfolder name is accepted only when shorter than
// kNameLimit bytes.
inline constexpr std::size_t kPathLimit = 4096;
inline constexpr std::size_t kNameLimit = 256;

inline constexpr char kPickFolderPrompt[] = "Please select folder:";

// The folder browser with the prompt, opened at `start`. The chosen folder: "/" for the root
// folder, any other without a trailing "/"; "" when the user cancels.
std::string PickFolder(app::Dialogs& dialogs, const std::string& prompt, const std::string& start);

// What the folder scan works with.
struct ScanServices {
    DirectoryAccess& access;
    app::ErrorReporter& reporter;
    std::function<void()> yield;  // lets the window process its pending events; may be empty
};

// Expands the folder list in place, breadth-first: the list keeps its own entries (less those
// whose listing was refused or whose path vanished) and gains every first-level subfolder (in
// the order of the parents and, within a parent, by name: NameBefore), then every second-level
// subfolder, and so on; only the first level when `recursive` is off.
//
// A subfolder is taken when its name is shorter than kNameLimit, has no bad characters (see
// HasBadCharacters) and is not "." or "..", and when the folder it leads to (links followed)
// has not been met before in this scan: neither a folder of the list, nor a folder above
// one of them, nor a subfolder taken before. So a symbolic link back up the tree, or two
// links leading to each other's folders, cannot make the scan go round for ever, and no
// folder is taken twice; any other link is followed. Hidden system folders (attributes exactly 22 or 1046) other
// than a root folder are neither expanded nor added. The window may process its events once
// for every folder examined, every subfolder met and every folder added.
//
// Failures outside the listing of subfolders are shown through the error report under the
// location of GetSubDirectories2016, and the scan goes on with its next step.
void GetSubDirectories2016(std::vector<std::string>& folders, bool recursive, const ScanServices& services);

// The names of the folder's files (no folders) whose names match the pattern, hidden ones
// included, in listing order, each one present (FileIsPresent). Throws DirectoryError when the
// folder cannot be listed.
std::vector<std::string> ListFolderFiles(DirectoryAccess& access, const std::string& folder,
                                         const std::string& pattern);

// True when the path names an existing regular file (links followed) whose path the program
// can carry as text (valid UTF-8). Never fails.
bool FileIsPresent(DirectoryAccess& access, const std::string& path);

// True when the path's attributes cannot be read, or the path is no text the program can
// carry (not valid UTF-8).
bool AttributesUnreadable(DirectoryAccess& access, const std::string& path);

// True when the name holds a control character (code below 32, or 127 to 159) or is not
// valid UTF-8.
bool HasBadCharacters(const std::string& name);

// Matches the whole name against the pattern, regardless of letter case: "*" stands for any
// run of characters (none too), "?" for any one character. A pattern that ends in ".*" also
// matches a name without that last part, so "*.*" matches every name, also one without a dot.
bool WildcardMatch(const std::string& pattern, const std::string& name);

// The order a folder's names are shown and taken in, as the desktop's file dialogs show them:
// letter case aside, and a run of digits by its number ("file_2" before "file_10"). Names
// that differ only in case or leading zeros keep an order of their own, byte by byte, so the
// order never depends on how the file system happened to list them.
bool NameBefore(const std::string& a, const std::string& b);
// Sorts the names with NameBefore.
void SortNames(std::vector<std::string>& names);

// True for a path made of "/" only.
bool IsRootFolder(const std::string& path);

// True when the text is valid UTF-8.
bool IsValidUtf8(const std::string& text);

}  // namespace qm::filelist
