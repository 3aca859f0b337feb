#include "platform/windows_support.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/files.h"

namespace qm::platform {

namespace {

// Every file is opened for others to read, write, delete and rename while it is open, as POSIX
// lets them: a workbook stays readable through its handle when its name is replaced meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t numberOf(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// Opens what `path` names; folders too (FILE_FLAG_BACKUP_SEMANTICS), so that a folder is told
// from a file by its status, as on POSIX.
Result<HANDLE> openHandle(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0) {
    const Result<std::wstring> wide = systemPath(path);
    if (!wide) return wide.fault();
    const HANDLE h = CreateFileW(wide->c_str(), access, kShareAll, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    return h;
}

Result<FileStatus> statusAt(const std::string& path, DWORD flags) {
    // Reading the attributes alone is never refused for another program's sharing.
    const Result<HANDLE> h = openHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags);
    if (!h) return h.fault();
    Result<FileStatus> status = statusOfHandle(*h);
    CloseHandle(*h);
    return status;
}

}  // namespace

bool readOnlyForUser(const FileStatus& status) { return (status.permissions & 0200) == 0; }

Result<FileStatus> statusOf(const std::string& path) { return statusAt(path, 0); }

Result<FileStatus> linkStatusOf(const std::string& path) { return statusAt(path, FILE_FLAG_OPEN_REPARSE_POINT); }

Result<std::string> realPath(const std::string& path) {
    const Result<HANDLE> h = openHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (!h) return h.fault();
    // A name too long for the buffer is asked again with room for the longest; some systems say
    // only that there was more, not how much.
    std::wstring name(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(*h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (n >= name.size() || (n == 0 && GetLastError() == ERROR_MORE_DATA)) {
        name.resize(std::max<size_t>(n + 1, 32768));
        n = GetFinalPathNameByHandleW(*h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(*h);
    if (n == 0 || n >= name.size()) {
        // Some systems cannot name a file whose path is past the old limit: the path itself,
        // made absolute, stands for it (links are rare on Windows, and none is resolved then).
        const Result<std::wstring> wide = systemPath(path);
        if (!wide) return wide.fault();
        name.assign(32768, L'\0');
        n = GetFullPathNameW(wide->c_str(), static_cast<DWORD>(name.size()), name.data(), nullptr);
        if (n == 0 || n >= name.size()) return lastError();
    }
    name.resize(n);
    // The system answers in its long form; the program's paths are the plain ones.
    if (name.starts_with(L"\\\\?\\UNC\\"))
        name = L"\\\\" + name.substr(8);
    else if (name.starts_with(L"\\\\?\\"))
        name = name.substr(4);
    return utf8Of(name);
}

Status removeFile(const std::string& path) {
    const Result<std::wstring> wide = systemPath(path);
    if (!wide) return wide.fault();
    if (!DeleteFileW(wide->c_str())) {
        const Fault why = lastError();
        // Windows refuses to delete a folder as a file as it refuses any access: say which it is.
        const DWORD attributes = GetFileAttributesW(wide->c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Fault{Fault::Kind::IsAFolder, "Is a directory", EISDIR};
        return why;
    }
    return {};
}

bool mayCreateIn(const std::string& folder) {
    const Result<FileStatus> st = statusOf(folder);
    if (!st || st->type != FileType::Folder) return false;
    // The folder's access list, checked for this user's right to add a file. Where it cannot be
    // read, the save will say what is wrong.
    const Result<std::wstring> wide = systemPath(folder);
    if (!wide) return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(wide->c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    bool allowed = true;
    HANDLE process = nullptr, token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process)) {
        if (DuplicateToken(process, SecurityImpersonation, &token)) {
            GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
            DWORD wanted = FILE_ADD_FILE;
            MapGenericMask(&wanted, &mapping);
            PRIVILEGE_SET privileges{};
            DWORD privilegesSize = sizeof privileges, granted = 0;
            BOOL status = FALSE;
            if (AccessCheck(descriptor, token, wanted, &mapping, &privileges, &privilegesSize, &granted, &status))
                allowed = status != FALSE;
            CloseHandle(token);
        }
        CloseHandle(process);
    }
    LocalFree(descriptor);
    return allowed;
}

Status listFolder(const std::string& folder, const std::function<void(const std::string& name)>& each) {
    Result<std::wstring> wide = systemPath(folder);
    if (!wide) return wide.fault();
    std::wstring pattern = *wide;
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L':') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty folder (a drive's root has no "." entry) is listed as such.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};
        return lastError();
    }
    Status listed;
    do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        each(utf8Of(name));
    } while (FindNextFileW(search, &found));
    if (GetLastError() != ERROR_NO_MORE_FILES) listed = lastError();
    FindClose(search);
    return listed;
}

namespace {

// Read-only is the one permission a Windows file keeps: the owner's write bit.
Status setReadOnly(const std::wstring& path, bool readOnly) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
    const DWORD wanted = readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~FILE_ATTRIBUTE_READONLY;
    if (wanted != attributes && !SetFileAttributesW(path.c_str(), wanted)) return lastError();
    return {};
}

}  // namespace

Status setPermissions(const std::string& path, uint32_t permissions) {
    const Result<std::wstring> wide = systemPath(path);
    if (!wide) return wide.fault();
    return setReadOnly(*wide, (permissions & 0200) == 0);
}

File::~File() {
    if (handle_ != -1) CloseHandle(handleOf(handle_));
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(handleOf(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

Result<File> File::openForReading(const std::string& path, Wait) {
    // Opening never waits on Windows: a pipe's reads wait, and a file's never do.
    const Result<HANDLE> h = openHandle(path, GENERIC_READ, OPEN_EXISTING);
    if (!h) return h.fault();
    return File(numberOf(*h));
}

Result<File> File::openForWriting(const std::string& path, bool create, bool exclusive) {
    const DWORD disposition = create ? (exclusive ? CREATE_NEW : OPEN_ALWAYS) : OPEN_EXISTING;
    Result<HANDLE> h = openHandle(path, GENERIC_READ | GENERIC_WRITE, disposition);
    if (!h) {
        // Windows refuses to write a folder as it refuses any access: say which it is.
        if (h.fault().kind == Fault::Kind::AccessDenied) {
            const Result<FileStatus> st = statusOf(path);
            if (st && st->type == FileType::Folder) return Fault{Fault::Kind::IsAFolder, "Is a directory", EISDIR};
        }
        return h.fault();
    }
    // A file opened on a folder (allowed by the flag that lets folders be looked at) is no file
    // to write.
    const Result<FileStatus> st = statusOfHandle(*h);
    if (st && st->type == FileType::Folder) {
        CloseHandle(*h);
        return Fault{Fault::Kind::IsAFolder, "Is a directory", EISDIR};
    }
    return File(numberOf(*h));
}

Result<File> File::createUnnamed(const std::string&) {
    return Fault{Fault::Kind::Unsupported, "unnamed files are not supported", ENOSYS};
}

Status File::waitOnReads() { return {}; }

Result<FileStatus> File::status() const { return statusOfHandle(handleOf(handle_)); }

namespace {

// One call reads or writes at most this much.
constexpr size_t kMostAtOnce = 1 << 30;

OVERLAPPED at(uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

}  // namespace

Result<size_t> File::readAt(uint64_t offset, char* out, size_t n) const {
    size_t done = 0;
    while (done < n) {
        OVERLAPPED o = at(offset + done);
        DWORD got = 0;
        if (!ReadFile(handleOf(handle_), out + done, static_cast<DWORD>(std::min(n - done, kMostAtOnce)), &got, &o)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return lastError();
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

Status File::readExactlyAt(uint64_t offset, char* out, size_t n) const {
    const Result<size_t> got = readAt(offset, out, n);
    if (!got) return got.fault();
    if (*got < n) return Fault{Fault::Kind::Other, "Input/output error", EIO};
    return {};
}

Result<std::string> File::readRest() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handleOf(handle_), buffer, sizeof buffer, &got, nullptr)) {
            // A pipe whose writer is gone has ended.
            if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return bytes;
            return lastError();
        }
        if (got == 0) return bytes;
        bytes.append(buffer, got);
    }
}

Status File::writeAt(uint64_t offset, const char* data, size_t n) {
    for (size_t done = 0; done < n;) {
        OVERLAPPED o = at(offset + done);
        DWORD put = 0;
        if (!WriteFile(handleOf(handle_), data + done, static_cast<DWORD>(std::min(n - done, kMostAtOnce)), &put, &o))
            return lastError();
        if (put == 0) return Fault{Fault::Kind::Other, "Input/output error", EIO};
        done += put;
    }
    return {};
}

Status File::write(const char* data, size_t n) {
    for (size_t done = 0; done < n;) {
        DWORD put = 0;
        if (!WriteFile(handleOf(handle_), data + done, static_cast<DWORD>(std::min(n - done, kMostAtOnce)), &put,
                       nullptr))
            return lastError();
        if (put == 0) return Fault{Fault::Kind::Other, "Input/output error", EIO};
        done += put;
    }
    return {};
}

Status File::resize(uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(handleOf(handle_), FileEndOfFileInfo, &end, sizeof end)) return lastError();
    return {};
}

Status File::setPermissions(uint32_t permissions) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handleOf(handle_), FileBasicInfo, &basic, sizeof basic)) return lastError();
    const DWORD attributes = (permissions & 0200) ? basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY
                                                  : basic.FileAttributes | FILE_ATTRIBUTE_READONLY;
    if (attributes == basic.FileAttributes) return {};
    // Zero times leave the times as they are; attributes of 0 would too, hence "normal".
    FILE_BASIC_INFO change{};
    change.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handleOf(handle_), FileBasicInfo, &change, sizeof change)) return lastError();
    return {};
}

Status File::copyRange(const File&, uint64_t, uint64_t) {
    return Fault{Fault::Kind::Unsupported, "Function not implemented", ENOSYS};
}

Status File::lockExclusive() {
    OVERLAPPED whole{};
    if (!LockFileEx(handleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return lastError();
    return {};
}

Result<std::FILE*> File::releaseAsStream(const char* mode) {
    const int fd = _open_osfhandle(handle_, _O_RDONLY | _O_BINARY);
    if (fd < 0) return Fault{Fault::Kind::Other, "Too many open files", EMFILE};
    handle_ = -1;  // the descriptor owns the handle now
    std::FILE* stream = _fdopen(fd, mode);
    if (!stream) {
        const int error = errno;
        _close(fd);
        return Fault{Fault::Kind::Other, "Cannot open the file as a stream", error};
    }
    return stream;
}

Status File::close() {
    const HANDLE h = handleOf(std::exchange(handle_, -1));
    if (h != INVALID_HANDLE_VALUE && !CloseHandle(h)) return lastError();
    return {};
}

std::string File::selfPath() const { return {}; }

}  // namespace qm::platform
