// Putting a saved file in place so that it appears complete or not at all. The file is written
// unnamed in the target's folder (O_TMPFILE) and linked into place once complete, so that a
// process killed while writing leaves nothing behind; where the file system cannot make an
// unnamed file, it is written to a temporary file beside the target and renamed over it. It
// gets the permissions of the file it replaces, or those the process's umask gives any new
// file, which the kernel gives it at its creation (the umask is never set: umask() changes the
// whole process's mask, under which other threads may be creating files at that moment).
//
// Putting it in place takes an exclusive lock (flock) on the file it replaces, so that two
// saves of one file follow each other; a save that replaces the very file its workbook was
// read from checks, under that lock, that the file is still the one that was read.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/result.h"

namespace qm::platform {

// Whether two paths name one place: the same name in the same folder (whatever file, if any,
// is there now). A save to the place its workbook was read from replaces only that file.
bool samePlace(const std::string& a, const std::string& b);

// Where a save to `target` goes when its workbook was read from the file `source` (its status):
// a target that is a symbolic link to that very file is saved through, to the file the link
// ends at, so that the link stays and the file behind it gets the new content, as editors save
// through a link. Any other target is saved at its own name. `linked` is the status of the file
// a symbolic link at `target` ends at, null when the target is no such link.
std::string saveThroughLink(const std::string& target, const FileStatus* linked, const FileStatus& source);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // a file not put in place is discarded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the file that will be put at `target`.
    Status create(const std::string& target);
    File& file() { return file_; }

    // Puts the written file at the target. It keeps the permissions of `replaced`, the file it
    // replaces, or keeps those of a new file. With `expected`, the file at the target must still
    // be that one (sameUnchangedFile), or nothing is replaced: the fault is then of kind
    // Changed. `written`, when given, receives the status of the file put in place.
    Status commit(const FileStatus* replaced, const FileStatus* expected, FileStatus* written = nullptr);

private:
    std::string target_;
    std::string temporary_;  // the named temporary file, where no unnamed one could be made
    File file_;
};

// Puts `bytes` at `path` through an OutputFile (see OutputFile::commit).
Status writeWhole(const std::string& path, const std::string& bytes, const FileStatus* replaced,
                  const FileStatus* expected, FileStatus* written = nullptr);

}  // namespace qm::platform
