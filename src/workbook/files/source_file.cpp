/*
 * Opens a workbook file for reading without waiting and reads its status once, and for a regular
 * file only, up to its first 8 bytes. compound() compares those bytes with the compound-file
 * signature. The free functions build the sentences that messages use to name such a file.
 */
#include "workbook/files/source_file.h"

#include <utility>

namespace qm::wb {

std::string unsupported(const std::string& file, const std::string& what) {
    return file + " is " + what +
           "; Quillmarch reads and writes .xlsx, .xlsm, .xltx, .xltm, .xlsb, .xls and .xlt workbooks only. Save it in "
           "one of "
           "those formats and try again.";
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

const char* notAWorkbookFile(platform::FileType type) {
    using platform::FileType;
    return type == FileType::Folder   ? " is a folder, not a workbook."
           : type == FileType::Pipe   ? " is a named pipe, not a workbook file."
           : type == FileType::Socket ? " is a socket, not a workbook file."
                                      : " is not a regular file.";
}

SourceFile::SourceFile(const std::string& path) {
    Result<platform::File> opened = platform::File::openForReading(path);
    if (!opened) {
        openFault_ = opened.fault();
        return;
    }
    file_ = std::move(*opened);
    const Result<platform::FileStatus> status = file_.status();
    statusRead_ = status.ok();
    if (statusRead_) status_ = *status;
    // Only a regular file is read, and that never blocks.
    if (statusRead_ && status_.type == platform::FileType::Regular) {
        magic_.assign(8, '\0');
        const Result<size_t> got = file_.readAt(0, magic_.data(), magic_.size());
        // A failed read leaves magic_ empty, and a file shorter than 8 bytes keeps only the bytes
        // read, so compound() is false for both.
        magic_.resize(got ? *got : 0);
    }
}

bool SourceFile::compound() const { return magic_ == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8); }

}  // namespace qm::wb
