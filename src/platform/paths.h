// Paths as the system spells them. The program keeps every path as UTF-8 text and joins names
// with "/", which every system takes; what tells the parts of a path apart is the system's: on
// POSIX "/" alone, on Windows "\" as well, after a drive's "C:", and with a network share's two
// leading separators ("\\server\share").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::platform {

// Whether `c` separates the names of a path.
bool isSeparator(char c);

// The position of the last separator in `path` at or before `before`; npos when there is none.
std::size_t lastSeparator(std::string_view path, std::size_t before = std::string_view::npos);

// The file name of a path: what follows its last separator (or a drive's "C:"); the whole path
// when there is neither, "" when it ends in a separator.
std::string fileNameOf(std::string_view path);

// The folder that holds what `path` names, as the path spells it: "." when the path has no
// folder part, the root itself ("/", "C:\") for a name in the root.
std::string folderOf(std::string_view path);

// The separator that joins a name to `folder`: "/", or on Windows "\" for a folder whose path
// has backslashes alone ("C:\out"), so that a path keeps one spelling.
char separatorFor(std::string_view folder);

// How many of the separators that start `path` belong to it as they are: the two of a network
// share's path on Windows ("\\server\share"); none where the system has no such paths, and none
// for a path that starts otherwise.
std::size_t networkPrefixLength(std::string_view path);

}  // namespace qm::platform
