#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process.h"

namespace qm::platform {

namespace {

// The real user id from a process's status file; false when the file cannot be read.
bool readUid(const std::filesystem::path& status, unsigned& uid) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            return static_cast<bool>(fields >> uid);
        }
    }
    return false;
}

int descriptorOf(StandardStream stream) { return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

std::vector<ProcessInfo> runningProcesses() {
    std::vector<ProcessInfo> processes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        ProcessInfo info;
        if (!readUid(entry.path() / "status", info.uid)) continue;
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, info.comm);
        // The command line's words are separated by NULs; the first is the command.
        std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
        std::getline(cmdline, info.argv0, '\0');
        processes.push_back(std::move(info));
    }
    return processes;
}

unsigned currentUser() { return static_cast<unsigned>(::getuid()); }

void nameThisThread(const char* name) {
#ifdef __linux__
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

std::string programFile() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

bool isTerminal(StandardStream stream) { return ::isatty(descriptorOf(stream)) == 1; }

int terminalColumns(StandardStream stream) {
    winsize size{};
    if (::ioctl(descriptorOf(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace qm::platform
