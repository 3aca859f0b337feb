/*
 * Exercises HeadlessHost end to end on real workbooks in a temporary folder, driving it with a
 * FakeJob that logs each control it is asked to read and can throw from its onRead hook. A
 * RecordingReporter collects every failure as a description, a location and a line, and an
 * ApplicationFactory hands out xl::Application instances that the tests count, make fail or track.
 * Each test checks the RunResult together with the files written to the output folder. They also
 * check the order of reads the run makes, that failures do not stop it, that it ends early without
 * starting any instance, and which thread frees the workbooks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "batch/headless_host.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "support/fake_job.h"
#include "support/recording_reporter.h"

using namespace qm::batch;
using qm::job::Slot;
using qm::test::FakeJob;
using qm::test::RecordingReporter;
using qm::test::Report;
using qm::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Location text that every report raised by the run is expected to carry.
const std::string kRun = "in Tessaline2021/08/31.Form1.PushButton4_Click ";

// Reduces reports to their line values so that the order of failures can be compared in a single
// check.
std::vector<int> lines(const std::vector<Report>& reports) {
    std::vector<int> out;
    for (const Report& r : reports) out.push_back(r.line);
    return out;
}

// The reads the run makes itself (not those of the composers).
std::vector<std::string> runReads(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    // Keeps "rows", "Text8", each "row N" and every Option control except Option13, so the
    // composers' own reads do not disturb the expected order.
    for (const std::string& s : log)
        if (s == "rows" || s == "Text8" || s.starts_with("row ") || (s.starts_with("Option") && s != "Option13"))
            out.push_back(s);
    return out;
}

}  // namespace

TEST(HeadlessRun, StampsAndSavesEveryFileReadingTheJobAtItsMoments) {
    TempDir dir;
    fs::create_directory(dir.file("src"));
    fs::create_directory(dir.file("out"));
    // Each source has a left and a centre header on sheet One and nothing on sheet Two, so both
    // replacing and appending can be seen on the output.
    for (const std::string name : {"a.xlsx", "b.xlsx"})
        qm::test::makeWorkbook(dir.file("src/" + name), {{.name = "One", .header = "&LOld&CMid"}, {.name = "Two"}});

    FakeJob job;
    job.rows = {dir.file("src/a.xlsx"), dir.file("src/b.xlsx")};
    // The trailing slashes show that the output folder is still accepted and the files land
    // directly inside it.
    job.output = dir.file("out") + "//";
    // append is false here, so the left header's old text is replaced rather than kept.
    job.slot(Slot::LeftHeader) = {false, "Arial", "12", "L"};
    job.slot(Slot::RightFooter).text = "&P";
    RecordingReporter reporter;
    // No reader is passed here, unlike the last test.
    const RunResult result = HeadlessHost(job, reporter, engineApplicationFactory()).run();

    EXPECT_EQ(result.outcome, RunOutcome::Ran);
    EXPECT_EQ(result.saved, 2);
    EXPECT_TRUE(reporter.reports.empty());
    // Read once for each file, after its row is read, and ending with Text8.
    const std::vector<std::string> perFile = {"Option1", "Option3",  "Option5", "Option7",
                                              "Option9", "Option11", "Text8"};
    // The run reads "rows" and Text8 once before the first file, then reads "rows" again before
    // reading each row.
    std::vector<std::string> expected = {"rows", "Text8", "rows", "row 1"};
    expected.insert(expected.end(), perFile.begin(), perFile.end());
    expected.push_back("row 2");
    expected.insert(expected.end(), perFile.begin(), perFile.end());
    EXPECT_EQ(runReads(job.log), expected);

    for (const std::string name : {"a.xlsx", "b.xlsx"}) {
        auto out = qm::wb::Workbook::open(dir.file("out/" + name));
        // The font prefix is put in front of the new text when replacing.
        EXPECT_EQ(out->headerFooter(1, HfPart::LeftHeader), "&\"Arial\"&12L");
        // A part with no text in its slot still gets the font appended after its old text.
        EXPECT_EQ(out->headerFooter(1, HfPart::CenterHeader), "Mid&\"Arial\"&12");
        EXPECT_EQ(out->headerFooter(2, HfPart::RightFooter), "&\"Arial\"&12&P");
        auto source = qm::wb::Workbook::open(dir.file("src/" + name));
        // Saving goes to the output folder only, so the source keeps its header.
        EXPECT_EQ(source->headerFooter(1, HfPart::LeftHeader), "Old");
    }
}

TEST(HeadlessRun, FailuresAreReportedAndTheRunGoesOn) {
    TempDir dir;
    qm::test::makeWorkbook(dir.file("good.xlsx"), {{.name = "One", .header = "&LOld"}});
    qm::test::makeThreeSheets(dir.file("late.xlsx"));
    qm::test::makeThreeSheets(dir.file("gone.xlsx"));
    fs::create_directory(dir.file("out"));

    FakeJob job;
    // missing.xlsx is never created, so opening it must fail and be reported.
    job.rows = {dir.file("good.xlsx"), dir.file("missing.xlsx"), dir.file("late.xlsx"), dir.file("gone.xlsx")};
    job.output = dir.file("out");
    job.slot(Slot::LeftHeader).append = false;
    bool optionFailed = false;
    job.onRead = [&](const std::string& control) {
        // The first file's Option1 cannot be read: the append composer runs all the same.
        if (control == "Option1" && !optionFailed) {
            optionFailed = true;
            throw std::runtime_error("Option1 cannot be read.");
        }
        // The list becomes shorter while the run is under way.
        if (control == "row 3") job.rows.pop_back();
    };
    // The first instance cannot be started.
    int instances = 0;
    ApplicationFactory factory = [&]() -> std::unique_ptr<xl::Application> {
        // The third call to the factory throws, and this is expected to be reported once and not
        // end the run.
        if (++instances == 3) throw std::runtime_error("The spreadsheet engine cannot start.");
        return std::make_unique<xl::Application>();
    };
    RecordingReporter reporter;
    const RunResult result = HeadlessHost(job, reporter, factory).run();

    // Only good.xlsx is saved: missing cannot be opened, late has no instance and gone is no
    // longer in the list.
    EXPECT_EQ(result.saved, 1);
    // Each workbook that cannot be opened is reported once, by its open.
    EXPECT_EQ(lines(reporter.reports), (std::vector<int>{128, 124, 124, 118}));

    // Reports arrive in the order the failures happen, with the Option1 failure coming first.
    EXPECT_EQ(reporter.reports[0], (Report{"Option1 cannot be read.", kRun, 128}));
    EXPECT_EQ(reporter.reports[1].location, kRun);
    EXPECT_NE(reporter.reports[1].description.find("missing.xlsx"), std::string::npos);
    EXPECT_EQ(reporter.reports[2], (Report{"The spreadsheet engine cannot start.", kRun, 124}));
    EXPECT_EQ(reporter.reports.back(), (Report{"There is no row 4.", kRun, 118}));

    auto good = qm::wb::Workbook::open(dir.file("out/good.xlsx"));
    // Old is kept even though append is false, because the failed Option1 read still lets the
    // append composer run.
    EXPECT_EQ(good->headerFooter(1, HfPart::LeftHeader), "Old&\"Arial\"&12");
    EXPECT_FALSE(fs::exists(dir.file("out/missing.xlsx")));
    EXPECT_FALSE(fs::exists(dir.file("out/late.xlsx")));
}

TEST(HeadlessRun, EndsEarlyWithoutFilesOrWithoutAnOutputFolder) {
    TempDir dir;
    // A plain file at the output path must be rejected just like a missing folder.
    qm::test::writeFile(dir.file("file"), "x");
    struct Case {
        std::vector<std::string> rows;
        std::string output;
        RunOutcome outcome;
    };
    // Files are checked before the output folder, so an empty list gives NoFiles even when the
    // folder is missing.
    const std::vector<Case> cases = {
        {{}, dir.file("missing"), RunOutcome::NoFiles},
        {{dir.file("a.xlsx")}, dir.file("missing"), RunOutcome::NoOutputFolder},
        {{dir.file("a.xlsx")}, "", RunOutcome::NoOutputFolder},
        {{dir.file("a.xlsx")}, dir.file("file"), RunOutcome::NoOutputFolder},
    };
    for (const Case& c : cases) {
        FakeJob job;
        job.rows = c.rows;
        job.output = c.output;
        RecordingReporter reporter;
        int instances = 0;
        const RunResult result = HeadlessHost(job, reporter, [&] {
                                     ++instances;
                                     return std::make_unique<xl::Application>();
                                 }).run();
        EXPECT_EQ(result.outcome, c.outcome) << c.output;
        EXPECT_TRUE(reporter.reports.empty());
        // Ending early must happen before any spreadsheet instance is created.
        EXPECT_EQ(instances, 0);
    }
}

// A finished instance is freed on the prefetch thread, which allocated most of its memory,
// whether the run opened it itself (the first) or took it from the prefetch.
TEST(HeadlessRun, FreesFinishedWorkbooksOffTheRunsThread) {
    TempDir dir;
    FakeJob job;
    for (const std::string name : {"a.xlsx", "b.xlsx", "c.xlsx"}) {
        qm::test::makeWorkbook(dir.file(name), {{.name = "One"}});
        job.rows.push_back(dir.file(name));
    }
    fs::create_directory(dir.file("out"));
    job.output = dir.file("out");
    job.slot(Slot::LeftHeader).text = "L";

    // Records the destroying thread through freed, so the test can see where each instance is
    // released.
    struct Tracked : xl::Application {
        std::function<void()> freed;
        ~Tracked() override { freed(); }
    };
    // The destructors may run on another thread while this test reads freedOn, so both go through
    // the mutex.
    std::mutex mutex;
    std::vector<std::thread::id> freedOn;
    const ApplicationFactory factory = [&]() -> std::unique_ptr<xl::Application> {
        auto app = std::make_unique<Tracked>();
        app->freed = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            freedOn.push_back(std::this_thread::get_id());
        };
        return app;
    };
    RecordingReporter reporter;
    // Row numbers are 1-based: row 1 maps to job.rows[0].
    const RunResult result = HeadlessHost(job, reporter, factory, [&](int row) {
                                 return std::optional<std::string>(job.rows.at(row - 1));
                             }).run();

    EXPECT_EQ(result.saved, 3);
    EXPECT_TRUE(reporter.reports.empty());
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(freedOn.size(), 3u);
    // None of the three instances may be freed on the thread that called run.
    for (const std::thread::id id : freedOn) EXPECT_NE(id, std::this_thread::get_id());
}
