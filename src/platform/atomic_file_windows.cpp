// The file is written under a name of its own beside the target, "<target>.~qm" and six letters,
// opened so that no other program may delete or rename it and marked to be deleted when it is
// closed: a process that ends before the file is in place, killed or not, leaves nothing, the
// system deleting it with the process's handles. Put in place, the mark is taken off and the
// open file is renamed over the target by its handle, with POSIX's meaning where the system has it
// (a target still open elsewhere, with deleting shared, is replaced as on POSIX); where it has
// not, the file is renamed into place when nothing is there, or put in the target's place by
// ReplaceFileW, which moves the old file aside while handles are open on it. Either way a target
// another program holds without sharing its deletion (as Excel holds a workbook it has open)
// is not replaced.
// A file system that cannot mark files for deletion can leave such a name behind: the first save
// into a folder in each run deletes those that no program holds open any more.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/windows_support.h"

namespace qm::platform {

namespace {

constexpr char kTemporaryMark[] = ".~qm";
// The rename with flags (Windows 10 1607), which the headers name only for newer targets.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr size_t kRandomLetters = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool sameName(const std::string& a, const std::string& b) {
    // Windows' file systems compare names without letter case.
    const std::wstring x = wideOf(a), y = wideOf(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

bool samePlace(const std::string& a, const std::string& b) {
    if (!sameName(fileNameOf(a), fileNameOf(b))) return false;
    const Result<FileStatus> x = statusOf(folderOf(a)), y = statusOf(folderOf(b));
    return x && y && sameFile(*x, *y);
}

std::string saveThroughLink(const std::string& target, const FileStatus* linked, const FileStatus& source) {
    if (!linked || !sameFile(*linked, source)) return target;
    Result<std::string> resolved = realPath(target);
    return resolved ? *resolved : target;
}

namespace {

std::string nameBeside(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^ (counter++ * 0x9E3779B97F4A7C15ull);
    x ^= x >> 31, x *= 0xBF58476D1CE4E5B9ull, x ^= x >> 29;
    std::string name = path + kTemporaryMark;
    for (size_t i = 0; i < kRandomLetters; ++i, x /= 62) name += kLetters[x % 62];
    return name;
}

bool isTemporaryName(const std::string& name) {
    const size_t mark = name.size() - std::min(name.size(), kRandomLetters + sizeof kTemporaryMark - 1);
    if (mark == 0 || name.compare(mark, sizeof kTemporaryMark - 1, kTemporaryMark) != 0) return false;
    for (size_t i = mark + sizeof kTemporaryMark - 1; i < name.size(); ++i)
        if (!std::strchr(kLetters, name[i]) || name[i] == '\0') return false;
    return true;
}

// Deletes the temporary files a save into `folder` left there, the first time this process saves
// into it. One that a save is writing is open without sharing its deletion, and stays.
void removeLeftovers(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!done.insert(folder).second) return;
    }
    std::vector<std::string> names;
    (void)listFolder(folder, [&](const std::string& name) {
        if (isTemporaryName(name)) names.push_back(name);
    });
    const bool ends = !folder.empty() && isSeparator(folder.back());
    for (const std::string& name : names) (void)removeFile(folder + (ends ? "" : "\\") + name);
}

Fault failure(const std::string& what, const Fault& why) { return Fault{why.kind, what + why.what, why.code}; }

Status markForDeletion(HANDLE h, bool gone) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = gone ? TRUE : FALSE;
    if (!SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) return lastError();
    return {};
}

// Renames the open file to `target`, replacing what is there, with POSIX's meaning or the plain
// one; the system's error, 0 when renamed.
DWORD renameOver(HANDLE h, const std::wstring& target, bool posix) {
    const size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    if (posix)
        info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    else
        info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, target.data(), nameBytes);
    if (!SetFileInformationByHandle(h, posix ? kFileRenameInfoEx : FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())))
        return GetLastError();
    return 0;
}

