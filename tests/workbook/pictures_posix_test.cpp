// Pictures where POSIX alone can make the conditions: a named pipe, a device.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures/temp_dir.h"
#include "workbook/picture/image_header.h"
#include "workbook/workbook.h"

namespace qm::wb {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// A named pipe is refused at once (opening one to read would wait for a writer, and the run with
// it), and a folder is called what it is.
TEST(HeaderFooterImage, OnlyARegularFileIsRead) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    fs::create_directory(dir.file("folder.png"));
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("pipe.png"), "The picture \"" + dir.file("pipe.png") + "\" is a named pipe, not a picture file."},
        {dir.file("folder.png"), "The picture \"" + dir.file("folder.png") + "\" is a folder, not a picture file."},
        {"/dev/null", "The picture \"/dev/null\" is a device, not a picture file."},
    };
    for (const auto& [path, sentence] : cases) {
        try {
            loadHeaderFooterImage(path);
            ADD_FAILURE() << path << " was taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), sentence);
        }
    }
}

}  // namespace
}  // namespace qm::wb
