/*
 * Converts between the program's UTF-8 and Windows' UTF-16, turns UTF-8 paths into ones the wide
 * file calls accept, and maps system errors and handle information into Fault and FileStatus.
 * systemPath checks each name with refusedName before converting and refuses with EINVAL as the
 * code. faultOfError and lastError look the error up in kKnown, falling back on the system's own
 * English message; statusOfHandle reports a failed query through lastError.
 */
#include "platform/windows_support.h"

#include <cerrno>
#include <cstdint>
#include <optional>

namespace qm::platform {

std::wstring wideOf(std::string_view s) {
    std::wstring out;
    // One unit per byte is the most the result needs, since every code point takes at least as
    // many UTF-8 bytes as UTF-16 units.
    out.reserve(s.size());
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = byte(i);
        int extra = -1;
        char32_t c = 0;
        // The lead byte gives the count of continuation bytes and its own payload bits; a stray
        // continuation byte, or 0xF8 and above, leaves extra at -1.
        if (b < 0x80)
            extra = 0, c = b;
        else if ((b & 0xE0) == 0xC0)
            extra = 1, c = b & 0x1F;
        else if ((b & 0xF0) == 0xE0)
            extra = 2, c = b & 0x0F;
        else if ((b & 0xF8) == 0xF0)
            extra = 3, c = b & 0x07;
        // Every continuation byte must lie inside the string and be 10xxxxxx, each adding six
        // bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
        bool good = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
        for (int k = 1; good && k <= extra; ++k) {
            const unsigned char next = byte(i + static_cast<size_t>(k));
            if ((next & 0xC0) != 0x80) good = false;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms and code points past Unicode's are no UTF-8; a surrogate's three bytes are
        // taken as the unit they stand for.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // good is tested first, so kLeast is never indexed with -1; C0 80 decodes to 0, below the
        // two-byte least of 0x80, and is refused.
        if (good && (c < kLeast[extra] || c > 0x10FFFF)) good = false;
        // A bad sequence yields one U+FFFD and moves on a single byte, so each later byte is tried
        // again as a lead: C0 80 gives two replacement characters.
        if (!good) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        // A code point past the basic plane becomes a surrogate pair: U+1F600 less 0x10000 is
        // 0xF600, giving D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

std::string utf8Of(std::wstring_view w) {
    std::string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        // A high surrogate joins the next unit only when that one is low; a lone surrogate falls
        // through and is written as three bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size()) {
            const char32_t low = static_cast<char16_t>(w[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F
                // 98 80.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Why Windows cannot hold the name, or nothing when it can. "." and ".." are no names.
std::optional<std::string> refusedName(std::string_view name) {
    // Empty names pass, so the empty segments of doubled or trailing separators are not refused.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 32)
            return std::string("Windows does not allow control characters in a file name");
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
            return std::string("Windows does not allow \"") + c + "\" in a file name";
    }
    if (name.back() == '.' || name.back() == ' ')
        return std::string("Windows does not allow a file name that ends with ") +
               (name.back() == '.' ? "a dot" : "a blank");
    // The devices' names, with or without an extension, name the device in every folder.
    std::string base(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    // The part before the first dot, with trailing blanks dropped, is upper-cased here, so "nul
    // .txt" and "com1.xlsx" both match below.
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    bool device = false;
    for (const std::string_view d : kDevices) device = device || base == d;
    // COM and LPT count only with a single digit from 1 to 9, so "COM10" is an ordinary name.
    if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' && base[3] <= '9')
        device = true;
    if (device) return "\"" + base + "\" is the name of a device on Windows, not of a file";
    return std::nullopt;
}

// Paths up to this length (with the terminating null) go to the system as they are.
constexpr size_t kPlainPathLimit = MAX_PATH - 12;  // room for a folder's own 8.3 name

}  // namespace

Result<std::wstring> systemPath(const std::string& path) {
    // A path already in the system's own forms (\\?\..., \\.\...) is taken as it is, but for
    // the "/" a name joined to it brings, which such a path does not read as a separator.
    if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
        std::wstring wide = wideOf(path);
        for (wchar_t& c : wide)
            if (c == L'/') c = L'\\';
        return wide;
    }
    size_t start = 0;
    // A drive's "C:" is skipped, so its colon is not refused as part of a name.
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':') start = 2;
    // The bound includes the size, so the last segment is checked too; i steps past each separator
    // and ends at size + 1.
    for (size_t i = start; i <= path.size();) {
        size_t end = i;
        while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
        if (const auto why = refusedName(std::string_view(path).substr(i, end - i)))
            return Fault{Fault::Kind::Other, *why, EINVAL};
        i = end + 1;
    }
    std::wstring wide = wideOf(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.size() < kPlainPathLimit) return wide;
    // Long: absolute, with "." and ".." resolved (the prefix turns that off), then prefixed.
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return lastError();
    // The first call, with no buffer, returns the length needed with the terminating null; the
    // second returns the length written without it, which the resize keeps.
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (size == 0) return lastError();
    full.resize(size);
    // A network path "\\server\share\x" becomes "\\?\UNC\server\share\x", its two leading
    // separators giving way to the UNC prefix.
    if (full.size() >= 2 && separator(full[0]) && separator(full[1])) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

namespace {

// One row of kKnown: a Windows error, the C library number and fault kind it maps to, and fixed
// words for it.
struct Known {
    DWORD error;
    int code;
    Fault::Kind kind;
    const char* what;  // empty: the system's words
};

// The C library's words for its numbers, as other systems print them.
constexpr Known kKnown[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT, Fault::Kind::NotFound, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, ENOENT, Fault::Kind::NotFound, "No such file or directory"},
    {ERROR_INVALID_DRIVE, ENOENT, Fault::Kind::NotFound, "No such file or directory"},
    {ERROR_BAD_NETPATH, ENOENT, Fault::Kind::NotFound, ""},
    {ERROR_BAD_NET_NAME, ENOENT, Fault::Kind::NotFound, ""},
    {ERROR_INVALID_NAME, ENOENT, Fault::Kind::NotFound, ""},
    {ERROR_DIRECTORY, ENOTDIR, Fault::Kind::NotFound, "Not a directory"},
    {ERROR_FILE_EXISTS, EEXIST, Fault::Kind::Exists, "File exists"},
    {ERROR_ALREADY_EXISTS, EEXIST, Fault::Kind::Exists, "File exists"},
    {ERROR_ACCESS_DENIED, EACCES, Fault::Kind::AccessDenied, "Permission denied"},
    {ERROR_WRITE_PROTECT, EROFS, Fault::Kind::AccessDenied, "Read-only file system"},
    {ERROR_PRIVILEGE_NOT_HELD, EPERM, Fault::Kind::AccessDenied, "Operation not permitted"},
    {ERROR_SHARING_VIOLATION, EACCES, Fault::Kind::AccessDenied, "The file is open in another program"},
    {ERROR_LOCK_VIOLATION, EACCES, Fault::Kind::AccessDenied, "Part of the file is locked by another program"},
    {ERROR_DISK_FULL, ENOSPC, Fault::Kind::Other, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL, ENOSPC, Fault::Kind::Other, "No space left on device"},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY, Fault::Kind::Other, "Directory not empty"},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG, Fault::Kind::Other, "File name too long"},
    {ERROR_NOT_SAME_DEVICE, EXDEV, Fault::Kind::Unsupported, "Invalid cross-device link"},
    {ERROR_NOT_SUPPORTED, ENOSYS, Fault::Kind::Unsupported, "Function not implemented"},
    {ERROR_INVALID_FUNCTION, ENOSYS, Fault::Kind::Unsupported, "Function not implemented"},
    {ERROR_CALL_NOT_IMPLEMENTED, ENOSYS, Fault::Kind::Unsupported, "Function not implemented"},
};

std::string systemWords(DWORD error) {
    wchar_t* text = nullptr;
    // The message is asked for in US English whatever the user's language.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // n is the message's length in units; the buffer is freed whenever the system allocated one.
    std::string words = n ? utf8Of(std::wstring_view(text, n)) : std::string();
    if (text) LocalFree(text);
    // Trailing line breaks, blanks and dots are trimmed, so a message ending ".\r\n" loses all
    // three and can sit inside a sentence.
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return words.empty() ? "Windows error " + std::to_string(error) : words;
}

}  // namespace

Fault faultOfError(DWORD error) {
    for (const Known& k : kKnown)
        if (k.error == error) return Fault{k.kind, *k.what ? k.what : systemWords(error), k.code};
    // An error not in the table is of no particular kind, with EIO as its number.
    return Fault{Fault::Kind::Other, systemWords(error), EIO};
}

Fault lastError() { return faultOfError(GetLastError()); }

namespace {

// 100-nanosecond ticks since 1601 as nanoseconds since 1970.
int64_t unixNanoseconds(const FILETIME& t) {
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    // Subtracting the ticks from 1601 to 1970 makes 1970 zero, and times 100 turns ticks into
    // nanoseconds.
    return (ticks - 116444736000000000LL) * 100;
}

}  // namespace

Result<FileStatus> statusOfHandle(HANDLE handle) {
    FileStatus s;
    const DWORD kind = GetFileType(handle);
    // Pipes and character devices have no file information to ask for, so they get a type and
    // read-write permissions alone.
    if (kind == FILE_TYPE_PIPE || kind == FILE_TYPE_CHAR) {
        s.type = kind == FILE_TYPE_PIPE ? FileType::Pipe : FileType::Device;
        s.permissions = 0666;
        return s;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return lastError();
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    s.type = folder ? FileType::Folder : FileType::Regular;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Only a symbolic link or a junction is a link; other reparse points (a file kept in the
        // cloud, say) are the files they look like.
        FILE_ATTRIBUTE_TAG_INFO tag;
        if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT))
            s.type = FileType::Link;
    }
    // A folder's size is reported as 0, whatever the system holds.
    s.size = folder ? 0 : (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The volume serial number and the file index together stand in for a device and inode pair.
    s.device = info.dwVolumeSerialNumber;
    s.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.modifiedNs = unixNanoseconds(info.ftLastWriteTime);
    const bool readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // The read-only attribute takes away every write bit: 0666 for a file, 0444 when read-only,
    // and 0777 or 0555 for a folder.
    s.permissions = folder ? (readOnly ? 0555 : 0777) : (readOnly ? 0444 : 0666);
    return s;
}

}  // namespace qm::platform
