/*
 * Answers the process questions through Win32. A standard handle counts as a terminal only when it
 * is a character device that also has a console mode, so a redirected stream does not.
 * useBinaryStandardStreams puts the C streams in binary mode and, for a console, keeps its output
 * code page in consoleCodePage, switches to UTF-8 and gives the kept page back at exit.
 */
#include "platform/windows_support.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process.h"

namespace qm::platform {

namespace {

HANDLE handleOf(StandardStream stream) {
    return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

UINT consoleCodePage = 0;  // the console's own, given back at the end

void restoreConsoleCodePage() {
    if (consoleCodePage != 0) SetConsoleOutputCP(consoleCodePage);
}

}  // namespace

bool threadsAvailable() { return true; }
bool streamsRefillAtEverySeek() { return false; }

void nameThisThread(const char* name) {
    // Windows 10 names threads; older systems do not have the call.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up once; the static keeps later calls from searching kernel32 again.
    static const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set) set(GetCurrentThread(), wideOf(name).c_str());
}

std::string programFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A result that fills the buffer may be cut short, so the buffer doubles and the call
        // repeats: 260 units, then 520.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    // The long-path prefix is dropped, so the path reads as an ordinary one.
    if (path.starts_with(L"\\\\?\\")) path = path.substr(4);
    return utf8Of(path);
}

// argc and argv are not read; a failed split gives an empty list.
std::vector<std::string> programArguments(int, char*[]) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (!words) return arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8Of(words[i]));
    LocalFree(words);
    return arguments;
}

void useBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The zero check keeps a second call from saving UTF-8 as the page to give back.
    if (consoleCodePage == 0 &&
        (isConsole(handleOf(StandardStream::Output)) || isConsole(handleOf(StandardStream::Error)))) {
        consoleCodePage = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
        std::atexit(restoreConsoleCodePage);
    }
}

bool isTerminal(StandardStream stream) { return isConsole(handleOf(stream)); }

int terminalColumns(StandardStream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handleOf(stream), &info) && info.srWindow.Right > info.srWindow.Left)
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

}  // namespace qm::platform
