// The platform layer's files on Windows: names in UTF-16 whatever the code page, paths past the
// old 260 characters, names Windows cannot hold, a file's identity, a target replaced while it is
// open, and one held by another program; saves that do not finish leave nothing behind, even
// when the process is killed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/user_folders.h"

namespace {

using qm::Fault;
using qm::Result;
using qm::Status;
using qm::platform::File;
using qm::platform::FileStatus;
using qm::platform::FileType;
using qm::test::TempDir;
namespace fs = std::filesystem;

// The program's paths are UTF-8; the test reads the folder through the system's own UTF-16.
std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::vector<std::wstring> namesIn(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readWhole(const std::string& path) {
    Result<File> in = File::openForReading(path);
    EXPECT_TRUE(in) << path << ": " << (in ? "" : in.fault().what);
    if (!in) return {};
    const Result<FileStatus> st = in->status();
    std::string bytes(st ? static_cast<size_t>(st->size) : 0, '\0');
    EXPECT_TRUE(in->readExactlyAt(0, bytes.data(), bytes.size()));
    return bytes;
}

// Each name is written, found by the system under its own UTF-16 name, listed back as the same
// UTF-8, read and removed: letters beyond the code page, blanks, a leading dash.
TEST(PlatformWindows, NamesTravelAsUtf16WhateverTheCodePage) {
    TempDir dir;
    const std::string folder = dir.path().string();
    const std::vector<std::string> names = {"\xE8\xA1\xA8.xlsx",
                                            "B\xC3\xBC"
                                            "cher.xlsx",
                                            "two words.xlsx", "-leading dash.xlsx", "\xF0\x9F\x93\x8A chart.xlsb"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = folder + "\\" + name;
        ASSERT_TRUE(qm::platform::writeWhole(path, name, nullptr, nullptr));
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::wstring>{wide(name)});
        std::vector<std::string> listed;
        ASSERT_TRUE(qm::platform::listFolder(folder, [&](const std::string& n) { listed.push_back(n); }));
        EXPECT_EQ(listed, std::vector<std::string>{name});
        EXPECT_EQ(readWhole(path), name);
        EXPECT_EQ(qm::platform::fileNameOf(path), name);
        ASSERT_TRUE(qm::platform::removeFile(path));
        EXPECT_TRUE(namesIn(dir.path()).empty());
    }
}

// A path of more than 260 characters, in either separator: written, looked at, listed, replaced
// and removed like any other.
TEST(PlatformWindows, PathsPastTheOldLimitWork) {
    TempDir dir;
    std::string folder = dir.path().string();
    while (folder.size() < 300) folder += "\\a folder with a long name";
    fs::create_directories(fs::path(wide(folder)));
    for (const char* separator : {"\\", "/"}) {
        SCOPED_TRACE(separator);
        const std::string path = folder + separator + "book.xlsx";
        ASSERT_GT(path.size(), 300u);
        ASSERT_TRUE(qm::platform::writeWhole(path, "first", nullptr, nullptr));
        const Result<FileStatus> first = qm::platform::statusOf(path);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->type, FileType::Regular);
        EXPECT_EQ(first->size, 5u);
        ASSERT_TRUE(qm::platform::writeWhole(path, "second", &*first, &*first));
        EXPECT_EQ(readWhole(path), "second");
        std::vector<std::string> listed;
        ASSERT_TRUE(qm::platform::listFolder(folder, [&](const std::string& n) { listed.push_back(n); }));
        EXPECT_EQ(listed, std::vector<std::string>{"book.xlsx"});
        const Result<std::string> real = qm::platform::realPath(path);
        ASSERT_TRUE(real);
        EXPECT_EQ(qm::platform::fileNameOf(*real), "book.xlsx");
        EXPECT_FALSE(real->starts_with("\\\\?\\")) << *real;
        ASSERT_TRUE(qm::platform::removeFile(path));
    }
}

