/*
 * Works out the user's folders from environment variables in the XDG layout. The cleaned $HOME
 * from homeFolder is the base that userConfigFolder and desktopFolder fall back on. desktopFolder
 * reads user-dirs.dirs in the user configuration folder, keeps the last desktop line, strips its
 * quotes and expands a leading $HOME.
 */
#include <cstdlib>
#include <sstream>

#include "platform/files.h"
#include "platform/user_folders.h"

namespace qm::platform {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The path with "." and ".." segments, repeated and trailing "/" taken out, as Qt cleans the
// home folder's.
std::string cleanPath(const std::string& path) {
    if (path.empty()) return path;
    const bool absolute = path.front() == '/';
    std::vector<std::string> parts;
    std::stringstream in(path);
    for (std::string part; std::getline(in, part, '/');) {
        if (part.empty() || part == ".") continue;
        // A ".." drops the name before it unless that name is itself a kept "..", so
        // "/home//u/./x/.." becomes "/home/u".
        if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
            continue;
        }
        // Above the root a ".." has nowhere to go and is dropped; a relative path keeps it, so
        // "../a" stays as it is.
        if (part == ".." && absolute) continue;
        parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    // A relative path that cleans to nothing, such as "a/..", becomes ".".
    return out.empty() ? "." : out;
}

}  // namespace

std::string homeFolder() {
    const std::string home = environment("HOME");
    return cleanPath(home.empty() ? "/" : home);
}

std::string userConfigFolder() {
    const std::string config = environment("XDG_CONFIG_HOME");
    return config.empty() ? homeFolder() + "/.config" : config;
}

std::vector<std::string> systemConfigFolders() {
    const std::string dirs = environment("XDG_CONFIG_DIRS");
    if (dirs.empty()) return {"/etc/xdg"};
    // Empty entries count, as Qt counts them (a file at the root).
    std::vector<std::string> out;
    size_t from = 0;
    // Each colon ends an entry, so "a::b" gives "a", "" and "b", and "a:" gives "a" and "".
    for (size_t colon; (colon = dirs.find(':', from)) != std::string::npos; from = colon + 1)
        out.push_back(dirs.substr(from, colon - from));
    out.push_back(dirs.substr(from));
    return out;
}

std::string desktopFolder() {
    // Lines like XDG_DESKTOP_DIR="$HOME/Desktop"; the last one for the desktop counts. A file
    // that cannot be read, or is no regular file, names none.
    std::string text;
    if (Result<File> file = File::openForReading(userConfigFolder() + "/user-dirs.dirs")) {
        const Result<FileStatus> st = file->status();
        if (st && st->type == FileType::Regular) {
            if (Result<std::string> read = file->readRest()) text = std::move(*read);
        }
    }
    std::istringstream lines(text);
    std::string value;
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.starts_with("XDG_")) continue;
        const size_t mark = line.rfind("_DIR=");
        // "XDG_" takes four characters, so the name between it and "_DIR=" starts at 4; a mark
        // before that would overlap the prefix, as in "XDG_DIR=".
        if (mark == std::string::npos || mark < 4) continue;
        if (line.compare(4, mark - 4, "DESKTOP") != 0) continue;
        value = line.substr(mark + 5);
        found = true;
    }
    if (found) {
        // Quotes come off only around a value of three or more characters.
        if (value.size() > 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // Only a leading "$HOME" is expanded: "$HOME/Desktop" becomes the cleaned home followed by
        // "/Desktop".
        if (value.starts_with("$HOME")) value = homeFolder() + value.substr(5);
        if (!value.empty()) {
            if (value.size() > 1 && value.back() == '/') value.pop_back();
            return value;
        }
    }
    return homeFolder() + "/Desktop";
}

}  // namespace qm::platform
