#include "workbook/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace qm::wb {

namespace {

// Creates a file that did not exist, named `path` and a random suffix, with the permissions of
// any new file (the kernel applies the umask to 0666). Returns its descriptor, or -1 (errno set).
int createBeside(const std::string& path, std::string& name) {
    static std::atomic<uint64_t> counter{0};
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     (static_cast<uint64_t>(::getpid()) << 32) ^ (counter++ * 0x9E3779B97F4A7C15ull);
        x ^= x >> 31, x *= 0xBF58476D1CE4E5B9ull, x ^= x >> 29;
        name = path + ".";
        for (int i = 0; i < 6; ++i, x /= 62) name += kLetters[x % 62];
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The process's umask as the kernel reports it, or nothing where /proc cannot tell.
std::optional<mode_t> umaskFromProc() {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return std::nullopt;
    std::optional<mode_t> mask;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "Umask:", 6) != 0) continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(line + 6, &end, 8);
        if (end != line + 6 && value <= 0777) mask = static_cast<mode_t>(value);
        break;
    }
    std::fclose(status);
    return mask;
}

}  // namespace

mode_t newFileMode(const std::string& path) {
    if (const std::optional<mode_t> mask = umaskFromProc()) return 0666 & ~*mask;
    // Without /proc: the permissions a file created beside it gets. Where not even that can
    // be made, the usual umask, 022, is the best guess.
    constexpr mode_t kUsual = 0666 & ~mode_t{022};
    std::string probe;
    const int fd = createBeside(path, probe);
    if (fd < 0) return kUsual;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
    return known ? st.st_mode & 07777 : kUsual;
}

std::string writeWhole(const std::string& path, const std::string& bytes, const struct stat* replaced) {
    std::string temporary;
    int fd = createBeside(path, temporary);
    if (fd < 0) return std::string("Failure to create temporary file: ") + std::strerror(errno);
    auto fail = [&](const char* what) {
        std::string why = std::string(what) + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return why;
    };
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Write error: ");
        }
        done += static_cast<size_t>(n);
    }
    // A new file already has its permissions from its creation.
    if (replaced && ::fchmod(fd, replaced->st_mode & 07777) != 0) return fail("Cannot set the permissions: ");
    if (::close(fd) != 0) {
        std::string why = std::string("Write error: ") + std::strerror(errno);
        ::unlink(temporary.c_str());
        return why;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        std::string why = std::string("Renaming temporary file failed: ") + std::strerror(errno);
        ::unlink(temporary.c_str());
        return why;
    }
    return "";
}

}  // namespace qm::wb
