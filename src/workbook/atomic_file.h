// Putting a saved file in place: written whole to a temporary file beside the target and
// renamed over it, so that it appears complete or not at all; and the permissions it gets: those
// of the file it replaces, or those the process's umask gives any new file. The umask is never
// set to learn it: umask() changes the whole process's mask, under which other threads may be
// creating files at that moment. Internal to the engine.
#pragma once

#include <sys/stat.h>

#include <string>

namespace qm::wb {

// The permissions a file created beside `path` now gets: 0666 less the process's umask.
mode_t newFileMode(const std::string& path);

// Puts `bytes` at `path` through a temporary file beside it, renamed over it once complete.
// It keeps the permissions of `replaced`, the file it replaces, or gets those of a new file.
// Returns why it failed, or "" (the temporary file is then gone either way).
std::string writeWhole(const std::string& path, const std::string& bytes, const struct stat* replaced);

}  // namespace qm::wb
