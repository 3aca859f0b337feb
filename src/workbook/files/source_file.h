// A workbook file as the engine first meets it: opened for reading without waiting, its status
// and first bytes read once, and the sentences that name a file in messages. Internal to the
// engine.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace qm::wb {

// A workbook file opened for reading, with its status and its first bytes: what tells the
// formats apart is read once and the reader of the format takes the open file on. Opened
// without waiting: a named pipe (or a device) would otherwise block until someone writes to it.
// Never throws; the reader that takes it says what went wrong. Closes the file unless taken.
class SourceFile {
public:
    explicit SourceFile(const std::string& path);
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    // The descriptor, -1 when the open failed (`openError` then holds errno).
    int fd() const { return fd_; }
    int openError() const { return openError_; }
    // Whether fstat answered; `status` is zeroed otherwise.
    bool statusRead() const { return statusRead_; }
    const struct stat& status() const { return status_; }
    // Up to the first 8 bytes of a regular file; empty when none could be read.
    const std::string& magic() const { return magic_; }
    // Whether it starts as a compound file does (a legacy workbook, another Office document,
    // or an encrypted OOXML package inside one).
    bool compound() const;
    // The descriptor, now the caller's to close.
    int release();

private:
    int fd_ = -1;
    int openError_ = 0;
    bool statusRead_ = false;
    struct stat status_ = {};
    std::string magic_;
};

// The words used in messages for the file at `path`: its name in quotes.
std::string quoted(const std::string& path);

// An open file descriptor, closed with the object.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads exactly `n` bytes at `offset`; false when the file ends first or cannot be read
// (errno set; EIO at the end of the file).
bool readExactly(int fd, uint64_t offset, char* out, size_t n);

// What follows a workbook's quoted name when the file there is no regular file (`mode`, its
// type): " is a folder, not a workbook." and the like.
const char* notAWorkbookFile(mode_t mode);

// The sentence for a file (named as quoted) of a format Quillmarch does not stamp: `what` names
// it ("an OpenDocument spreadsheet (.ods)").
std::string unsupported(const std::string& file, const std::string& what);

}  // namespace qm::wb
