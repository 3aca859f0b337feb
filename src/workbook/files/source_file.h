// A workbook file as the engine first meets it: opened for reading without waiting, its status
// and first bytes read once, and the sentences that name a file in messages. Internal to the
// engine.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/result.h"

namespace qm::wb {

// A workbook file opened for reading, with its status and its first bytes: what tells the
// formats apart is read once and the reader of the format takes the open file on. Opened
// without waiting: a named pipe (or a device) would otherwise block until someone writes to it.
// Never throws; the reader that takes it says what went wrong.
class SourceFile {
public:
    explicit SourceFile(const std::string& path);

    // Whether the file could be opened; why not, when it could not.
    bool opened() const { return file_.isOpen(); }
    const Fault& openFault() const { return openFault_; }
    // Whether its status could be read; `status` is empty otherwise.
    bool statusRead() const { return statusRead_; }
    const platform::FileStatus& status() const { return status_; }
    // Up to the first 8 bytes of a regular file; empty when none could be read.
    const std::string& magic() const { return magic_; }
    // Whether it starts as a compound file does (a legacy workbook, another Office document,
    // or an encrypted OOXML package inside one).
    bool compound() const;
    // The open file, now the caller's.
    platform::File release() { return std::move(file_); }

private:
    platform::File file_;
    Fault openFault_;
    bool statusRead_ = false;
    platform::FileStatus status_;
    std::string magic_;
};

// The words used in messages for the file at `path`: its name in quotes.
std::string quoted(const std::string& path);

// What follows a workbook's quoted name when the file there is no regular file (`type`):
// " is a folder, not a workbook." and the like.
const char* notAWorkbookFile(platform::FileType type);

// The sentence for a file (named as quoted) of a format Quillmarch does not stamp: `what` names
// it ("an OpenDocument spreadsheet (.ods)").
std::string unsupported(const std::string& file, const std::string& what);

}  // namespace qm::wb
