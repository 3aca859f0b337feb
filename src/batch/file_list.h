// The workbook names of `quillmarch-batch --files-from`: a file, or standard input, with one
// name a line, or NUL-separated names as `find -print0` writes them.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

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

}  // namespace qm::batch
