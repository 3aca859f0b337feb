#include "workbook/files/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qm::wb {

namespace {

// The first bytes of a file, to tell formats apart before handing it to libzip.
std::string head(int fd, size_t n) {
    std::string buf(n, '\0');
    ssize_t got = pread(fd, buf.data(), n, 0);
    buf.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return buf;
}

}  // namespace

std::string unsupported(const std::string& file, const std::string& what) {
    return file + " is " + what +
           "; Quillmarch reads and writes .xlsx, .xlsm, .xltx, .xltm, .xlsb, .xls and .xlt workbooks only. Save it in "
           "one of "
           "those formats and try again.";
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

bool readExactly(int fd, uint64_t offset, char* out, size_t n) {
    for (size_t done = 0; done < n;) {
        const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

const char* notAWorkbookFile(mode_t mode) {
    return S_ISDIR(mode)    ? " is a folder, not a workbook."
           : S_ISFIFO(mode) ? " is a named pipe, not a workbook file."
           : S_ISSOCK(mode) ? " is a socket, not a workbook file."
                            : " is not a regular file.";
}

SourceFile::SourceFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
        openError_ = errno;
        return;
    }
    statusRead_ = ::fstat(fd_, &status_) == 0;
    if (!statusRead_) status_ = {};
    // Only a regular file is read, and that never blocks.
    if (statusRead_ && S_ISREG(status_.st_mode)) magic_ = head(fd_, 8);
}

SourceFile::~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool SourceFile::compound() const { return magic_ == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8); }

int SourceFile::release() { return std::exchange(fd_, -1); }

}  // namespace qm::wb
