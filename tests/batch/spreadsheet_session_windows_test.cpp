// The spreadsheet session on Windows, whose file names do not tell letter case apart.
#include <gtest/gtest.h>

#include <fstream>

#include "batch/spreadsheet_session.h"
#include "fixtures/temp_dir.h"

using namespace qm::batch;
using qm::test::TempDir;

// A lock file whose name differs from the workbook's in letter case is the workbook's: Windows
// takes both names for one file.
TEST(Session, ALockFileOfAnotherLetterCaseIsTheWorkbooks) {
    TempDir dir;
    std::ofstream(dir.file(".~lock.case.XLSX#")) << "";
    EXPECT_EQ(LockFilesOf(dir.file("case.xlsx")), std::vector<std::string>{dir.file(".~lock.case.xlsx#")});
}
