// One run, two hosts: the window's and the headless command's carry out the same steps, so a
// list of good and failing workbooks gives the same reads of the job, the same reports with
// the same lines, and the same saved outputs through both.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/message_boxes.h"
#include "batch/batch_run.h"
#include "batch/headless_host.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "support/fake_job.h"
#include "support/recording_reporter.h"

using namespace qm::batch;
using qm::job::Slot;
using qm::test::FakeJob;
using qm::test::RecordingReporter;
using qm::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A window as far as the run sees it: pointer, progress bar, events and message boxes that
// take everything in, with no workbook open elsewhere.
class QuietWindow : public RunHost {
public:
    QuietWindow(FakeJob& job, RecordingReporter& reporter) : job_(job), reporter_(reporter) {}
    RunResult run() {
        run_.PushButton4_Click();
        return run_.result();
    }

    qm::job::JobSource& job() override { return job_; }
    qm::app::ErrorReporter& reporter() override { return reporter_; }
    qm::app::MessageBoxes& messageBoxes() override { return boxes_; }
    std::string applicationTitle() override { return "Quillmarch"; }
    Offloader& offloader() override { return offloader_; }
    ApplicationFactory applicationFactory() override { return engineApplicationFactory(); }
    void yield() override {}
    void showBusyPointer() override {}
    void showDefaultPointer() override {}
    void setProgressValue(double) override {}
    void setProgressText(const std::string&) override {}
    std::optional<std::string> upcomingRow(int row) override {
        if (row < 1 || row > static_cast<int>(job_.rows.size())) return std::nullopt;
        return job_.rows[static_cast<std::size_t>(row - 1)];
    }

private:
    struct Boxes : qm::app::MessageBoxes {
        qm::app::Answer show(const std::string&, const std::string&, qm::app::Buttons, qm::app::Icon) override {
            return qm::app::Answer::Ok;
        }
    };
    FakeJob& job_;
    RecordingReporter& reporter_;
    Boxes boxes_;
    InlineOffloader offloader_;
    BatchRun run_{*this};
};

enum class HostKind { Window, Headless };

RunResult runOn(HostKind kind, FakeJob& job, RecordingReporter& reporter) {
    if (kind == HostKind::Window) return QuietWindow(job, reporter).run();
    const auto upcoming = [&job](int row) -> std::optional<std::string> {
        if (row < 1 || row > static_cast<int>(job.rows.size())) return std::nullopt;
        return job.rows[static_cast<std::size_t>(row - 1)];
    };
    return HeadlessHost(job, reporter, engineApplicationFactory(), upcoming).run();
}

// The reads the run makes of the job itself, by control, in order.
std::vector<std::string> runReads(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& s : log)
        if (s == "Text8" || s.starts_with("row ") || (s.starts_with("Option") && s != "Option13")) out.push_back(s);
    return out;
}

class RunHosts : public ::testing::TestWithParam<HostKind> {};

}  // namespace

TEST_P(RunHosts, GoodAndFailingWorkbooksGoThroughTheSameSteps) {
    TempDir dir;
    fs::create_directory(dir.file("out"));
    qm::test::makeWorkbook(dir.file("first.xlsx"), {{.name = "One", .header = "&LOld"}, {.name = "Two"}});
    qm::test::writeFile(dir.file("broken.xlsx"), "not a zip package");
    qm::test::makeWorkbook(dir.file("last.xlsx"), {{.name = "One"}});

    FakeJob job;
    job.rows = {dir.file("first.xlsx"), dir.file("missing.xlsx"), dir.file("broken.xlsx"), dir.file("last.xlsx")};
    job.output = dir.file("out");
    job.slot(Slot::LeftHeader) = {false, "Arial", "10", "L"};
    job.slot(Slot::CenterFooter).text = "&P of &N";
    RecordingReporter reporter;
    const RunResult result = runOn(GetParam(), job, reporter);

    EXPECT_EQ(result.outcome, RunOutcome::Ran);
    EXPECT_EQ(result.saved, 2);

    // Every file reads its row, the six options in slot order and the output folder, whether
    // it opens or not.
    std::vector<std::string> expectedReads = {"Text8"};
    for (int row = 1; row <= 4; ++row) {
        expectedReads.push_back("row " + std::to_string(row));
        for (const char* option : {"Option1", "Option3", "Option5", "Option7", "Option9", "Option11"})
            expectedReads.push_back(option);
        expectedReads.push_back("Text8");
    }
    EXPECT_EQ(runReads(job.log), expectedReads);

    // A workbook that cannot be opened is reported once, by its open, and the run goes on.
    std::vector<int> lines;
    for (const auto& report : reporter.reports) lines.push_back(report.line);
    EXPECT_EQ(lines, (std::vector<int>{124, 124}));
    EXPECT_NE(reporter.reports.at(0).description.find("missing.xlsx"), std::string::npos);
    EXPECT_NE(reporter.reports.at(1).description.find("broken.xlsx"), std::string::npos);

    EXPECT_EQ(qm::wb::Workbook::open(dir.file("out/first.xlsx"))->headerFooter(1, HfPart::LeftHeader),
              "&\"Arial\"&10L");
    EXPECT_EQ(qm::wb::Workbook::open(dir.file("out/first.xlsx"))->headerFooter(2, HfPart::CenterFooter),
              "&\"Arial\"&12&P of &N");
    EXPECT_EQ(qm::wb::Workbook::open(dir.file("out/last.xlsx"))->headerFooter(1, HfPart::LeftHeader), "&\"Arial\"&10L");
    EXPECT_FALSE(fs::exists(dir.file("out/missing.xlsx")));
    EXPECT_FALSE(fs::exists(dir.file("out/broken.xlsx")));
}

