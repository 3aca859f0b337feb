/*
 * Answers the process questions through Linux and POSIX calls: threads are always available, the
 * standard streams are left as they are, and the arguments are argv's bytes copied as they stand.
 */
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

#include "platform/process.h"

namespace qm::platform {

namespace {

int descriptorOf(StandardStream stream) { return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

bool threadsAvailable() { return true; }
bool streamsRefillAtEverySeek() { return false; }

void nameThisThread(const char* name) {
#ifdef __linux__
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

std::string programFile() {
    std::error_code ec;
    // On failure, as where there is no /proc, the error code is set and the empty path gives an
    // empty string.
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::vector<std::string> programArguments(int argc, char* argv[]) { return {argv, argv + argc}; }

void useBinaryStandardStreams() {}

bool isTerminal(StandardStream stream) { return ::isatty(descriptorOf(stream)) == 1; }

int terminalColumns(StandardStream stream) {
    winsize size{};
    // A failed query or zero columns, as when the stream is no terminal, gives 80.
    if (::ioctl(descriptorOf(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace qm::platform
