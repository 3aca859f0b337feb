/*
 * Splits Windows paths on both "/" and "\", and treats a leading drive letter with its colon as a
 * folder of its own, so "C:a.xlsx" has the folder "C:" and the name "a.xlsx".
 */
#include "platform/paths.h"

namespace qm::platform {

namespace {

// The length of a drive's "C:" at the start of the path, or 0.
std::size_t driveLength(std::string_view path) {
    const bool letter = !path.empty() && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return letter && path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

}  // namespace

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::size_t lastSeparator(std::string_view path, std::size_t before) { return path.find_last_of("/\\", before); }

std::string fileNameOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    // With no separator the name starts after any drive, so "C:a.xlsx" gives "a.xlsx".
    const std::size_t start = slash == std::string_view::npos ? driveLength(path) : slash + 1;
    return std::string(path.substr(start));
}

std::string folderOf(std::string_view path) {
    const std::size_t drive = driveLength(path);
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string_view::npos) return drive ? std::string(path.substr(0, drive)) : ".";
    // The root's separator stays: "C:\a.xlsx" is in "C:\", "\a.xlsx" in "\".
    if (slash == drive) return std::string(path.substr(0, slash + 1));
    return std::string(path.substr(0, slash));
}

char separatorFor(std::string_view folder) {
    // A folder with forward or mixed separators, such as "C:/out\x", is joined with "/".
    return folder.find('\\') != std::string_view::npos && folder.find('/') == std::string_view::npos ? '\\' : '/';
}

std::size_t networkPrefixLength(std::string_view path) {
    // Any two leading separators count, in either spelling, so "//server/share" gives 2 as well.
    return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]) ? 2 : 0;
}

}  // namespace qm::platform
