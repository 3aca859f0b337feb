/*
 * Turns platform file status into the program's attribute bits and turns platform faults into
 * DirectoryError, whose message names the failing path. info reads the path's own status first, so
 * that a link is marked as an alias, and then follows a link for the other bits. folderExists is
 * built on info. systemDirectoryAccess hands out one shared SystemDirectoryAccess.
 */
#include "filelist/directory_access.h"

#include "platform/files.h"
#include "platform/paths.h"

namespace qm::filelist {

namespace {

// Separators at the end are skipped before the last name is cut out. For "a/b/", end moves from 4
// to 3, the separator at index 1 is found, and "b" is returned; a path of separators alone gives
// "".
std::string lastName(const std::string& path) {
    auto end = path.size();
    while (end > 0 && platform::isSeparator(path[end - 1])) --end;
    if (end == 0) return {};
    const auto slash = platform::lastSeparator(path, end - 1);
    const auto begin = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(begin, end - begin);
}

// The message reads as: what, the path in quotes, a colon, the fault's text and a full stop.
[[noreturn]] void fail(const Fault& fault, const std::string& what, const std::string& path) {
    throw DirectoryError(errorKindOf(fault.kind), what + " \"" + path + "\": " + fault.what + ".");
}

}  // namespace

// Only access denial and a missing path get kinds of their own; every other fault becomes Other.
DirectoryError::Kind errorKindOf(Fault::Kind kind) {
    switch (kind) {
    case Fault::Kind::AccessDenied: return DirectoryError::Kind::PermissionDenied;
    case Fault::Kind::NotFound: return DirectoryError::Kind::PathNotFound;
    default: return DirectoryError::Kind::Other;
    }
}

bool DirectoryAccess::folderExists(const std::string& path) {
    // An empty path is false without asking info. Only DirectoryError is caught; any other
    // exception passes through.
    if (path.empty()) return false;
    try {
        return (info(path).attributes & attribute::kDirectory) != 0;
    } catch (const DirectoryError&) {
        return false;
    }
}

void SystemDirectoryAccess::listEntries(const std::string& folder,
                                        const std::function<void(const std::string&)>& each) {
    if (Status listed = platform::listFolder(folder, each); !listed)
        fail(listed.fault(), "Cannot list the folder", folder);
}

EntryInfo SystemDirectoryAccess::info(const std::string& path) {
    using platform::FileType;
    // An empty path fails as not found and never reaches the platform layer.
    if (path.empty())
        fail(fault("No such file or directory", Fault::Kind::NotFound), "Cannot read the attributes of", path);
    const Result<platform::FileStatus> own = platform::linkStatusOf(path);
    if (!own) fail(own.fault(), "Cannot read the attributes of", path);

    EntryInfo result;
    const std::string name = lastName(path);
    // A dot name such as ".profile" is hidden, but "." and ".." are not.
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") result.attributes |= attribute::kHidden;
    const bool link = own->type == FileType::Link;
    if (link) result.attributes |= attribute::kAlias;

    // A link that leads nowhere (or round in a circle) keeps only its own attributes.
    const Result<platform::FileStatus> seen = link ? platform::statusOf(path) : own;
    if (!seen) return result;
    if (seen->type == FileType::Folder) result.attributes |= attribute::kDirectory;
    // Only a regular file, after the link is followed, gets archive and regularFile.
    if (seen->type == FileType::Regular) {
        result.attributes |= attribute::kArchive;
        result.regularFile = true;
    }
    if (platform::readOnlyForUser(*seen)) result.attributes |= attribute::kReadOnly;
    // The identity comes from the followed status, so two paths to one folder share it.
    result.identity = FileIdentity{seen->device, seen->inode};
    return result;
}

DirectoryAccess& systemDirectoryAccess() {
    static SystemDirectoryAccess access;
    return access;
}

}  // namespace qm::filelist
