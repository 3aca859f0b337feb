/*
 * Splits paths on "/" alone. POSIX has no drives or network-share prefixes here, so a name is
 * always joined with "/" and no leading separators count as a prefix.
 */
#include "platform/paths.h"

namespace qm::platform {

bool isSeparator(char c) { return c == '/'; }

std::size_t lastSeparator(std::string_view path, std::size_t before) { return path.rfind('/', before); }

std::string fileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // A name in the root, as in "/a.xlsx", has "/" as its folder, while "a/b.xlsx" has "a".
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

char separatorFor(std::string_view) { return '/'; }

std::size_t networkPrefixLength(std::string_view) { return 0; }

}  // namespace qm::platform
