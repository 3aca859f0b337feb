#include "workbook/files/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace qm::wb {

bool samePlace(const std::string& a, const std::string& b) {
    auto split = [](const std::string& p) {
        const size_t slash = p.rfind('/');
        return std::pair<std::string, std::string>(slash == std::string::npos ? "."
                                                   : slash == 0               ? "/"
                                                                              : p.substr(0, slash),
                                                   slash == std::string::npos ? p : p.substr(slash + 1));
    };
    const auto [folderA, nameA] = split(a);
    const auto [folderB, nameB] = split(b);
    if (nameA != nameB) return false;
    struct stat x = {}, y = {};
    return ::stat(folderA.c_str(), &x) == 0 && ::stat(folderB.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

std::string saveThroughLink(const std::string& target, const struct stat* linked, const struct stat& source) {
    if (!linked || linked->st_dev != source.st_dev || linked->st_ino != source.st_ino) return target;
    char* real = ::realpath(target.c_str(), nullptr);
    if (!real) return target;
    std::string resolved(real);
    std::free(real);
    return resolved;
}

namespace {

// A name beside `path`: `path`, a dot and six random letters or digits.
std::string nameBeside(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<uint64_t>(::getpid()) << 32) ^ (counter++ * 0x9E3779B97F4A7C15ull);
    x ^= x >> 31, x *= 0xBF58476D1CE4E5B9ull, x ^= x >> 29;
    std::string name = path + ".";
    for (int i = 0; i < 6; ++i, x /= 62) name += kLetters[x % 62];
    return name;
}

// Creates a file that did not exist, named as nameBeside() names, with the permissions of any
// new file (the kernel applies the umask to 0666). Returns its descriptor, or -1 (errno set).
int createBeside(const std::string& path, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = nameBeside(path);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool sameUnchangedFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

std::string OutputFile::create(const std::string& target) {
    target_ = target;
#ifdef O_TMPFILE
    // An unnamed file can be linked into place only through /proc (linkat with AT_EMPTY_PATH
    // needs a privilege the program does not have).
    static const bool procFd = ::access("/proc/self/fd", X_OK) == 0;  // the same for the whole run
    if (procFd) {
        const size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) return "";
        // Only a file system without unnamed files falls back; a missing or unwritable folder
        // is what it is.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::strerror(errno);
    }
#endif
    fd_ = createBeside(target, temporary_);
    if (fd_ < 0) {
        temporary_.clear();
        return std::string("Failure to create temporary file: ") + std::strerror(errno);
    }
    return "";
}

namespace {

// An exclusive lock on the file at `path`, held until the object goes; none when there is no
// file there or it cannot be locked (a file system without locks: the save goes on unlocked).
struct TargetLock {
    int fd = -1;
    bool missing = false;  // nothing was at `path`
    explicit TargetLock(const std::string& path) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            missing = errno == ENOENT;
            return;
        }
        int rc;
        while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~TargetLock() {
        if (fd >= 0) ::close(fd);
    }
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;
};

}  // namespace

OutputFile::Result OutputFile::commit(const struct stat* replaced, const struct stat* expected, struct stat* written) {
    auto failed = [](const std::string& why) { return Result{Outcome::Failed, why}; };
    if (fd_ < 0) return failed("The file was not created");
    // A new file already has its permissions from its creation.
    if (replaced && ::fchmod(fd_, replaced->st_mode & 07777) != 0)
        return failed(std::string("Cannot set the permissions: ") + std::strerror(errno));
    if (written && ::fstat(fd_, written) != 0) return failed(std::string("Write error: ") + std::strerror(errno));

    const TargetLock lock(target_);
    // Where the lock found nothing, nothing is there to compare (a file made since is met by
    // the link below, as one made after a look would be).
    struct stat now = {};
    const bool there = !lock.missing && ::stat(target_.c_str(), &now) == 0;
    if (expected && there && !sameUnchangedFile(now, *expected)) return {Outcome::ChangedMeanwhile, ""};

    if (!temporary_.empty()) {
        if (::close(fd_) != 0) {
            fd_ = -1;
            return failed(std::string("Write error: ") + std::strerror(errno));
        }
        fd_ = -1;
        if (::rename(temporary_.c_str(), target_.c_str()) != 0)
            return failed(std::string("Renaming temporary file failed: ") + std::strerror(errno));
        temporary_.clear();
        return {};
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // Where nothing is in the way the file is linked at the target itself; otherwise under a
    // name of its own beside it, renamed over the target at once.
    if (!there && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (!there && errno != EEXIST)
        return failed(std::string("Linking the file into place failed: ") + std::strerror(errno));
    // The complete file gets a name of its own only for the two calls that put it in place:
    // no file can replace another without one. A process killed between them leaves that
    // name, holding the whole new file.
    std::string name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = nameBeside(target_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        if (errno != EEXIST) return failed(std::string("Linking the file into place failed: ") + std::strerror(errno));
        name.clear();
    }
    if (name.empty()) return failed("Failure to create temporary file: no free name");
    if (::rename(name.c_str(), target_.c_str()) != 0) {
        const std::string why = std::string("Renaming temporary file failed: ") + std::strerror(errno);
        ::unlink(name.c_str());
        return failed(why);
    }
    return {};
}

OutputFile::Result writeWhole(const std::string& path, const std::string& bytes, const struct stat* replaced,
                              const struct stat* expected, struct stat* written) {
    OutputFile file;
    if (std::string why = file.create(path); !why.empty()) return {OutputFile::Outcome::Failed, why};
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {OutputFile::Outcome::Failed, std::string("Write error: ") + std::strerror(errno)};
        }
        done += static_cast<size_t>(n);
    }
    return file.commit(replaced, expected, written);
}

}  // namespace qm::wb
