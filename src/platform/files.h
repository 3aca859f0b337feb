// The platform's files: every call the program makes to the operating system about files and
// folders goes through here (with atomic_file.h for a file put in place whole), so that each
// system has its own sources (*_posix.cpp, *_windows.cpp) and nothing above them changes. Each
// call returns a Result or Status (result.h): its fault holds the system's own words, which the
// caller puts in a sentence naming the file. Paths are UTF-8 everywhere; on Windows they cross
// to the system as UTF-16, and a name Windows cannot hold (a ":" in it, a trailing dot or blank,
// a reserved device name such as "CON") is a fault, never another file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qm::platform {

enum class FileType { Regular, Folder, Link, Pipe, Socket, Device, Other };

struct FileStatus {
    FileType type = FileType::Other;
    uint64_t size = 0;
    uint64_t device = 0;       // which file it is: the device (volume) that holds it,
    uint64_t inode = 0;        // and its number there (Windows: the volume's serial, the file index)
    int64_t modifiedNs = 0;    // its last modification, in nanoseconds since 1970
    uint32_t permissions = 0;  // its permission bits, as the system keeps them (POSIX: 07777;
                               // Windows: 0444 when read-only, else 0666, 0777 for a folder)
    uint32_t owner = 0;        // the user and group that own it
    uint32_t group = 0;
};

// Whether the user this program runs as may not write the file, by its permissions alone (the
// write bit of the class the user falls in: owner, group, others). The superuser's power to
// write anyway is not counted: read-only is a property of the file.
bool readOnlyForUser(const FileStatus& status);

// One file (device and number alike), whatever its state.
bool sameFile(const FileStatus& a, const FileStatus& b);
// The same file, unchanged: device, number, size and last modification all alike.
bool sameUnchangedFile(const FileStatus& a, const FileStatus& b);

// The status of what `path` names, following symbolic links; of the link itself.
Result<FileStatus> statusOf(const std::string& path);
Result<FileStatus> linkStatusOf(const std::string& path);
// The path with every link, "." and ".." resolved; the file must exist.
Result<std::string> realPath(const std::string& path);
Status removeFile(const std::string& path);
// Whether this process may make files in the folder (write to it and pass through it).
bool mayCreateIn(const std::string& folder);
// Calls `each` with the name of every entry of the folder but "." and "..", in the order the
// file system lists them, as each is read; a fault when the folder cannot be listed, also
// part-way through.
Status listFolder(const std::string& folder, const std::function<void(const std::string& name)>& each);
Status setPermissions(const std::string& path, uint32_t permissions);

// An open file, closed with the object.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens for reading without waiting: a named pipe or a device would otherwise block the open
    // until someone writes to it. Reads then wait as any read does once `waitOnReads` is called
    // (a regular file's reads never wait). With `Wait::Yes`, the open and the reads wait as
    // usual: for a list read from a pipe, say.
    enum class Wait { No, Yes };
    static Result<File> openForReading(const std::string& path, Wait wait = Wait::No);
    // Opens for reading and writing, the file made (with the permissions any new file gets)
    // when `create`, and refused when it is already there and `exclusive`.
    static Result<File> openForWriting(const std::string& path, bool create, bool exclusive);
    // A file with no name yet in `folder`, to be linked into place when complete (atomic_file).
    // Unsupported where the file system cannot make one (and on Windows).
    static Result<File> createUnnamed(const std::string& folder);

    bool isOpen() const { return handle_ != -1; }
    Status waitOnReads();
    Result<FileStatus> status() const;
    // Up to `n` bytes at `offset`: fewer only at the end of the file, none past it.
    Result<size_t> readAt(uint64_t offset, char* out, size_t n) const;
    // Exactly `n` bytes at `offset`; a fault (the file ends early) otherwise.
    Status readExactlyAt(uint64_t offset, char* out, size_t n) const;
    // Everything from the current position to the end, for files that may be pipes.
    Result<std::string> readRest();
    Status writeAt(uint64_t offset, const char* data, size_t n);
    // Writes at the current position, which moves on.
    Status write(const char* data, size_t n);
    Status resize(uint64_t size);
    Status setPermissions(uint32_t permissions);
    // Copies `n` bytes at `offset` of `from` to the same offset here, inside the kernel.
    // Unsupported where it cannot copy between the two, and on Windows (the caller reads and
    // writes instead);
    // a copy that stops short at the end of `from` copies what there is.
    Status copyRange(const File& from, uint64_t offset, uint64_t n);
    // An exclusive lock on the file, waited for, held until the file is closed; Unsupported
    // where the file system has no locks.
    Status lockExclusive();
    // The file as a C stream, for a library that reads one; the stream owns the file then.
    Result<std::FILE*> releaseAsStream(const char* mode);
    // Closes the file, saying whether what was written is with the system.
    Status close();
    // The name under which the system reaches the open file itself, to link it into place;
    // empty where there is none (Windows).
    std::string selfPath() const;

private:
    friend class OutputFile;
    // The system's own handle: a descriptor on POSIX, a HANDLE on Windows; -1 when none is open.
    using Handle = std::intptr_t;
    explicit File(Handle handle) : handle_(handle) {}
    Handle handle_ = -1;
};

}  // namespace qm::platform
