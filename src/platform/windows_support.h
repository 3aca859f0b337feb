// Inside the platform layer's Windows sources: text between the program's UTF-8 and the
// system's UTF-16, paths as the system takes them, and the system's errors as faults.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"

namespace qm::platform {

// UTF-8 as UTF-16 and back. Windows names are any sequence of 16-bit units, unpaired surrogates
// included; those travel as the three bytes UTF-8 would give the code point (as WTF-8 does), so
// that every name the system lists comes back to it unchanged. Bytes that are no UTF-8 at all
// become U+FFFD.
std::wstring wideOf(std::string_view utf8);
std::string utf8Of(std::wstring_view wide);

// The path as the system's calls take it: UTF-16, with "\" between the names. A path too long for
// the plain calls (260 units with the name) is made absolute and given the "\\?\" prefix, which
// lifts that limit. A fault, saying why, for a path Windows cannot hold: a name with a character
// it refuses ("<>:\"|?*" or a control character), one that ends with a dot or a blank, or a
// device's reserved name (CON, NUL, COM1...).
Result<std::wstring> systemPath(const std::string& path);

// The fault of a Windows error code (GetLastError), of the kind callers act on. Its words are
// those of the C library for the errors it has a number for, so that a sentence reads the same
// as on other systems; the system's own words otherwise. `code` holds the C library's number.
Fault faultOfError(DWORD error);
Fault lastError();

// The status of an open handle; `asLink` when it was opened on a link itself.
Result<FileStatus> statusOfHandle(HANDLE handle);

}  // namespace qm::platform