// A name Windows cannot hold is refused with why, and nothing is made for it.
TEST(PlatformWindows, NamesWindowsCannotHoldAreFaultsThatSayWhy) {
    TempDir dir;
    const std::string folder = dir.path().string() + "\\";
    const std::pair<std::string, std::string> cases[] = {
        {"a:b.xlsx", "Windows does not allow \":\" in a file name"},
        {"ends with a dot.", "Windows does not allow a file name that ends with a dot"},
        {"ends with a blank.xlsx ", "Windows does not allow a file name that ends with a blank"},
        {"what?.xlsx", "Windows does not allow \"?\" in a file name"},
        {"a|b.xls", "Windows does not allow \"|\" in a file name"},
        {"CON", "\"CON\" is the name of a device on Windows, not of a file"},
        {"nul.xlsx", "\"NUL\" is the name of a device on Windows, not of a file"},
        {"com1.xlsb", "\"COM1\" is the name of a device on Windows, not of a file"},
        {"tab\there.xlsx", "Windows does not allow control characters in a file name"},
    };
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        const Status written = qm::platform::writeWhole(folder + name, "x", nullptr, nullptr);
        ASSERT_FALSE(written.ok());
        EXPECT_NE(written.fault().what.find(why), std::string::npos) << written.fault().what;
        const Result<FileStatus> st = qm::platform::statusOf(folder + name);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.fault().what, why);
        EXPECT_FALSE(File::openForReading(folder + name).ok());
    }
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

// A file is known by its volume and index: the same file under both separators and through an
// open handle, another file apart, a replaced file anew.
TEST(PlatformWindows, AFileIsKnownByItsVolumeAndIndex) {
    TempDir dir;
    const std::string a = dir.file("a.xlsx"), b = dir.file("b.xlsx");
    qm::test::writeFile(a, "a");
    qm::test::writeFile(b, "b");
    const Result<FileStatus> sa = qm::platform::statusOf(a), sb = qm::platform::statusOf(b);
    ASSERT_TRUE(sa && sb);
    EXPECT_NE(sa->inode, 0u);
    EXPECT_FALSE(qm::platform::sameFile(*sa, *sb));
    std::string slashed = a;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const Result<FileStatus> again = qm::platform::statusOf(slashed);
    ASSERT_TRUE(again);
    EXPECT_TRUE(qm::platform::sameUnchangedFile(*sa, *again));
    Result<File> open = File::openForReading(a);
    ASSERT_TRUE(open);
    const Result<FileStatus> held = open->status();
    ASSERT_TRUE(held);
    EXPECT_TRUE(qm::platform::sameFile(*sa, *held));
    EXPECT_TRUE(qm::platform::samePlace(a, dir.file("A.XLSX")));
    EXPECT_FALSE(qm::platform::samePlace(a, b));
}

// Saved over a file that is still open for reading (a large workbook is read from its file until
// it is closed), the target is replaced, and the open file still reads as it was.
TEST(PlatformWindows, ATargetOpenForReadingIsReplaced) {
    TempDir dir;
    const std::string target = dir.file("book.xlsx");
    qm::test::writeFile(target, "as it was");
    Result<File> reading = File::openForReading(target);
    ASSERT_TRUE(reading);
    const FileStatus before = *reading->status();
    FileStatus written;
    const Status saved = qm::platform::writeWhole(target, "stamped", &before, &before, &written);
    ASSERT_TRUE(saved) << saved.fault().what;
    EXPECT_EQ(readWhole(target), "stamped");
    EXPECT_TRUE(qm::platform::sameFile(written, *qm::platform::statusOf(target)));
    std::string old(9, '\0');
    ASSERT_TRUE(reading->readExactlyAt(0, old.data(), old.size()));
    EXPECT_EQ(old, "as it was");
    ASSERT_TRUE(reading->close());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::wstring>{L"book.xlsx"});
}

// A read-only target is replaced as on POSIX, and the new file is read-only too.
TEST(PlatformWindows, AReadOnlyTargetIsReplacedAndStaysReadOnly) {
    TempDir dir;
    const std::string target = dir.file("book.xlsx");
    qm::test::writeFile(target, "old");
    ASSERT_TRUE(qm::platform::setPermissions(target, 0444));
    const FileStatus before = *qm::platform::statusOf(target);
    ASSERT_TRUE(qm::platform::readOnlyForUser(before));
    ASSERT_TRUE(qm::platform::writeWhole(target, "new", &before, nullptr));
    EXPECT_EQ(readWhole(target), "new");
    EXPECT_TRUE(qm::platform::readOnlyForUser(*qm::platform::statusOf(target)));
    ASSERT_TRUE(qm::platform::setPermissions(target, 0666));
}

