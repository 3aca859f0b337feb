// The platform layer's files on POSIX: a named pipe read to its end.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fixtures/temp_dir.h"
#include "platform/files.h"

namespace {

using qm::Result;
using qm::platform::File;
using qm::test::TempDir;

// 200000 bytes is more than a pipe commonly holds at once, so the writer has to wait for the
// reader and the bytes arrive in several reads.
TEST(PlatformFiles, APipeIsReadInThePiecesItsWriterSendsToTheEnd) {
    TempDir dir;
    const std::string pipe = dir.file("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string sent(200000, 'p');
    // Opening a named pipe waits for the other end, so the writer needs its own thread; its file
    // closes when the lambda returns, which ends readRest.
    std::thread writer([&] {
        Result<File> out = File::openForWriting(pipe, false, false);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write(sent.data(), sent.size()));
    });
    Result<File> in = File::openForReading(pipe, File::Wait::Yes);
    ASSERT_TRUE(in);
    const Result<std::string> got = in->readRest();
    writer.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, sent);
}

}  // namespace
