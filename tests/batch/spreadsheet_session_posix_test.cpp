// The spreadsheet session on POSIX: a lock file that is a link, and names that differ in letter
// case, which name other files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "batch/spreadsheet_session.h"
#include "fixtures/temp_dir.h"

using namespace qm::batch;
using qm::test::TempDir;
namespace fs = std::filesystem;

// A lock file is looked at, not followed: a link to nowhere beside the workbook is its lock file.
TEST(Session, ALockFileThatIsALinkIsLookedAtNotFollowed) {
    TempDir dir;
    fs::create_symlink("nowhere", dir.file(".~lock.link.xlsx#"));
    EXPECT_EQ(LockFilesOf(dir.file("link.xlsx")), std::vector<std::string>{dir.file(".~lock.link.xlsx#")});
}

// A lock file whose name differs from the workbook's in letter case is another file's.
TEST(Session, ALockFileOfAnotherLetterCaseIsAnotherFiles) {
    TempDir dir;
    std::ofstream(dir.file(".~lock.case.XLSX#")) << "";
    EXPECT_EQ(LockFilesOf(dir.file("case.xlsx")), std::vector<std::string>{});
}