// A target another program holds open without letting it be deleted (as Excel holds a workbook
// it has open) is not replaced: the fault says so, the file keeps its bytes and nothing is left
// beside it.
TEST(PlatformWindows, ATargetHeldByAnotherProgramIsNotReplaced) {
    TempDir dir;
    const std::string target = dir.file("book.xlsx");
    qm::test::writeFile(target, "held");
    const HANDLE held = CreateFileW(wide(target).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Status saved = qm::platform::writeWhole(target, "stamped", nullptr, nullptr);
    CloseHandle(held);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.fault().kind, Fault::Kind::AccessDenied) << saved.fault().what;
    EXPECT_EQ(readWhole(target), "held");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::wstring>{L"book.xlsx"});
}

// What a save left in a folder (a file system that could not delete it for a killed process)
// is deleted by the first save into that folder; other files stay.
TEST(PlatformWindows, TheFirstSaveIntoAFolderRemovesWhatEarlierSavesLeft) {
    TempDir dir;
    for (const char* name : {"book.xlsx.~qmAbC123", "other.xls.~qm0zZ9yY", "notes.~qm.txt", "book.xlsx.~qmshort"})
        qm::test::writeFile(dir.file(name), "left");
    ASSERT_TRUE(qm::platform::writeWhole(dir.file("new.xlsx"), "new", nullptr, nullptr));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::wstring>{L"book.xlsx.~qmshort", L"new.xlsx", L"notes.~qm.txt"}));
}

// A save that is not put in place leaves nothing, whether it is dropped or its process is killed
// while writing: the test runs itself again, in a process that starts a save, writes, and is
// killed.
constexpr char kDieInFolder[] = "QM_TEST_DIE_SAVING_IN";

TEST(PlatformWindows, ChildKilledWhileSaving) {
    const char* folder = std::getenv(kDieInFolder);
    if (!folder) GTEST_SKIP() << "run by ASaveKilledWhileWritingLeavesNothing";
    qm::platform::OutputFile out;
    ASSERT_TRUE(out.create(std::string(folder) + "\\book.xlsx"));
    const std::string bytes(1 << 20, 'k');
    ASSERT_TRUE(out.file().write(bytes.data(), bytes.size()));
    TerminateProcess(GetCurrentProcess(), 9);
}

TEST(PlatformWindows, ASaveKilledWhileWritingLeavesNothing) {
    TempDir dir;
    qm::test::writeFile(dir.file("book.xlsx"), "as it was");
    {
        qm::platform::OutputFile dropped;
        ASSERT_TRUE(dropped.create(dir.file("book.xlsx")));
        ASSERT_TRUE(dropped.file().write("x", 1));
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::wstring>{L"book.xlsx"});

    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=PlatformWindows.ChildKilledWhileSaving";
    ASSERT_TRUE(SetEnvironmentVariableW(wide(kDieInFolder).c_str(), dir.path().wstring().c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(wide(kDieInFolder).c_str(), nullptr);
    ASSERT_TRUE(started);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(status, 9u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::wstring>{L"book.xlsx"});
    EXPECT_EQ(readWhole(dir.file("book.xlsx")), "as it was");
}

// The user's folders are Windows' own: the settings Qt keeps in the roaming application data.
TEST(PlatformWindows, TheUsersFoldersAreWindowsOwn) {
    const char* appData = std::getenv("APPDATA");
    ASSERT_NE(appData, nullptr);
    EXPECT_EQ(fs::path(wide(qm::platform::userConfigFolder())), fs::path(wide(appData)));
    const Result<FileStatus> desktop = qm::platform::statusOf(qm::platform::desktopFolder());
    EXPECT_TRUE(desktop && desktop->type == FileType::Folder) << qm::platform::desktopFolder();
}

}  // namespace
