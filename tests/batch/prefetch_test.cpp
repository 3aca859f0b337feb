// Opening the next workbooks of a run in the background (src/batch/prefetch.h): they come back
// in the order of the rows, a failed open comes back as its error, and a prefetch dropped or
// destroyed while a workbook is being opened ends cleanly, without starting what waited.
#include "batch/prefetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "support/gate.h"

using namespace qm::batch;
using qm::test::TempDir;

namespace {

using qm::test::Gate;

void waitFor(const std::atomic<int>& count, int value) {
    for (int k = 0; k < 3000 && count.load() < value; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(count.load(), value) << "the background open did not start";
}

std::string pathOf(xl::Application& app) { return app.workbooks().item(app.workbooks().count()).path(); }

struct Workbooks {
    TempDir dir;
    std::vector<std::string> paths;
    explicit Workbooks(int n) {
        for (int k = 0; k < n; ++k) {
            paths.push_back(dir.file("book" + std::to_string(k) + ".xlsx"));
            qm::test::makeWorkbook(paths.back(), {{.name = "One", .header = "&LBook " + std::to_string(k)}});
        }
    }
    // The rows after `i`, as the run asks for them.
    std::vector<std::string> after(size_t i) const {
        std::vector<std::string> next;
        for (size_t k = i + 1; k < paths.size() && next.size() < Prefetcher::kDeepest; ++k) next.push_back(paths[k]);
        return next;
    }
};

TEST(Prefetch, WorkbooksComeBackInTheOrderOfTheRows) {
    Workbooks books(6);
    InlineOffloader waits;
    Prefetcher ahead(engineApplicationFactory(), waits);
    ahead.expect({books.paths[0], books.paths[1]});
    for (size_t i = 0; i < books.paths.size(); ++i) {
        ASSERT_TRUE(ahead.holds(books.paths[i]));
        EXPECT_FALSE(ahead.holds(books.paths[(i + 1) % books.paths.size()]));
        std::unique_ptr<xl::Application> opened = ahead.take();
        ASSERT_TRUE(opened);
        EXPECT_EQ(pathOf(*opened), books.paths[i]);
        ahead.expect(books.after(i));
        ahead.dispose(std::move(opened));
    }
    EXPECT_FALSE(ahead.holds(books.paths.back()));
}

TEST(Prefetch, AFailedOpenComesBackAsItsError) {
    Workbooks books(2);
    const std::string broken = books.dir.file("broken.xlsx");
    qm::test::writeFile(broken, "PK\x03\x04 not a workbook");
    std::string expected;
    try {
        OpenAndPreload(engineApplicationFactory(), broken);
    } catch (const std::exception& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());

    InlineOffloader waits;
    Prefetcher ahead(engineApplicationFactory(), waits);
    ahead.expect({books.paths[0], broken});
    EXPECT_EQ(pathOf(*ahead.take()), books.paths[0]);
    ahead.expect({broken, books.paths[1]});
    ASSERT_TRUE(ahead.holds(broken));
    try {
        ahead.take();
        FAIL() << "the failed open was not thrown";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    // The run goes on with the next one.
    ahead.expect({books.paths[1]});
    ASSERT_TRUE(ahead.holds(books.paths[1]));
    EXPECT_EQ(pathOf(*ahead.take()), books.paths[1]);
}

// What a dropped prefetch had not started is never started; the open under way is waited for.
TEST(Prefetch, DroppedWhileOpeningEndsCleanly) {
    Workbooks books(3);
    Gate gate;
    std::atomic<int> started{0};
    const ApplicationFactory engine = engineApplicationFactory();
    InlineOffloader waits;
    Prefetcher ahead(
        [&] {
            ++started;
            gate.pass();
            return engine();
        },
        waits);
    ahead.expect({books.paths[0], books.paths[1]});
    waitFor(started, 1);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.open();
    });
    ahead.drop();
    opener.join();
    EXPECT_FALSE(ahead.holds(books.paths[0]));
    ahead.expect({books.paths[2]});
    ASSERT_TRUE(ahead.holds(books.paths[2]));
    EXPECT_EQ(pathOf(*ahead.take()), books.paths[2]);
    EXPECT_EQ(started.load(), 2);  // the first and the third: the second never started
}

TEST(Prefetch, DestroyedWhileOpeningEndsCleanly) {
    Workbooks books(2);
    Gate gate;
    std::atomic<int> started{0};
    const ApplicationFactory engine = engineApplicationFactory();
    InlineOffloader waits;
    std::thread opener;
    {
        Prefetcher ahead(
            [&] {
                ++started;
                gate.pass();
                return engine();
            },
            waits);
        ahead.expect({books.paths[0], books.paths[1]});
        waitFor(started, 1);
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            gate.open();
        });
    }
    opener.join();
    EXPECT_EQ(started.load(), 1);
}

// Workbooks opened and never taken, and one handed back to be freed, go with the prefetch.
TEST(Prefetch, DestroyedHoldingWhatItOpened) {
    Workbooks books(3);
    InlineOffloader waits;
    Prefetcher ahead(engineApplicationFactory(), waits);
    ahead.expect({books.paths[0], books.paths[1]});
    std::unique_ptr<xl::Application> first = ahead.take();
    ahead.expect({books.paths[1], books.paths[2]});
    ahead.dispose(std::move(first));
}

}  // namespace
