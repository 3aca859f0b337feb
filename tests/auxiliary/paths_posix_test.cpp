// The path helpers on POSIX: "/" alone separates, a backslash is part of a name, and a leading
// run of "/" is the root.
#include <gtest/gtest.h>

#include <filesystem>

#include "auxiliary/paths.h"
#include "fixtures/temp_dir.h"

using namespace qm::aux;
namespace fs = std::filesystem;

TEST(Paths, ABackslashIsPartOfAName) {
    EXPECT_EQ(FileNameOfPath("dir\\name.xlsx"), "dir\\name.xlsx");
    EXPECT_EQ(CollapseBackslashes("a\\\\b"), "a\\\\b");
}

TEST(Paths, ALeadingRunOfSeparatorsIsTheRoot) {
    struct Case {
        std::string path, once, twice;
    };
    const std::vector<Case> cases = {
        {"//a.xlsx", "/a.xlsx", "/a.xlsx"},
        {"////srv//x", "/srv/x", "/srv/x"},
        {"///", "/", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CollapseBackslashes(c.path), c.once) << c.path;
        EXPECT_EQ(CollapseBackslashes(CollapseBackslashes(c.path)), c.twice) << c.path;
    }
}

TEST(Paths, AFolderIsFoundThroughALink) {
    qm::test::TempDir dir;
    fs::create_directory(dir.file("sub"));
    fs::create_directory_symlink(dir.file("sub"), dir.file("link"));
    EXPECT_TRUE(FolderExists(dir.file("link")));
}
