/*
 * Implements the path and file helpers: splitting a path into folder and name, testing for a
 * folder, tidying runs of separators, and deleting a file. Deletion grants the owner write
 * permission before removing the file, and puts the old permissions back if the removal fails.
 * ForceDeleteFile tries a plain removal first.
 */
#include "auxiliary/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/files.h"
#include "platform/paths.h"

namespace qm::aux {

std::string FileNameOfPath(const std::string& path) { return platform::fileNameOf(path); }

std::string FolderOfPath(const std::string& path) {
    const auto slash = path.rfind('/');
    // For example, "d/e/f.xlsx" gives "d/e", because the slash at index 3 ends the folder.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool FolderExists(const std::string& path) {
    if (path.empty()) return false;
    const Result<platform::FileStatus> st = platform::statusOf(path);
    return st && st->type == platform::FileType::Folder;
}

namespace {

std::string collapsePairs(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Skipping only the next character means three separators in a row give two: "a///b" keeps
        // index 1, skips index 2, then keeps index 3.
        if (platform::isSeparator(text[i]) && i + 1 < text.size() && platform::isSeparator(text[i + 1])) ++i;
    }
    return out;
}

}  // namespace

std::string CollapseBackslashes(const std::string& path) {
    if (path.empty() || !platform::isSeparator(path[0])) return collapsePairs(path);
    // At least one leading separator is kept, more when networkPrefixLength counts a longer
    // prefix. For "///a" with a prefix of 0, kept is 1, rest moves past index 2, and the result is
    // "/a".
    const std::size_t kept = std::max<std::size_t>(1, platform::networkPrefixLength(path));
    std::size_t rest = kept;
    while (rest < path.size() && platform::isSeparator(path[rest])) ++rest;
    return path.substr(0, kept) + collapsePairs(path.substr(rest));
}

Status DeleteFileByFileSystem(const std::string& path) {
    const auto cannot = [&](const Fault& why) {
        return Fault{why.kind, "Cannot delete \"" + path + "\": " + why.what + ".", why.code};
    };
    const Result<platform::FileStatus> st = platform::linkStatusOf(path);
    if (!st) return cannot(st.fault());
    // A file the user may not write is deleted all the same; give it write permission first
    // in case the file system wants it.
    const bool regular = st->type == platform::FileType::Regular;
    // 0200 is the owner-write bit. A failure to set it is ignored, and the removal decides the
    // outcome.
    if (regular && !(st->permissions & 0200)) (void)platform::setPermissions(path, st->permissions | 0200);
    if (Status removed = platform::removeFile(path); !removed) {
        // Only regular files had their permissions changed, so only they get the old permissions
        // back when removal fails.
        if (regular) (void)platform::setPermissions(path, st->permissions);
        return cannot(removed.fault());
    }
    return {};
}

Status ForceDeleteFile(const std::string& path, const std::function<void()>& yield) {
    if (yield) yield();
    // The permission-lifting path runs only after a plain removal fails, and it also makes the
    // fault sentence that names the file.
    if (platform::removeFile(path)) return {};
    return DeleteFileByFileSystem(path);
}

}  // namespace qm::aux
