#include "filelist/directory_access.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace qm::filelist {

namespace {

std::string lastName(const std::string& path) {
    const auto end = path.find_last_not_of('/');
    if (end == std::string::npos) return {};
    const auto slash = path.rfind('/', end);
    const auto begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end + 1 - begin);
}

bool userInGroup(gid_t group) {
    if (getegid() == group) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    return false;
}

// The write bit of the class the user falls in. The superuser's power to write anyway is not
// counted: read-only is a property of the file, as the attribute is elsewhere.
bool readOnly(const struct stat& st) {
    if (geteuid() == st.st_uid) return !(st.st_mode & S_IWUSR);
    if (userInGroup(st.st_gid)) return !(st.st_mode & S_IWGRP);
    return !(st.st_mode & S_IWOTH);
}

[[noreturn]] void fail(int error, const std::string& what, const std::string& path) {
    throw DirectoryError(errorKindOf(error), what + " \"" + path + "\": " + std::strerror(error) + ".");
}

}  // namespace

DirectoryError::Kind errorKindOf(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return DirectoryError::Kind::PermissionDenied;
    case ENOENT:
    case ENOTDIR: return DirectoryError::Kind::PathNotFound;
    default: return DirectoryError::Kind::Other;
    }
}

bool DirectoryAccess::folderExists(const std::string& path) {
    if (path.empty()) return false;
    try {
        return (info(path).attributes & attribute::kDirectory) != 0;
    } catch (const DirectoryError&) {
        return false;
    }
}

void PosixDirectoryAccess::listEntries(const std::string& folder, const std::function<void(const std::string&)>& each) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) fail(errno, "Cannot list the folder", folder);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) fail(errno, "Cannot list the folder", folder);
            return;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        each(name);
    }
}

EntryInfo PosixDirectoryAccess::info(const std::string& path) {
    struct stat own = {};
    if (path.empty()) fail(ENOENT, "Cannot read the attributes of", path);
    if (::lstat(path.c_str(), &own) != 0) fail(errno, "Cannot read the attributes of", path);

    EntryInfo result;
    const std::string name = lastName(path);
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") result.attributes |= attribute::kHidden;
    if (S_ISLNK(own.st_mode)) result.attributes |= attribute::kAlias;

    struct stat target = {};
    // A link that leads nowhere (or round in a circle) keeps only its own attributes.
    const struct stat* seen = S_ISLNK(own.st_mode) ? (::stat(path.c_str(), &target) == 0 ? &target : nullptr) : &own;
    if (!seen) return result;
    if (S_ISDIR(seen->st_mode)) result.attributes |= attribute::kDirectory;
    if (S_ISREG(seen->st_mode)) {
        result.attributes |= attribute::kArchive;
        result.regularFile = true;
    }
    if (readOnly(*seen)) result.attributes |= attribute::kReadOnly;
    result.identity = FileIdentity{static_cast<std::uint64_t>(seen->st_dev), static_cast<std::uint64_t>(seen->st_ino)};
    return result;
}

DirectoryAccess& systemDirectoryAccess() {
    static PosixDirectoryAccess access;
    return access;
}

}  // namespace qm::filelist
