// The folders of the user's own files, where the window's settings (Qt's QSettings, INI format)
// and Qt's standard paths find them, so that the headless command, which does not load Qt, reads
// the same job from the same file.
#pragma once

#include <string>
#include <vector>

namespace qm::platform {

// The home folder. POSIX: $HOME with "." and ".." segments and repeated or trailing "/" taken
// out, as Qt cleans it, or "/" without it. Windows: the user's profile folder.
std::string homeFolder();
// The folder of the user's own settings files. POSIX: $XDG_CONFIG_HOME, or <home>/.config.
// Windows: the roaming application data folder (%APPDATA%).
std::string userConfigFolder();
// The folders of every user's settings files, in the order they are searched. POSIX:
// $XDG_CONFIG_DIRS (its empty entries too), or /etc/xdg. Windows: the program data folder.
std::vector<std::string> systemConfigFolders();
// The user's desktop. POSIX: XDG_DESKTOP_DIR in <user configuration>/user-dirs.dirs (the last
// line naming it), or <home>/Desktop. Windows: the desktop known folder.
std::string desktopFolder();

}  // namespace qm::platform
