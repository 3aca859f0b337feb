// The record of a run as its host hears it: rows, saves, reports, and the reports it leaves
// out as the headless command does.
#include "batch/run_record.h"

#include <gtest/gtest.h>

#include "app/error_report.h"
#include "batch/batch_run.h"

namespace {

using qm::batch::RunRecord;
const std::string kRun = qm::app::location::kBatchRun;

// A row as the run feeds it: the empty path first, then the row's path.
void row(RunRecord& record, const std::string& path) {
    record.startFile("");
    record.startFile(path);
}

TEST(RunRecord, FollowOnReportsOfAFailedOpenAreLeftOutUntilTheNextRow) {
    RunRecord record;
    EXPECT_FALSE(record.reported("Before any row.", kRun, 104));
    row(record, "/in/a.xlsx");
    record.savedFile("/out/a.xlsx");
    row(record, "/in/b.xlsx");
    EXPECT_TRUE(record.reported("Cannot open b.", kRun, qm::batch::kOpenLine));
    EXPECT_FALSE(record.reported("The workbook is not open.", kRun, 126));
    EXPECT_FALSE(record.reported("Nothing to stamp.", "in Tessaline2021/08/31.Links.AppendHeaderLeft ", 100));
    row(record, "/in/c.xlsx");
    // The open's line in another procedure is no failed open.
    EXPECT_TRUE(record.reported("Too long.", "in Tessaline2021/08/31.Links.AppendHeaderLeft ", qm::batch::kOpenLine));
    EXPECT_TRUE(record.reported("Not saved.", kRun, 174));
    record.startFile("");  // a row whose path could not be read
    EXPECT_TRUE(record.reported("No row.", kRun, 118));

    ASSERT_EQ(record.rows().size(), 4u);
    EXPECT_EQ(record.rows()[1].reports, std::vector<std::string>{"Cannot open b."});
    EXPECT_EQ(record.jsonLines(),
              "{\"file\": \"/in/a.xlsx\", \"output\": \"/out/a.xlsx\", \"outcome\": \"saved\", \"reports\": []}\n"
              "{\"file\": \"/in/b.xlsx\", \"output\": null, \"outcome\": \"not-opened\", \"reports\": [\"Cannot open "
              "b.\"]}\n"
              "{\"file\": \"/in/c.xlsx\", \"output\": null, \"outcome\": \"not-saved\", \"reports\": [\"Too long.\", "
              "\"Not saved.\"]}\n"
              "{\"file\": null, \"output\": null, \"outcome\": \"not-read\", \"reports\": [\"No row.\"]}\n");
    EXPECT_EQ(record.countLine(),
              "4 workbooks: 1 saved, 0 saved with reports, 1 not saved, 1 not opened, 1 not "
              "read; 4 reports");
}

TEST(RunRecord, TheCountLineCountsEachOutcome) {
    struct Case {
        std::vector<std::pair<bool, int>> rows;  // saved, reports
        std::string line;
    };
    const std::vector<Case> cases = {
        {{}, "0 workbooks: 0 saved, 0 saved with reports, 0 not saved, 0 not opened; 0 reports"},
        {{{true, 0}}, "1 workbook: 1 saved, 0 saved with reports, 0 not saved, 0 not opened; 0 reports"},
        {{{true, 1}, {false, 0}, {true, 0}},
         "3 workbooks: 1 saved, 1 saved with reports, 1 not saved, 0 not opened; 1 report"},
        {{{true, 2}, {false, 1}}, "2 workbooks: 0 saved, 1 saved with reports, 1 not saved, 0 not opened; 3 reports"},
    };
    for (const Case& c : cases) {
        RunRecord record;
        for (const auto& [saved, reports] : c.rows) {
            row(record, "/in/book.xlsx");
            for (int k = 0; k < reports; ++k) record.reported("A report.", kRun, 150);
            if (saved) record.savedFile("/out/book.xlsx");
        }
        EXPECT_EQ(record.countLine(), c.line);
    }
}

}  // namespace
