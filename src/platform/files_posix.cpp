/*
 * Implements the platform's file calls on POSIX over plain descriptors and the C library's file
 * calls. Each failing system call turns errno into a Fault through faultOf, which sorts the common
 * errors into the kinds callers test, and each stat result becomes a FileStatus through
 * statusFrom. A File owns one descriptor until its destructor, a move-assignment, close or
 * releaseAsStream gives it up. Reads and writes loop until every byte has moved, retrying when a
 * signal interrupts them. Unnamed files and kernel copies report Unsupported where the system
 * lacks them, so callers can fall back.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/posix_fault.h"

namespace qm::platform {

// Keeps the system's message and number, and sorts the errors callers act on into kinds: ENOTDIR
// counts as not found, since a path through a file reaches no entry, and EXDEV as Unsupported, so
// a copy across devices falls back; any other error keeps the kind a Fault starts with.
Fault faultOf(int error) {
    Fault f;
    f.what = std::strerror(error);
    f.code = error;
    switch (error) {
    case ENOENT:
    case ENOTDIR: f.kind = Fault::Kind::NotFound; break;
    case EEXIST: f.kind = Fault::Kind::Exists; break;
    case EISDIR: f.kind = Fault::Kind::IsAFolder; break;
    case EACCES:
    case EPERM:
    case EROFS: f.kind = Fault::Kind::AccessDenied; break;
    case EOPNOTSUPP:
    case ENOSYS:
    case EXDEV: f.kind = Fault::Kind::Unsupported; break;
    default: break;
    }
    return f;
}

// Reads errno as it is now, so it must come right after the failing call, before anything else can
// change errno.
Fault lastFault() { return faultOf(errno); }

FileStatus statusFrom(const struct stat& st) {
    FileStatus s;
    s.type = S_ISREG(st.st_mode)                          ? FileType::Regular
             : S_ISDIR(st.st_mode)                        ? FileType::Folder
             : S_ISLNK(st.st_mode)                        ? FileType::Link
             : S_ISFIFO(st.st_mode)                       ? FileType::Pipe
             : S_ISSOCK(st.st_mode)                       ? FileType::Socket
             : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? FileType::Device
                                                          : FileType::Other;
    // A negative st_size becomes 0 rather than wrapping to a huge unsigned size.
    s.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    // Seconds and nanoseconds join into one count: 2 s and 500 ns give 2000000500.
    s.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Keeps the permission bits with setuid, setgid and sticky (07777) and drops the file type
    // bits of st_mode.
    s.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    s.owner = static_cast<uint32_t>(st.st_uid);
    s.group = static_cast<uint32_t>(st.st_gid);
    return s;
}

namespace {

// Tests the effective group first, then the supplementary groups; getgroups(0, nullptr) only asks
// how many there are, and a count of 0 or an error means no match.
bool userInGroup(gid_t group) {
    if (getegid() == group) return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // If this call fails it returns -1, the loop runs zero times and the answer is false.
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == group) return true;
    return false;
}

}  // namespace

// Only the class the effective user falls in counts, as the kernel checks it: an owner without the
// owner's write bit is read-only even when the group or others bits allow writing.
bool readOnlyForUser(const FileStatus& status) {
    if (geteuid() == status.owner) return !(status.permissions & S_IWUSR);
    if (userInGroup(status.group)) return !(status.permissions & S_IWGRP);
    return !(status.permissions & S_IWOTH);
}

Status listFolder(const std::string& folder, const std::function<void(const std::string& name)>& each) {
    // The unique_ptr closes the folder on every return, the fault returns inside the loop
    // included.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return lastFault();
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared before each
        // call, tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return lastFault();
            return {};
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Names go out as they are read, so a fault later in the listing comes after earlier names
        // were already passed on.
        each(name);
    }
}

Result<FileStatus> statusOf(const std::string& path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0) return lastFault();
    return statusFrom(st);
}

Result<FileStatus> linkStatusOf(const std::string& path) {
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0) return lastFault();
    return statusFrom(st);
}

Result<std::string> realPath(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc; it is copied into a string and
    // freed.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return lastFault();
    std::string resolved(real);
    std::free(real);
    return resolved;
}

Status removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return lastFault();
    return {};
}

// access checks with the process's real user and group, not the effective ones.
bool mayCreateIn(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

Status setPermissions(const std::string& path, uint32_t permissions) {
    if (::chmod(path.c_str(), static_cast<mode_t>(permissions)) != 0) return lastFault();
    return {};
}

File::~File() {
    if (handle_ >= 0) ::close(handle_);
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

// Closes its own descriptor before taking the other's and leaves the other at -1, so that one's
// destructor closes nothing; self-assignment is skipped so the descriptor is not closed under
// itself.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(handle_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

Result<File> File::openForReading(const std::string& path, Wait wait) {
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal; O_CLOEXEC keeps the
    // descriptor out of any program this process executes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (wait == Wait::No ? O_NONBLOCK : 0));
    if (fd < 0) return lastFault();
    return File(fd);
}

Result<File> File::openForWriting(const std::string& path, bool create, bool exclusive) {
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0) | (exclusive ? O_EXCL : 0);
    // A new file gets the permissions the umask leaves of 0666, from the kernel at its creation.
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return lastFault();
    return File(fd);
}

Result<File> File::createUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
    // O_TMPFILE opens the folder itself and yields a file with no entry in it.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return File(fd);
    // A file system without unnamed files says so in one of these ways; a missing or
    // unwritable folder is what it is.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return Fault{Fault::Kind::Unsupported, std::strerror(errno), errno};
    return lastFault();
#else
    (void)folder;
    return Fault{Fault::Kind::Unsupported, "unnamed files are not supported"};
#endif
}

Status File::waitOnReads() {
    const int flags = ::fcntl(handle_, F_GETFL);
    // Clears only O_NONBLOCK, which Wait::No set, and keeps every other status flag as read.
    if (flags < 0 || ::fcntl(handle_, F_SETFL, flags & ~O_NONBLOCK) != 0) return lastFault();
    return {};
}

Result<FileStatus> File::status() const {
    struct stat st = {};
    if (::fstat(handle_, &st) != 0) return lastFault();
    return statusFrom(st);
}

// Loops because pread may return fewer bytes than asked; 0 means the end of the file, so the count
// is short only there: 100 bytes asked at offset 950 of a 1000-byte file give 50.
Result<size_t> File::readAt(uint64_t offset, char* out, size_t n) const {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(handle_, out + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return lastFault();
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

Status File::readExactlyAt(uint64_t offset, char* out, size_t n) const {
    const Result<size_t> got = readAt(offset, out, n);
    if (!got) return got.fault();
    // The file ended before n bytes, which is reported as EIO, the system's input/output error.
    if (*got < n) return faultOf(EIO);
    return {};
}

Result<std::string> File::readRest() {
    std::string bytes;
    // Reads 64 KiB at a time until read returns 0, so a pipe is drained until its writer closes
    // it; everything is held in memory.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(handle_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return lastFault();
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

Status File::writeAt(uint64_t offset, const char* data, size_t n) {
    for (size_t done = 0; done < n;) {
        const ssize_t put = ::pwrite(handle_, data + done, n - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return lastFault();
        // A write that moves nothing would loop forever; it becomes EIO instead.
        if (put == 0) return faultOf(EIO);
        done += static_cast<size_t>(put);
    }
    return {};
}

Status File::write(const char* data, size_t n) {
    for (size_t done = 0; done < n;) {
        const ssize_t put = ::write(handle_, data + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return lastFault();
        if (put == 0) return faultOf(EIO);
        done += static_cast<size_t>(put);
    }
    return {};
}

Status File::resize(uint64_t size) {
    if (::ftruncate(handle_, static_cast<off_t>(size)) != 0) return lastFault();
    return {};
}

Status File::setPermissions(uint32_t permissions) {
    if (::fchmod(handle_, static_cast<mode_t>(permissions)) != 0) return lastFault();
    return {};
}

Status File::copyRange(const File& from, uint64_t offset, uint64_t n) {
#if defined(__linux__)
    while (n != 0) {
        // Both files are read and written at the same offset; passing offsets leaves the
        // descriptors' own positions where they were.
        off_t inAt = static_cast<off_t>(offset), outAt = static_cast<off_t>(offset);
        const ssize_t done = ::copy_file_range(from.handle_, &inAt, handle_, &outAt, static_cast<size_t>(n), 0);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) {
            // The kernel cannot copy between these files (other file systems, an old kernel).
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
                return Fault{Fault::Kind::Unsupported, std::strerror(errno), errno};
            return lastFault();
        }
        if (done == 0) return {};  // `from` ends here
        // Example: 10 MB asked and 4 MB copied, the next pass starts 4 MB further on with 6 MB
        // left.
        offset += static_cast<uint64_t>(done);
        n -= static_cast<uint64_t>(done);
    }
    return {};
#else
    // copy_file_range is Linux's own; elsewhere the caller reads and writes.
    (void)from, (void)offset, (void)n;
    return Fault{Fault::Kind::Unsupported, "the system copies no ranges between files"};
#endif
}

Status File::lockExclusive() {
    int rc;
    // Waits for the lock, retrying when a signal interrupts the wait; an flock lock belongs to the
    // open file, so it lasts until the file is closed.
    while ((rc = ::flock(handle_, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) return lastFault();
    return {};
}

Result<std::FILE*> File::releaseAsStream(const char* mode) {
    // fdopen takes the descriptor only on success; on failure the File still owns it and closes it
    // itself.
    std::FILE* stream = ::fdopen(handle_, mode);
    if (!stream) return lastFault();
    handle_ = -1;
    return stream;
}

Status File::close() {
    // The handle is cleared before closing, so the File counts as closed even when close reports a
    // fault and the destructor never closes it again.
    const int fd = std::exchange(handle_, -1);
    if (fd >= 0 && ::close(fd) != 0) return lastFault();
    return {};
}

// Built from the descriptor number alone, with no check that a file is open.
std::string File::selfPath() const { return "/proc/self/fd/" + std::to_string(static_cast<int>(handle_)); }

}  // namespace qm::platform
