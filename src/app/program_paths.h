// Where the program's side files are, whether a file exists, where the user's desktop is,
// and the title that message boxes without a title of their own carry.
#pragma once

#include <string>

namespace qm::app {

inline constexpr char kProductName[] = "Quillmarch";
inline constexpr std::size_t kMaxTitleLength = 40;

// The folder of the program's executable, without a trailing "/" (so the root folder gives
// ""). Side files are found by appending a path that starts with "/": "/HAND-M.CUR".
std::string ProgramFolder();

// True when the last-modified time of the file can be read; false for a folder, a missing
// file, an empty or bad path, or a place the user may not look into. Never fails.
bool FileExists(const std::string& path);

// The user's desktop folder followed by one "/": the folder the desktop's user-dirs settings
// name when it exists, the home folder otherwise. Throws std::runtime_error when neither can
// be found.
std::string DesktopFolder();
// The same, from a desktop folder already looked up ("" when the lookup found none).
std::string DesktopFolderOf(const std::string& located);
// The same, from the desktop folder looked up and the home folder, taken when the desktop
// folder is not an existing folder.
std::string DesktopFolderOf(const std::string& located, const std::string& home);

// The title made from a product name: the text is cut before its last blank (the blank and
// what follows go), and cut again while it is longer than 40 characters. The first cut is
// always made. A name without a blank stays whole; a last word that alone is longer than 40
// characters is cut to its first 40.
std::string ApplicationTitleOf(const std::string& productName);

// Sets the application title from the product name; done once at start-up.
void SetApplicationTitle();
// The title set by SetApplicationTitle ("" before).
const std::string& ApplicationTitle();

}  // namespace qm::app
