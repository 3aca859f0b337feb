/*
 * Stamps a workbook through the six composers and checks both what they reported and what was
 * saved. snapshot captures each worksheet's name, six sections and stored odd header and footer.
 * fakeJob turns a Job into the form the composers read. stampAndCheck runs every composer in slot
 * order on one open book, saves it, then compares the recorded reports and the reopened output
 * with expectedAfter applied to the caller's snapshot of the source. Failures are recorded through
 * gtest, not thrown.
 */
#include "corpus/stamp_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/error_report.h"
#include "batch/automation.h"
#include "batch/composers.h"
#include "support/recording_reporter.h"

namespace qm::test::corpus {

using wb::HfPart;

namespace {

// Failure labels indexed by the same k that is cast to HfPart when sections are read.
constexpr const char* kPartNames[] = {"left header", "center header", "right header",
                                      "left footer", "center footer", "right footer"};

}  // namespace

Snapshot snapshot(wb::Workbook& book) {
    Snapshot s;
    // Worksheets are numbered from 1 here, so worksheet p lands at vector index p - 1.
    for (int p = 1; p <= book.worksheetCount(); ++p) {
        s.names.push_back(book.worksheetName(p));
        Sections sections;
        for (int k = 0; k < 6; ++k) sections[k] = book.headerFooter(p, static_cast<HfPart>(k));
        s.sections.push_back(sections);
        // Element 0 is the odd header and 1 the odd footer, kept to check parts no composer
        // touched.
        s.whole.push_back({book.oddHeader(p), book.oddFooter(p)});
    }
    return s;
}

FakeJob fakeJob(const Job& job) {
    FakeJob fake;
    for (std::size_t k = 0; k < 6; ++k) {
        auto& slot = fake.slots[k];
        // Any mode other than Append is treated as not appending.
        slot.append = job.slots[k].mode == batch::Mode::Append;
        slot.fontName = job.slots[k].font;
        slot.fontSize = job.slots[k].size;
        slot.text = job.slots[k].text;
    }
    fake.all = job.allSheets;
    fake.list = job.listText;
    return fake;
}

std::optional<Expected> stampAndCheck(const Job& job, const std::string& path, const std::string& out,
                                      const Snapshot& before) {
    // Stamp through the composers, as a run does, and save.
    FakeJob fake = fakeJob(job);
    RecordingReporter reporter;
    try {
        batch::xl::Workbook book(wb::Workbook::open(path));
        // Every composer shares one reporter, so reports accumulate in slot order.
        for (std::size_t k = 0; k < 6; ++k) batch::compose(job.slots[k].mode, job::kSlots[k], &book, fake, reporter);
        book.SaveAs(out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "stamping failed: " << e.what();
        return std::nullopt;
    }

    // Expectations come from the source's sections, never from the reopened output.
    const Expected expected = expectedAfter(job, before.sections);

    // The composers reported exactly the refused and the missing worksheets, in order.
    EXPECT_EQ(reporter.reports.size(), expected.reports.size());
    // Bounded by the shorter list so a count mismatch, already recorded, reads past neither.
    for (std::size_t i = 0; i < std::min(reporter.reports.size(), expected.reports.size()); ++i) {
        const Report& got = reporter.reports[i];
        const ExpectedReport& want = expected.reports[i];
        const auto k = static_cast<std::size_t>(want.slot);
        SCOPED_TRACE("report " + std::to_string(i) + ": " + got.description);
        EXPECT_EQ(got.location, app::locationText("Links", batch::composerName(job.slots[k].mode, want.slot)));
        EXPECT_NE(got.description.find("\"" + path + "\""), std::string::npos);
        if (want.tooLong) {
            // Positions are 1-based: position 3 must quote before.names[2], along with the 255
            // limit.
            EXPECT_NE(got.description.find("\"" + before.names[static_cast<std::size_t>(want.position - 1)] + "\""),
                      std::string::npos);
            EXPECT_NE(got.description.find("255"), std::string::npos);
        } else {
            // Other reports name the worksheet by its position rather than its name.
            EXPECT_NE(got.description.find("worksheet " + std::to_string(want.position)), std::string::npos);
        }
    }

    // Read back: every section of every worksheet is what the rule gives.
    try {
        auto result = wb::Workbook::open(out);
        const Snapshot after = snapshot(*result);
        EXPECT_EQ(after.names, before.names);
        for (std::size_t p = 0; p < std::min(after.sections.size(), expected.sheets.size()); ++p) {
            SCOPED_TRACE("worksheet " + std::to_string(p + 1));
            for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(after.sections[p][k], expected.sheets[p][k]) << kPartNames[k];
            const Sections& x = expected.sheets[p];
            // An untouched header must match the stored text exactly; a touched one must be the
            // three expected sections joined.
            EXPECT_EQ(after.whole[p][0], expected.touched[p][0] ? joined(x[0], x[1], x[2]) : before.whole[p][0]);
            EXPECT_EQ(after.whole[p][1], expected.touched[p][1] ? joined(x[3], x[4], x[5]) : before.whole[p][1]);
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the output cannot be read back: " << e.what();
        return std::nullopt;
    }
    // Returned so the caller can run further format-specific checks against the same expectation.
    return expected;
}

}  // namespace qm::test::corpus
