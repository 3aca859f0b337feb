// Path and file helpers shared by the run and the file list. The separator is "/", and on
// Windows "\" too (platform/paths.h); comparisons are exact.
#pragma once

#include <functional>
#include <string>

#include "platform/result.h"

namespace qm::aux {

// Everything after the last separator; the whole path when there is none, "" when it ends in one.
std::string FileNameOfPath(const std::string& path);

// Everything before the last "/": "." when there is none, "" for a file at the root ("/a.xlsx"),
// so that the folder, a "/" and FileNameOfPath name the file again.
std::string FolderOfPath(const std::string& path);

// True when the path names an existing folder; false for a file, a missing or empty path,
// or any failure.
bool FolderExists(const std::string& path);

// Replaces each pair of separators by the first of them, scanning once from left to right
// without overlap ("//" and "///" give "/" and "//", "////" gives "//"). A leading run of
// separators becomes exactly one, but for the two that start a network share's path on Windows
// ("\\server\share"), which stay. Applied twice, up to four separators in a row inside a path
// become one.
std::string CollapseBackslashes(const std::string& path);

// Removes the file, read-only or not, and says why it could not (no such file included); a
// caller that goes on to save there leaves the failure to the save, which reports its own.
// `yield` runs first, so the window can process its events.
Status ForceDeleteFile(const std::string& path, const std::function<void()>& yield = {});

// Removes the file even when it is read-only; the fault's sentence names the file.
Status DeleteFileByFileSystem(const std::string& path);

}  // namespace qm::aux
