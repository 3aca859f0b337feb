// The platform layer's files: the kinds of the faults callers act on, listing a folder, and a
// file put in place whole, or not at all when its target changed (each system's own cases in
// files_posix_test.cpp and files_windows_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/temp_dir.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace {

using qm::Fault;
using qm::Result;
using qm::Status;
using qm::platform::File;
using qm::platform::FileStatus;
using qm::platform::FileType;
using qm::test::TempDir;
namespace fs = std::filesystem;

TEST(PlatformFiles, FailuresCarryTheKindCallersActOn) {
    TempDir dir;
    qm::test::writeFile(dir.file("file"), "x");
    fs::create_directory(dir.file("folder"));
    struct Case {
        const char* what;
        Status status;
        Fault::Kind kind;
    };
    const auto statusOf = [](const auto& result) { return result ? Status() : Status(result.fault()); };
    const Case cases[] = {
        {"a missing file", statusOf(File::openForReading(dir.file("missing"))), Fault::Kind::NotFound},
        {"a file taken for a folder", statusOf(File::openForReading(dir.file("file") + "/x")), Fault::Kind::NotFound},
        {"a folder opened to write", statusOf(File::openForWriting(dir.file("folder"), false, false)),
         Fault::Kind::IsAFolder},
        {"a file made anew that is there", statusOf(File::openForWriting(dir.file("file"), true, true)),
         Fault::Kind::Exists},
        {"a folder that is a file", qm::platform::listFolder(dir.file("file"), [](const std::string&) {}),
         Fault::Kind::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.status.ok());
        EXPECT_EQ(c.status.fault().kind, c.kind);
        EXPECT_FALSE(c.status.fault().what.empty());
    }
}

TEST(PlatformFiles, StatusAndListing) {
    TempDir dir;
    qm::test::writeFile(dir.file("a"), "hello");
    fs::create_directory(dir.file("b"));
    std::vector<std::string> names;
    ASSERT_TRUE(qm::platform::listFolder(dir.path().string(), [&](const std::string& n) { names.push_back(n); }));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

    const Result<FileStatus> a = qm::platform::statusOf(dir.file("a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->type, FileType::Regular);
    EXPECT_EQ(a->size, 5u);
    fs::permissions(dir.file("a"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(qm::platform::readOnlyForUser(*qm::platform::statusOf(dir.file("a"))));
    EXPECT_FALSE(qm::platform::readOnlyForUser(*qm::platform::statusOf(dir.file("b"))));
}

TEST(PlatformFiles, AFileIsPutInPlaceWholeOrNotAtAll) {
    TempDir dir;
    const std::string target = dir.file("book.xlsx");
    qm::test::writeFile(target, "old");
    const FileStatus before = *qm::platform::statusOf(target);

    // Expected unchanged and unchanged: replaced, and the status given is the new file's.
    FileStatus written;
    ASSERT_TRUE(qm::platform::writeWhole(target, "new", &before, &before, &written));
    EXPECT_EQ(qm::test::readFile(target), "new");
    EXPECT_TRUE(qm::platform::sameFile(written, *qm::platform::statusOf(target)));

    // Expected the old file, but the target is another now: nothing replaced, and no file left
    // beside it.
    const Status refused = qm::platform::writeWhole(target, "newer", &before, &before);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.fault().kind, Fault::Kind::Changed);
    EXPECT_EQ(qm::test::readFile(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // A missing folder is said as such.
    const Status nowhere = qm::platform::writeWhole(dir.file("missing/book.xlsx"), "x", nullptr, nullptr);
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.fault().kind, Fault::Kind::NotFound);
}

}  // namespace
