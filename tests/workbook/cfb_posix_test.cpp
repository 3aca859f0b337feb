// The compound file where POSIX alone can make the conditions: a named pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures/temp_dir.h"
#include "workbook/compound/cfb.h"
#include "workbook/error.h"

namespace qm::wb::cfb {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Only a regular file is opened: a named pipe must not wait for a writer, nor a folder be read.
TEST(CompoundFile, OnlyRegularFilesAreOpened) {
    TempDir tmp;
    const std::string pipe = tmp.file("pipe.xls"), folder = tmp.file("folder.xls");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(folder);
    for (const auto& [path, says] : {std::pair{pipe, "named pipe"}, std::pair{folder, "folder"}}) {
        try {
            CompoundFile::open(path);
            ADD_FAILURE() << path << " opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Missing);
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace qm::wb::cfb