// Whether the rename with POSIX's meaning failed because the system or the file system has no
// such rename, rather than for the files.
bool noPosixRename(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Windows' own replacement of `target` by the file `written` (at `temporary`), closed first, for
// a system whose rename cannot replace a file open elsewhere; the system's error, 0 when
// replaced. A target another program holds without sharing its deletion cannot be replaced:
// that is asked first, so that the replacement leaves nothing of its own behind.
DWORD replaceWith(File& written, const std::string& temporary, const std::wstring& target) {
    const HANDLE probe = CreateFileW(target.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(probe);
    const Result<std::wstring> replacement = systemPath(temporary);
    if (!replacement) return ERROR_INVALID_NAME;
    (void)written.close();  // the replacement is opened by its name
    if (!ReplaceFileW(target.c_str(), replacement->c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return GetLastError();  // the file written is removed with its OutputFile
    return 0;
}

// An exclusive lock on the file at `path`, held until the object goes (see atomic_file.h).
struct TargetLock {
    File file;
    bool missing = false;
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

OutputFile::~OutputFile() {
    (void)file_.close();
    if (!temporary_.empty()) (void)removeFile(temporary_);
}

Status OutputFile::create(const std::string& target) {
    target_ = target;
    removeLeftovers(folderOf(target));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = nameBeside(target);
        const Result<std::wstring> wide = systemPath(name);
        if (!wide) return failure("Failure to create temporary file: ", wide.fault());
        const HANDLE h = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const Fault why = lastError();
            if (why.kind == Fault::Kind::Exists) continue;
            return failure("Failure to create temporary file: ", why);
        }
        (void)markForDeletion(h, true);  // where it cannot be marked, the next run removes it
        file_ = File(reinterpret_cast<std::intptr_t>(h));
        temporary_ = name;
        return {};
    }
    return Fault{Fault::Kind::Exists, "Failure to create temporary file: no free name", EEXIST};
}

Status OutputFile::commit(const FileStatus* replaced, const FileStatus* expected, FileStatus* written) {
    if (!file_.isOpen()) return Fault{Fault::Kind::Other, "The file was not created"};
    if (replaced) {
        if (Status set = file_.setPermissions(replaced->permissions); !set)
            return failure("Cannot set the permissions: ", set.fault());
    }
    if (written) {
        Result<FileStatus> status = file_.status();
        if (!status) return failure("Write error: ", status.fault());
        *written = *status;
    }
    const Result<std::wstring> wideTarget = systemPath(target_);
    if (!wideTarget) return failure("Renaming temporary file failed: ", wideTarget.fault());

    std::optional<TargetLock> lock(std::in_place, target_);
    Result<FileStatus> now = lock->missing ? Result<FileStatus>(Fault{}) : statusOf(target_);
    const bool there = now.ok();
    if (expected && there && !sameUnchangedFile(*now, *expected)) return Fault{Fault::Kind::Changed, ""};

    const HANDLE h = reinterpret_cast<HANDLE>(file_.handle_);
    if (Status kept = markForDeletion(h, false); !kept)
        return failure("Renaming temporary file failed: ", kept.fault());
    // Windows does not rename over a read-only file; POSIX does not look at the file replaced.
    const bool unprotect = there && (now->permissions & 0200) == 0;
    if (unprotect) (void)setPermissions(target_, now->permissions | 0200);
    DWORD error = renameOver(h, *wideTarget, true);
    if (noPosixRename(error)) {
        // Without it, a file that is open elsewhere (the lock's own handle, the workbook still
        // read from its file) is never renamed over: nothing there, the file is renamed into place
        // by its handle; else Windows' own replacement moves the old file aside as it puts the
        // new one in its place, the old one staying readable through the handles open on it.
        lock.reset();
        error = there ? replaceWith(file_, temporary_, *wideTarget) : renameOver(h, *wideTarget, false);
    }
    if (error != 0) {
        if (unprotect) (void)setPermissions(target_, now->permissions);
        if (file_.isOpen()) (void)markForDeletion(h, true);
        return failure("Renaming temporary file failed: ", faultOfError(error));
    }
    temporary_.clear();
    if (unprotect && replaced) (void)setPermissions(target_, replaced->permissions);
    if (Status closed = file_.close(); !closed) return failure("Write error: ", closed.fault());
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
