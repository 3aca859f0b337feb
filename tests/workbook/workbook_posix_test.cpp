// The engine's saves where POSIX alone can make the conditions: permissions and the umask, a
// file size limit and a disk that fills up, a named pipe.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>

#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zip_reader.h"
#include "workbook/workbook.h"

namespace qm::wb {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The three-sheet workbook, large or not: saved through a file, or from memory.
void makeThreeSheets(const std::string& path, bool large) {
    large ? test::makeLargeThreeSheets(path) : test::makeThreeSheets(path);
}

// A new file gets ordinary permissions, not those of a private temporary file; a replaced one
// keeps its own.
TEST(Workbook, ANewFileGetsOrdinaryPermissionsAndAReplacedOneKeepsItsOwn) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a package read from disk" : "a package read into memory");
        TempDir dir;
        makeThreeSheets(dir.file("b.xlsx"), large);
        auto wb = Workbook::open(dir.file("b.xlsx"));
        wb->setHeaderFooter(1, HfPart::LeftHeader, "new");
        wb->saveAs(dir.file("new.xlsx"));
        struct stat st = {};
        ASSERT_EQ(stat(dir.file("new.xlsx").c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IRGRP);
        ASSERT_EQ(chmod(dir.file("new.xlsx").c_str(), 0640), 0);
        wb->saveAs(dir.file("new.xlsx"));
        ASSERT_EQ(stat(dir.file("new.xlsx").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(Workbook::open(dir.file("new.xlsx"))->headerFooter(1, HfPart::LeftHeader), "new");
    }
}

// A named pipe nobody writes to: opening it must not wait for a writer.
TEST(Workbook, ANamedPipeIsNoWorkbookAndIsNotWaitedOn) {
    TempDir dir;
    const std::string pipe = dir.file("pipe.xlsx");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    try {
        Workbook::open(pipe);
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Missing) << e.what();
        EXPECT_NE(std::string(e.what()).find("is a named pipe"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("\"" + pipe + "\"", 0), 0u) << e.what();
    }
}

// The bytes pwrite may still put on disk before it answers as a full disk does (ENOSPC); -1: no
// limit. This test program's own pwrite stands in for the C library's, for every caller in it.
std::atomic<long long> spaceLeft{-1};

}  // namespace
}  // namespace qm::wb

extern "C" ssize_t pwrite(int fd, const void* data, size_t n, off_t at) {
    long long left = qm::wb::spaceLeft.load();
    while (left >= 0) {
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        const long long take = std::min<long long>(left, static_cast<long long>(n));
        if (qm::wb::spaceLeft.compare_exchange_weak(left, left - take)) {
            n = static_cast<size_t>(take);
            break;
        }
    }
    return syscall(SYS_pwrite64, fd, data, n, at);
}

namespace qm::wb {
namespace {

// A disk that takes only the first megabyte (a limit on file size refuses writes for every user,
// root included): the save fails with its sentence and leaves neither the output nor a
// temporary file, on both ways of saving; a large save writes on a thread of its own, so its
// failure is found there and handed back. With the limit lifted, the same workbook saves whole.
TEST(LargeSave, AFullDiskFailsTheSaveAndLeavesNothing) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a package read from disk" : "a package read into memory");
        TempDir dir;
        makeThreeSheets(dir.file("b.xlsx"), large);
        if (large) {
            ASSERT_GT(fs::file_size(dir.file("b.xlsx")), 8u << 20);
        }
        auto wb = Workbook::open(dir.file("b.xlsx"));
        wb->setHeaderFooter(1, HfPart::LeftHeader, "new");
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = large ? (1u << 20) : 2048;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        std::optional<Error> failure;
        try {
            wb->saveAs(dir.file("out.xlsx"));
        } catch (const Error& e) {
            failure = e;
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(failure.has_value()) << "the save went through on a full disk";
        EXPECT_EQ(failure->kind(), ErrorKind::WriteFailed);
        EXPECT_NE(std::string(failure->what()).find("out.xlsx"), std::string::npos) << failure->what();
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

        wb->saveAs(dir.file("out.xlsx"));
        auto out = Workbook::open(dir.file("out.xlsx"));
        EXPECT_EQ(out->headerFooter(1, HfPart::LeftHeader), "new");
        EXPECT_EQ(test::readZip(dir.file("out.xlsx")).at("xl/worksheets/sheet2.xml").data,
                  test::readZip(dir.file("b.xlsx")).at("xl/worksheets/sheet2.xml").data);
    }
    // A file system that fills up: the file's final length could still be set (a file may have
    // holes), so only the writes' own failure stops the save.
    TempDir dir;
    makeThreeSheets(dir.file("b.xlsx"), true);
    auto wb = Workbook::open(dir.file("b.xlsx"));
    wb->setHeaderFooter(1, HfPart::LeftHeader, "new");
    spaceLeft = 3 << 20;
    EXPECT_THROW(wb->saveAs(dir.file("out.xlsx")), Error);
    spaceLeft = -1;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A new file gets the mode the process's umask gives a created file, a replaced one keeps its
// own, whatever the umask, on both ways of saving.
TEST(Workbook, SavedFilesGetTheModesTheUmaskAndTheTargetGive) {
    struct UmaskScope {
        mode_t old;
        explicit UmaskScope(mode_t mask) : old(umask(mask)) {}
        ~UmaskScope() { umask(old); }
    };
    auto modeOf = [](const std::string& path) {
        struct stat st = {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "a package read from disk" : "a package read into memory");
        TempDir dir;
        makeThreeSheets(dir.file("b.xlsx"), large);
        auto wb = Workbook::open(dir.file("b.xlsx"));
        wb->setHeaderFooter(1, HfPart::CenterFooter, "mode");
        for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{002}}) {
            SCOPED_TRACE("umask " + std::to_string(mask));
            const std::string fresh = dir.file("new" + std::to_string(mask) + ".xlsx");
            const std::string replaced = dir.file("old" + std::to_string(mask) + ".xlsx");
            test::makeThreeSheets(replaced);
            ASSERT_EQ(chmod(replaced.c_str(), 0604), 0);
            UmaskScope scope(mask);
            wb->saveAs(fresh);
            wb->saveAs(replaced);
            EXPECT_EQ(modeOf(fresh), 0666u & ~mask);
            EXPECT_EQ(modeOf(replaced), 0604u);
        }
    }
}

}  // namespace
}  // namespace qm::wb
