#include "platform/windows_support.h"

#include <shlobj.h>

#include "platform/user_folders.h"

namespace qm::platform {

namespace {

// A known folder's path, as Qt asks for it (not checked to exist); `fallback` when the system
// names none, as Qt's settings then use.
std::string knownFolder(const KNOWNFOLDERID& id, const char* fallback) {
    PWSTR path = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK) folder = utf8Of(path);
    CoTaskMemFree(path);
    return folder.empty() ? fallback : folder;
}

}  // namespace

std::string homeFolder() { return knownFolder(FOLDERID_Profile, "C:\\"); }

std::string userConfigFolder() { return knownFolder(FOLDERID_RoamingAppData, "C:\\temp\\qt-user"); }

std::vector<std::string> systemConfigFolders() { return {knownFolder(FOLDERID_ProgramData, "C:\\temp\\qt-common")}; }

std::string desktopFolder() { return knownFolder(FOLDERID_Desktop, homeFolder().c_str()); }

}  // namespace qm::platform
