// The path helpers: the cases every system reads alike here, each system's own separators and
// roots in paths_posix_test.cpp and paths_windows_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>

#include "auxiliary/paths.h"
#include "fixtures/temp_dir.h"

using namespace qm::aux;
namespace fs = std::filesystem;

TEST(Paths, FileNameOfPath) {
    // The name is whatever follows the last '/'. A trailing '/' leaves it empty, and a dot in a
    // folder name, as in /a.b/c, plays no part.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/u/Book1.xlsx", "Book1.xlsx"}, {"Book1.xlsx", "Book1.xlsx"}, {"/home/u/", ""}, {"", ""}, {"/a.b/c", "c"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(FileNameOfPath(path), name) << path;
}

TEST(Paths, CollapseBackslashes) {
    struct Case {
        std::string path, once, twice;
    };
    // One pass turns each pair of separators into one, from left to right, so a run of n becomes
    // n/2 rounded up. For example '///' gives '//' (a pair plus the leftover), and five give
    // three. A second pass halves again, which is why 'out/////a.xlsx' still has '//' after two
    // passes.
    const std::vector<Case> cases = {
        {"", "", ""},
        {"out/a.xlsx", "out/a.xlsx", "out/a.xlsx"},
        {"out//a.xlsx", "out/a.xlsx", "out/a.xlsx"},
        {"out///a.xlsx", "out//a.xlsx", "out/a.xlsx"},
        {"out////a.xlsx", "out//a.xlsx", "out/a.xlsx"},
        {"out/////a.xlsx", "out///a.xlsx", "out//a.xlsx"},
        {"out/", "out/", "out/"},
        {"out//", "out/", "out/"},
        {"/home/u//a.xlsx", "/home/u/a.xlsx", "/home/u/a.xlsx"},
        {"/", "/", "/"},
        {"a//b//c", "a/b/c", "a/b/c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CollapseBackslashes(c.path), c.once) << c.path;
        EXPECT_EQ(CollapseBackslashes(CollapseBackslashes(c.path)), c.twice) << c.path;
    }
}

TEST(Paths, FolderExists) {
    qm::test::TempDir dir;
    qm::test::writeFile(dir.file("file.xlsx"), "x");
    fs::create_directory(dir.file("sub"));
    EXPECT_TRUE(FolderExists(dir.path().string()));
    // A trailing '/' on a folder's path still counts as that folder.
    EXPECT_TRUE(FolderExists(dir.file("sub") + "/"));
    EXPECT_FALSE(FolderExists(dir.file("file.xlsx")));
    EXPECT_FALSE(FolderExists(dir.file("missing")));
    // An empty path is never a folder.
    EXPECT_FALSE(FolderExists(""));
}

TEST(Paths, ForceDeleteFileRemovesReadOnlyFilesAndSaysWhyOthersStay) {
    qm::test::TempDir dir;
    int yields = 0;
    auto yield = [&] { ++yields; };

    const std::string plain = dir.file("plain.xlsx");
    const std::string readOnly = dir.file("read-only.xlsx");
    qm::test::writeFile(plain, "x");
    qm::test::writeFile(readOnly, "x");
    // This strips every write bit and leaves the file read-only, yet ForceDeleteFile must still
    // remove it.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(dir.file("folder"));

    EXPECT_TRUE(ForceDeleteFile(plain, yield).ok());
    EXPECT_TRUE(ForceDeleteFile(readOnly, yield).ok());
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_FALSE(fs::exists(readOnly));

    // What cannot go stays, and the fault names it: a missing file, a folder (not a file).
    struct Case {
        std::string path;
        qm::Fault::Kind kind;
    };
    // There are three refusals. A file under a folder that does not exist is reported as not
    // found, not as a folder.
    for (const Case& c : {Case{dir.file("missing.xlsx"), qm::Fault::Kind::NotFound},
                          Case{dir.file("folder"), qm::Fault::Kind::IsAFolder},
                          Case{dir.file("folder") + "/missing/x.xlsx", qm::Fault::Kind::NotFound}}) {
        const qm::Status removed = ForceDeleteFile(c.path, yield);
        ASSERT_FALSE(removed.ok()) << c.path;
        EXPECT_EQ(removed.fault().kind, c.kind) << c.path;
        // rfind at position 0 tests that the fault text starts with the quoted path and a colon,
        // leaving the reason after it free.
        EXPECT_EQ(removed.fault().what.rfind("Cannot delete \"" + c.path + "\": ", 0), 0u) << removed.fault().what;
    }
    EXPECT_TRUE(fs::is_directory(dir.file("folder")));
    // There are five calls in all, two removals and three refusals, and five calls of the yield
    // callback are expected across them.
    EXPECT_EQ(yields, 5);
}
