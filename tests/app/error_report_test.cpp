/*
 * Checks the error report text and the Trap that wraps each numbered step of a routine. A step or
 * test runs a callable; anything it throws becomes one report with the message, the trap's
 * location and the step's number, and the caller goes on to the next statement.
 */
#include <gtest/gtest.h>

#include "app/error_report.h"
#include "support/recording_reporter.h"
#include "workbook/error.h"

using qm::app::Trap;
using qm::test::RecordingReporter;
using qm::test::Report;

TEST(ErrorReport, TextHasTheExactLayout) {
    EXPECT_EQ(qm::app::errorReportText("Type mismatch", qm::app::location::kBatchRun, 132),
              "Type mismatch\r\nin Tessaline2021/08/31.Form1.PushButton4_Click at line 132\r\r"
              "Please email screenshot of this message to support@varnhold.example");
    // The location text keeps a trailing space after the routine name.
    EXPECT_EQ(qm::app::locationText("Links", "AppendHeaderLeft"), "in Tessaline2021/08/31.Links.AppendHeaderLeft ");
}

TEST(ErrorReport, TrapReportsAFailingStepAndGoesOn) {
    RecordingReporter reporter;
    Trap trap(reporter, qm::app::location::kFormLoad);
    std::vector<int> ran;

    EXPECT_TRUE(trap.step(100, [&] { ran.push_back(100); }));
    // A step that throws returns false, and the statements after the throw inside it never run, so
    // 102 is missing from `ran`.
    EXPECT_FALSE(trap.step(102, [&] {
        throw qm::wb::Error(qm::wb::ErrorKind::Missing, "\"a.xlsx\" does not exist.");
        ran.push_back(102);
    }));
    trap.step(104, [&] { ran.push_back(104); });
    // A thrown value that is no exception, here an int, is still caught and reported with the
    // kUnknownFailure text.
    trap.step(106, [] { throw 42; });

    EXPECT_EQ(ran, (std::vector<int>{100, 104}));
    EXPECT_EQ(reporter.reports, (std::vector<Report>{{"\"a.xlsx\" does not exist.", qm::app::location::kFormLoad, 102},
                                                     {qm::app::kUnknownFailure, qm::app::location::kFormLoad, 106}}));
}

TEST(ErrorReport, FailingConditionLetsTheGuardedStatementsRun) {
    RecordingReporter reporter;
    Trap trap(reporter, qm::app::location::kFormLoad);
    bool guardedRan = false;
    // A condition that throws is reported and counts as true, so the guarded statement still runs.
    if (trap.test(110, []() -> bool { throw std::runtime_error("The setting cannot be read."); })) guardedRan = true;
    EXPECT_TRUE(guardedRan);
    EXPECT_FALSE(trap.test(112, [] { return false; }));
    EXPECT_EQ(reporter.reports,
              (std::vector<Report>{{"The setting cannot be read.", qm::app::location::kFormLoad, 110}}));
}

TEST(ErrorReport, RepeatedFailureInALoopGivesOneReportPerPass) {
    RecordingReporter reporter;
    Trap trap(reporter, qm::app::location::kBatchRun);
    int after = 0;
    for (int i = 0; i < 3; ++i) {
        // The trap does not go quiet after a first failure: each pass reports again, three in all,
        // and reportCount agrees.
        trap.step(124, [&] { throw std::runtime_error("pass " + std::to_string(i)); });
        ++after;
    }
    EXPECT_EQ(after, 3);
    ASSERT_EQ(reporter.reports.size(), 3u);
    EXPECT_EQ(reporter.reports[2], (Report{"pass 2", qm::app::location::kBatchRun, 124}));
    EXPECT_EQ(trap.reportCount(), 3);
}
