// The workbook names of `quillmarch-batch --files-from`: a file, or standard input, with one
// name a line, or NUL-separated names as `find -print0` writes them. And the passwords of
// `--password-file`, one a line.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "workbook/passwords.h"

namespace qm::batch {

enum class FileListSeparator {
    Line,  // one name a line; a CR before the line feed is dropped, empty lines are skipped
    Nul,   // names end at a NUL byte and are taken as they are (any other byte is part of a name)
};

// The names in `bytes`, in their order; empty names are skipped.
std::vector<std::string> splitFileList(std::string_view bytes, FileListSeparator separator);

// The names read from the file `from` ("-": from `standardInput`); when it cannot be read, the
// fault's sentence names it and says why.
Result<std::vector<std::string>> readFileList(const std::string& from, FileListSeparator separator,
                                              std::istream& standardInput);

// The passwords in the file `from` ("-": from `standardInput`), one a line, in their order: a CR
// before the line feed is dropped and empty lines are skipped; every other byte is part of a
// password. Whatever was read is overwritten in memory once the passwords are taken from it.
// When it cannot be read or holds no password, the fault's sentence names the file (never a
// password).
Result<std::shared_ptr<wb::Passwords>> readPasswordFile(const std::string& from, std::istream& standardInput);

}  // namespace qm::batch
