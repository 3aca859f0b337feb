#include "auxiliary/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace qm::aux {

std::string FileNameOfPath(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FolderExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

namespace {

std::string collapsePairs(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') ++i;
    }
    return out;
}

}  // namespace

std::string CollapseBackslashes(const std::string& path) {
    if (path.empty() || path[0] != '/') return collapsePairs(path);
    const auto rest = path.find_first_not_of('/', 1);
    return "/" + (rest == std::string::npos ? std::string() : collapsePairs(path.substr(rest)));
}

void DeleteFileByFileSystem(const std::string& path) {
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("Cannot delete \"" + path + "\": " + std::strerror(errno) + ".");
    // A file the user may not write is deleted all the same; give it write permission first
    // in case the file system wants it.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) ::chmod(path.c_str(), st.st_mode | S_IWUSR);
    if (::unlink(path.c_str()) != 0) {
        const int err = errno;
        if (S_ISREG(st.st_mode)) ::chmod(path.c_str(), st.st_mode);
        throw std::runtime_error("Cannot delete \"" + path + "\": " + std::strerror(err) + ".");
    }
}

void ForceDeleteFile(const std::string& path, const std::function<void()>& yield) {
    if (yield) yield();
    if (::unlink(path.c_str()) == 0) return;
    try {
        DeleteFileByFileSystem(path);
    } catch (const std::exception&) {
        // Nothing to report: a file that is not there, or cannot go, is left to the save.
    }
}

}  // namespace qm::aux
