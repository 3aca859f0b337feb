#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/posix_fault.h"

namespace qm::platform {

namespace {

// The folder and the name of a path.
std::pair<std::string, std::string> split(const std::string& p) {
    const size_t slash = p.rfind('/');
    return {slash == std::string::npos ? "."
            : slash == 0               ? "/"
                                       : p.substr(0, slash),
            slash == std::string::npos ? p : p.substr(slash + 1)};
}

}  // namespace

bool samePlace(const std::string& a, const std::string& b) {
    const auto [folderA, nameA] = split(a);
    const auto [folderB, nameB] = split(b);
    if (nameA != nameB) return false;
    const Result<FileStatus> x = statusOf(folderA), y = statusOf(folderB);
    return x && y && sameFile(*x, *y);
}

std::string saveThroughLink(const std::string& target, const FileStatus* linked, const FileStatus& source) {
    if (!linked || !sameFile(*linked, source)) return target;
    Result<std::string> resolved = realPath(target);
    return resolved ? *resolved : target;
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
// new file (the kernel applies the umask to 0666).
Result<File> createBeside(const std::string& path, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = nameBeside(path);
        Result<File> file = File::openForWriting(name, true, true);
        if (file || file.fault().kind != Fault::Kind::Exists) return file;
    }
    return Fault{Fault::Kind::Exists, "no free name"};
}

Fault failure(const std::string& what, const Fault& why) { return Fault{why.kind, what + why.what}; }

}  // namespace

OutputFile::~OutputFile() {
    (void)file_.close();
    if (!temporary_.empty()) (void)removeFile(temporary_);
}

Status OutputFile::create(const std::string& target) {
    target_ = target;
    // An unnamed file can be linked into place only through /proc (linkat with AT_EMPTY_PATH
    // needs a privilege the program does not have).
    static const bool procFd = ::access("/proc/self/fd", X_OK) == 0;  // the same for the whole run
    if (procFd) {
        Result<File> unnamed = File::createUnnamed(split(target).first);
        if (unnamed) {
            file_ = std::move(*unnamed);
            return {};
        }
        // Only a file system without unnamed files falls back; a missing or unwritable folder
        // is what it is.
        if (unnamed.fault().kind != Fault::Kind::Unsupported) return unnamed.fault();
    }
    Result<File> named = createBeside(target, temporary_);
    if (!named) {
        temporary_.clear();
        return failure("Failure to create temporary file: ", named.fault());
    }
    file_ = std::move(*named);
    return {};
}

namespace {

// An exclusive lock on the file at `path`, held until the object goes; none when there is no
// file there or it cannot be locked (a file system without locks: the save goes on unlocked).
struct TargetLock {
    File file;
    bool missing = false;  // nothing was at `path`
    explicit TargetLock(const std::string& path) {
        Result<File> opened = File::openForReading(path);
        if (!opened) {
            missing = opened.fault().kind == Fault::Kind::NotFound;
            return;
        }
        if (opened->lockExclusive()) file = std::move(*opened);
    }
};

}  // namespace

Status OutputFile::commit(const FileStatus* replaced, const FileStatus* expected, FileStatus* written) {
    if (!file_.isOpen()) return Fault{Fault::Kind::Other, "The file was not created"};
    // A new file already has its permissions from its creation.
    if (replaced) {
        if (Status set = file_.setPermissions(replaced->permissions); !set)
            return failure("Cannot set the permissions: ", set.fault());
    }
    if (written) {
        Result<FileStatus> status = file_.status();
        if (!status) return failure("Write error: ", status.fault());
        *written = *status;
    }

    const TargetLock lock(target_);
    // Where the lock found nothing, nothing is there to compare (a file made since is met by
    // the link below, as one made after a look would be).
    Result<FileStatus> now = lock.missing ? Result<FileStatus>(Fault{}) : statusOf(target_);
    const bool there = now.ok();
    if (expected && there && !sameUnchangedFile(*now, *expected)) return Fault{Fault::Kind::Changed, ""};

    if (!temporary_.empty()) {
        if (Status closed = file_.close(); !closed) return failure("Write error: ", closed.fault());
        if (::rename(temporary_.c_str(), target_.c_str()) != 0)
            return failure("Renaming temporary file failed: ", lastFault());
        temporary_.clear();
        return {};
    }
    const std::string self = file_.selfPath();
    // Where nothing is in the way the file is linked at the target itself; otherwise under a
    // name of its own beside it, renamed over the target at once.
    if (!there && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (!there && errno != EEXIST) return failure("Linking the file into place failed: ", lastFault());
    // The complete file gets a name of its own only for the two calls that put it in place:
    // no file can replace another without one. A process killed between them leaves that
    // name, holding the whole new file.
    std::string name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = nameBeside(target_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        if (errno != EEXIST) return failure("Linking the file into place failed: ", lastFault());
        name.clear();
    }
    if (name.empty()) return Fault{Fault::Kind::Exists, "Failure to create temporary file: no free name"};
    if (::rename(name.c_str(), target_.c_str()) != 0) {
        const Fault why = failure("Renaming temporary file failed: ", lastFault());
        ::unlink(name.c_str());
        return why;
    }
    return {};
}

Status writeWhole(const std::string& path, const std::string& bytes, const FileStatus* replaced,
                  const FileStatus* expected, FileStatus* written) {
    OutputFile out;
    if (Status made = out.create(path); !made) return made;
    if (Status put = out.file().write(bytes.data(), bytes.size()); !put) return failure("Write error: ", put.fault());
    return out.commit(replaced, expected, written);
}

}  // namespace qm::platform
