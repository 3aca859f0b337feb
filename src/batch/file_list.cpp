#include "batch/file_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace qm::batch {

std::vector<std::string> splitFileList(std::string_view bytes, FileListSeparator separator) {
    const char end = separator == FileListSeparator::Nul ? '\0' : '\n';
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t stop = bytes.find(end, start);
        if (stop == std::string_view::npos) stop = bytes.size();
        std::string_view name = bytes.substr(start, stop - start);
        // A list written on Windows ends its lines with CR LF; a name never ends with a CR there.
        if (separator == FileListSeparator::Line && !name.empty() && name.back() == '\r') name.remove_suffix(1);
        if (!name.empty()) names.emplace_back(name);
        start = stop + 1;
    }
    return names;
}

std::variant<std::vector<std::string>, FileListProblem> readFileList(const std::string& from,
                                                                     FileListSeparator separator,
                                                                     std::istream& standardInput) {
    if (from == "-") {
        std::string bytes{std::istreambuf_iterator<char>(standardInput), std::istreambuf_iterator<char>()};
        if (standardInput.bad()) return FileListProblem{"The list of workbooks on standard input cannot be read."};
        return splitFileList(bytes, separator);
    }
    // Read with the system's calls, so the sentence can say why a list cannot be read (missing,
    // not permitted, a folder).
    const auto problem = [&](int error) {
        return FileListProblem{"The list of workbooks \"" + from + "\" cannot be read: " + std::strerror(error) + "."};
    };
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return problem(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return problem(error);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return splitFileList(bytes, separator);
}

}  // namespace qm::batch
