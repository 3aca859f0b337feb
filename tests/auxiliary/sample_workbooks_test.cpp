// The sample workbooks the build puts into "Samples" beside the program: the engine opens each
// of them and can stamp it, and the generator makes them alone, the same on every run.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "workbook/workbook.h"

using qm::test::readFile;
using qm::test::TempDir;
using qm::wb::HfPart;
using qm::wb::Workbook;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// One sample the build must produce: its file name and the names its worksheets must carry, in
// order.
struct Sample {
    std::string file;
    Strings worksheets;  // worksheets only: a chart sheet is not one
};

// The generator test below expects exactly these four files and no others in its output folder.
const std::vector<Sample> kSamples = {
    {"Invoice.xlsx", {"Invoice"}},
    {"Quarterly Report.xlsx", {"Summary", "Q1", "Q2", "Q3", "Q4"}},
    {"Price List.xlsx", {"Garden Tools", "Plants and Seeds"}},
    {"Wide Table.xlsx", {"Stock by Week"}},
};

std::string samplesFolder() { return std::string(QM_BIN_DIR) + "/Samples"; }

// Runs the generator with nothing in its environment, so no other program can be found.
int runGeneratorAlone(const std::string& folder) {
    const std::string generator = QM_MAKE_SAMPLES;
    std::vector<char*> argv = {const_cast<char*>(generator.c_str()), const_cast<char*>(folder.c_str()), nullptr};
    // The only environment entry is an empty PATH, so the generator cannot find another program by
    // name.
    char path[] = "PATH=";
    char* envp[] = {path, nullptr};
    pid_t pid = 0;
    // posix_spawn does not search PATH, so QM_MAKE_SAMPLES must be a full path. A failed spawn
    // reports -1, which no exit status from WEXITSTATUS can equal.
    if (posix_spawn(&pid, generator.c_str(), nullptr, nullptr, argv.data(), envp) != 0) return -1;
    int status = 0;
    // A failed wait or a child that did not exit normally also gives -1. Otherwise the generator's
    // own exit code comes back.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(SampleWorkbooks, TheEngineOpensAndStampsEach) {
    TempDir out;
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.file);
        const std::string path = samplesFolder() + "/" + sample.file;
        ASSERT_TRUE(fs::is_regular_file(path)) << "the build did not write " << path;
        auto book = Workbook::open(path);
        ASSERT_EQ(book->worksheetCount(), static_cast<int>(sample.worksheets.size()));
        // worksheetName counts from 1, hence i + 1 against the 0-based vector.
        for (int i = 0; i < book->worksheetCount(); ++i) EXPECT_EQ(book->worksheetName(i + 1), sample.worksheets[i]);

        // What the program does to a sample: a footer on every worksheet, saved elsewhere.
        for (int i = 1; i <= book->worksheetCount(); ++i)
            book->setHeaderFooter(i, HfPart::CenterFooter, "Page &P of &N");
        // The stamped copy goes into the temporary folder, so the build's samples stay as
        // generated for the other tests.
        const std::string saved = out.file(sample.file);
        book->saveAs(saved);
        // Reopening the saved copy shows the footer reached the file, not only the open book.
        auto again = Workbook::open(saved);
        ASSERT_EQ(again->worksheetCount(), static_cast<int>(sample.worksheets.size()));
        for (int i = 1; i <= again->worksheetCount(); ++i)
            EXPECT_EQ(again->headerFooter(i, HfPart::CenterFooter), "Page &P of &N");
    }
}

TEST(SampleWorkbooks, OnlyThePriceListComesWithAHeaderAndFooter) {
    auto prices = Workbook::open(samplesFolder() + "/Price List.xlsx");
    // Both Price List worksheets must carry the same six parts, with the font and field codes kept
    // as raw text.
    for (int sheet = 1; sheet <= 2; ++sheet) {
        EXPECT_EQ(prices->headerFooter(sheet, HfPart::LeftHeader), "&\"Calibri,Bold\"Fenwick Garden Supplies");
        EXPECT_EQ(prices->headerFooter(sheet, HfPart::CenterHeader), "&A");
        EXPECT_EQ(prices->headerFooter(sheet, HfPart::RightHeader), "Valid from 1 March 2021");
        EXPECT_EQ(prices->headerFooter(sheet, HfPart::LeftFooter), "Prices include VAT at 20%");
        EXPECT_EQ(prices->headerFooter(sheet, HfPart::CenterFooter), "Page &P of &N");
        EXPECT_EQ(prices->headerFooter(sheet, HfPart::RightFooter), "&F");
    }
    for (const char* file : {"Invoice.xlsx", "Quarterly Report.xlsx", "Wide Table.xlsx"}) {
        auto book = Workbook::open(samplesFolder() + "/" + file);
        for (int sheet = 1; sheet <= book->worksheetCount(); ++sheet) {
            // For the other three books, the whole odd-page header and footer must be empty, not
            // only the centre parts.
            EXPECT_EQ(book->oddHeader(sheet), "") << file;
            EXPECT_EQ(book->oddFooter(sheet), "") << file;
        }
    }
}

TEST(SampleWorkbooks, TheGeneratorNeedsNoOtherProgramAndRepeatsItself) {
    TempDir dir;
    ASSERT_EQ(runGeneratorAlone(dir.path().string()), 0);
    Strings written;
    for (const auto& entry : fs::directory_iterator(dir.path())) written.push_back(entry.path().filename().string());
    // directory_iterator gives no set order, so the names are sorted before the compare.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (Strings{"Invoice.xlsx", "Price List.xlsx", "Quarterly Report.xlsx", "Wide Table.xlsx"}));
    // Byte-for-byte equality with the build's copies shows that a fresh run reproduces them
    // exactly.
    for (const Sample& sample : kSamples)
        EXPECT_TRUE(readFile(dir.file(sample.file)) == readFile(samplesFolder() + "/" + sample.file))
            << sample.file << " differs from the build's copy";
    // A folder it cannot write into fails the build step.
    EXPECT_NE(runGeneratorAlone(dir.file("missing/folder")), 0);
}