TEST_P(RunHosts, AnEmptyListOrAMissingFolderEndsTheRunBeforeAnyFile) {
    TempDir dir;
    qm::test::makeWorkbook(dir.file("a.xlsx"), {{.name = "One"}});
    struct Case {
        std::vector<std::string> rows;
        std::string output;
        RunOutcome outcome;
        std::vector<std::string> reads;
    };
    for (const Case& c :
         std::vector<Case>{{{}, dir.path().string(), RunOutcome::NoFiles, {}},
                           {{dir.file("a.xlsx")}, dir.file("missing"), RunOutcome::NoOutputFolder, {"Text8"}}}) {
        FakeJob job;
        job.rows = c.rows;
        job.output = c.output;
        RecordingReporter reporter;
        const RunResult result = runOn(GetParam(), job, reporter);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.saved, 0);
        EXPECT_TRUE(reporter.reports.empty());
        EXPECT_EQ(runReads(job.log), c.reads);
    }
}

// A save never replaces what the run wrote from another source of the same name, nor a listed
// workbook other than its own source; the same workbook listed twice is saved both times.
TEST_P(RunHosts, ASaveNeverReplacesAnotherWorkbookOfTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;  // under the test's folder
        std::string output;             // under the test's folder
        int saved;
        std::vector<std::string> refused;                          // "source>output" of each refused save, in order
        std::vector<std::pair<std::string, std::string>> headers;  // file, its first sheet's left header
    };
    const std::string stamp = "&\"Arial\"&12S";
    const std::vector<Case> cases = {
        {"two sources of one name",
         {"A/r.xlsx", "B/r.xlsx"},
         "out",
         1,
         {"B/r.xlsx>out/r.xlsx"},
         {{"out/r.xlsx", "A" + stamp}, {"A/r.xlsx", "A"}, {"B/r.xlsx", "B"}}},
        {"output folder holding a listed workbook",
         {"A/r.xlsx", "B/r.xlsx"},
         "B",
         1,
         {"A/r.xlsx>B/r.xlsx"},
         {{"B/r.xlsx", "B" + stamp}, {"A/r.xlsx", "A"}}},
        {"the same workbook twice", {"A/r.xlsx", "A/r.xlsx"}, "out", 2, {}, {{"out/r.xlsx", "A" + stamp}}},
        {"the same workbook twice, in place",
         {"A/r.xlsx", "A/./r.xlsx"},
         "A",
         2,
         {},
         {{"A/r.xlsx", "A" + stamp + stamp}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const char* folder : {"A", "B", "out"}) fs::create_directory(dir.file(folder));
        qm::test::makeWorkbook(dir.file("A/r.xlsx"), {{.name = "One", .header = "&LA"}});
        qm::test::makeWorkbook(dir.file("B/r.xlsx"), {{.name = "One", .header = "&LB"}});
        FakeJob job;
        for (const std::string& row : c.rows) job.rows.push_back(dir.file(row));
        job.output = dir.file(c.output);
        job.slot(Slot::LeftHeader).text = "S";
        RecordingReporter reporter;
        const RunResult result = runOn(GetParam(), job, reporter);

        EXPECT_EQ(result.saved, c.saved);
        ASSERT_EQ(reporter.reports.size(), c.refused.size());
        for (std::size_t k = 0; k < c.refused.size(); ++k) {
            const std::string& refused = c.refused[k];
            const std::string source = dir.file(refused.substr(0, refused.find('>')));
            const std::string output = refused.substr(refused.find('>') + 1);
            EXPECT_EQ(reporter.reports[k].line, 174);
            EXPECT_NE(reporter.reports[k].description.find("\"" + source + "\""), std::string::npos)
                << reporter.reports[k].description;
            // The output as the run joined it, whichever separator that took (Windows: "\\").
            std::string described = reporter.reports[k].description;
            std::replace(described.begin(), described.end(), '\\', '/');
            EXPECT_NE(described.find(output), std::string::npos) << reporter.reports[k].description;
        }
        for (const auto& [file, header] : c.headers)
            EXPECT_EQ(qm::wb::Workbook::open(dir.file(file))->headerFooter(1, HfPart::LeftHeader), header) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(BothHosts, RunHosts, ::testing::Values(HostKind::Window, HostKind::Headless),
                         [](const auto& info) { return info.param == HostKind::Window ? "Window" : "Headless"; });
