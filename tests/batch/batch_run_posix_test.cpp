// The run behind the start button where POSIX alone can make the conditions: a save that
// fails for a limit on file size, as on a full disk.
#include <gtest/gtest.h>
#include <zip.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "batch_run_host.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"

TEST(BatchRun, ASaveThatFailsKeepsTheOldOutput) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    qm::test::makeThreeSheets(dir.file("book.xlsx"));
    qm::test::makeWorkbook(dir.file("out/book.xlsx"), {{.name = "Earlier"}});
    const std::string old = qm::test::readFile(dir.file("out/book.xlsx"));
    Host host;
    host.job_.rows = {dir.file("book.xlsx")};
    host.job_.output = dir.file("out");
    // The save cannot write more than a few bytes (as on a full disk); a limit on file size
    // refuses writes for every user, root included.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    host.offloader_.before = [&](int call) {
        if (call != 2) return;
        rlimit small = saved;
        small.rlim_cur = 512;
        setrlimit(RLIMIT_FSIZE, &small);
    };
    host.offloader_.after = [&](int) { setrlimit(RLIMIT_FSIZE, &saved); };
    BatchRun run(host);
    run.PushButton4_Click();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(host.reportLines(), std::vector<int>{174});
    EXPECT_NE(host.boxes.shown[0].text.find("Could not save"), std::string::npos) << host.boxes.shown[0].text;
    EXPECT_EQ(qm::test::readFile(dir.file("out/book.xlsx")), old);
    EXPECT_EQ(filesIn(dir.file("out")), std::vector<std::string>{"book.xlsx"});
    EXPECT_EQ(host.boxes.shown.back(), okBox("Done.", kTitle));
}
