/*
 * Turns a list of workbook names or passwords, read whole from a file or from standard input, into
 * strings in their order. splitFileList does the cutting for both. readFileList and
 * readPasswordFile only get the bytes, and turn a failed read into a fault whose sentence names
 * where they came from.
 */
#include "batch/file_list.h"

#include <iterator>

#include "platform/files.h"

namespace qm::batch {

std::vector<std::string> splitFileList(std::string_view bytes, FileListSeparator separator) {
    // Line mode cuts at each line feed, so a CR before it stays in the piece until the step below
    // drops it; Nul mode cuts only at NUL.
    const char end = separator == FileListSeparator::Nul ? '\0' : '\n';
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t stop = bytes.find(end, start);
        // The last name needs no separator after it: it runs to the end of the bytes. A trailing
        // separator leaves start equal to the size, so no empty name follows it.
        if (stop == std::string_view::npos) stop = bytes.size();
        std::string_view name = bytes.substr(start, stop - start);
        // A list written on Windows ends its lines with CR LF; a name never ends with a CR there.
        if (separator == FileListSeparator::Line && !name.empty() && name.back() == '\r') name.remove_suffix(1);
        // Empty pieces come from two separators in a row or from a line holding only a CR:
        // "a\r\nb\n\nc" in Line mode gives a, b and c.
        if (!name.empty()) names.emplace_back(name);
        start = stop + 1;
    }
    return names;
}

Result<std::vector<std::string>> readFileList(const std::string& from, FileListSeparator separator,
                                              std::istream& standardInput) {
    if (from == "-") {
        std::string bytes{std::istreambuf_iterator<char>(standardInput), std::istreambuf_iterator<char>()};
        if (standardInput.bad()) return fault("The list of workbooks on standard input cannot be read.");
        return splitFileList(bytes, separator);
    }
    // Read with the platform's calls, so the sentence can say why a list cannot be read
    // (missing, not permitted, a folder). The list may be a pipe: its open and reads wait.
    const auto problem = [&](const Fault& why) {
        return qm::fault("The list of workbooks \"" + from + "\" cannot be read: " + why.what + ".");
    };
    Result<platform::File> file = platform::File::openForReading(from, platform::File::Wait::Yes);
    if (!file) return problem(file.fault());
    const Result<std::string> bytes = file->readRest();
    if (!bytes) return problem(bytes.fault());
    return splitFileList(*bytes, separator);
}

Result<std::shared_ptr<wb::Passwords>> readPasswordFile(const std::string& from, std::istream& standardInput) {
    // Used only in the fault sentences, so they name the file or standard input and never a line
    // of it.
    const std::string named = from == "-" ? std::string("on standard input") : "\"" + from + "\"";
    std::string bytes;
    if (from == "-") {
        bytes.assign(std::istreambuf_iterator<char>(standardInput), std::istreambuf_iterator<char>());
        if (standardInput.bad()) return fault("The password file on standard input cannot be read.");
    } else {
        Result<platform::File> file = platform::File::openForReading(from, platform::File::Wait::Yes);
        if (!file) return fault("The password file " + named + " cannot be read: " + file.fault().what + ".");
        Result<std::string> read = file->readRest();
        if (!read) return fault("The password file " + named + " cannot be read: " + read.fault().what + ".");
        bytes = std::move(*read);
    }
    std::vector<std::string> lines = splitFileList(bytes, FileListSeparator::Line);
    // The raw bytes are overwritten as soon as the lines are cut from them, and each line once it
    // is added, so the passwords do not stay behind in these buffers.
    wb::Passwords::forget(bytes);
    auto passwords = std::make_shared<wb::Passwords>();
    for (std::string& line : lines) {
        passwords->add(line);
        wb::Passwords::forget(line);
    }
    // A file of only empty lines or lone CRs also ends here.
    if (passwords->empty()) return fault("The password file " + named + " holds no password.");
    return passwords;
}

}  // namespace qm::batch
