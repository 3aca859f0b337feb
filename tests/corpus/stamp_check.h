// Stamping one workbook of the corpus through the six composers, as a run does, and checking
// what the composers reported and every section read back; shared by the corpus suites of
// every format.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corpus/corpus_support.h"
#include "support/fake_job.h"
#include "workbook/workbook.h"

namespace qm::test::corpus {

// Every worksheet's name and six sections, and its odd header and footer as stored.
struct Snapshot {
    std::vector<std::string> names;
    std::vector<Sections> sections;
    std::vector<std::array<std::string, 2>> whole;
};
Snapshot snapshot(wb::Workbook& book);

// The job as the composers read it.
FakeJob fakeJob(const Job& job);

// Stamps the workbook at `path` with `job` and saves it at `out`, then checks the reports and
// the sections read back from `out` against the composers' rule applied to `before` (recording
// failures). Returns what was expected, or nothing when stamping or reading back failed.
std::optional<Expected> stampAndCheck(const Job& job, const std::string& path, const std::string& out,
                                      const Snapshot& before);

}  // namespace qm::test::corpus
