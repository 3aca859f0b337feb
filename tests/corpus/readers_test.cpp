// The headless command over the whole corpus, its outputs read by two independent readers:
// LibreOffice must open every output whose source it opens, and show the same cells; a few
// are printed to PDF, where the stamped words must appear; openpyxl must find the stamped
// words in the same sections as the engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>

#include "settings/settings_stores.h"
#include "corpus/corpus_support.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiny_png.h"
#include "workbook/workbook.h"

namespace qm::test::corpus {
namespace {

namespace fs = std::filesystem;

// Printed and read by openpyxl: one with a header already (kept words from it), one with
// Unicode cells, a macro workbook, and one with a chart sheet between its worksheets.
struct Sample {
    const char* name;
    std::vector<std::string> keptWords;  // words of the source's own header/footer that stay
};
const std::vector<Sample> kSamples = {
    {"calamine/date.xlsx", {"Page"}},
    {"xlsxwriter/unicode_shift_jis.xlsx", {}},
    {"calamine/issue221.xlsm", {}},
    {"calamine/any_sheets.xlsx", {}},
};

// The CSV with every number replaced by "#": RAND() cells are computed anew at every load.
std::string withoutNumbers(const std::string& csv) {
    return std::regex_replace(csv, std::regex("[0-9]+(\\.[0-9]+)?(E[-+]?[0-9]+)?"), "#");
}

bool contains(const std::string& text, const std::string& word) { return text.find(word) != std::string::npos; }

TEST(CorpusReaders, LibreOfficeAndOpenpyxlReadTheStampedWorkbooks) {
    const Job& job = everyWorksheetJob();
    TempDir dir;
    const fs::path out = dir.path() / "out", csv = dir.path() / "csv", pdf = dir.path() / "pdf";
    for (const auto& d : {out, csv, pdf}) fs::create_directory(d);

    {
        app::IniSettingsStore store(dir.file("job.ini"));
        for (std::size_t k = 0; k < 6; ++k) {
            const job::SlotInfo& info = job::kSlotTable[k];
            const bool append = job.slots[k].mode == batch::Mode::Append;
            store.write(info.textControl, job.slots[k].text);
            store.write(info.appendOption, append ? "True" : "False");
            store.write(info.clearOption, append ? "False" : "True");
            store.write(info.fontNameKey, job.slots[k].font);
            store.write(info.fontSizeKey, job.slots[k].size);
        }
    }

    // One run of the headless command over every readable workbook.
    std::vector<CorpusFile> files;
    for (const CorpusFile& f : corpusWorkbooks())
        if (!isUnreadable(f.name)) files.push_back(f);
    std::string command = shellQuote(std::string(QM_BIN_DIR) + "/quillmarch-batch") + " --settings " +
                          shellQuote(dir.file("job.ini")) + " --output " + shellQuote(out.string());
    for (const CorpusFile& f : files) command += " " + shellQuote(f.path.string());
    const CommandResult run = runCommand(command, dir.path());
    ASSERT_LE(run.status, 1) << run.out.substr(0, 2000);
    const std::string total = std::to_string(files.size());
    EXPECT_NE(run.out.find("Saved " + total + " of " + total + " workbooks"), std::string::npos)
        << run.out.substr(0, 2000);

    // LibreOffice converts the sources and the outputs (all of them in one call) to CSV.
    const fs::path sourceCsv = csv / "source", outputCsv = csv / "output";
    fs::create_directory(sourceCsv);
    fs::create_directory(outputCsv);
    std::vector<std::string> sources, outputs;
    for (const CorpusFile& f : files) {
        sources.push_back(f.path.string());
        outputs.push_back((out / f.path.filename()).string());
        EXPECT_TRUE(fs::exists(outputs.back())) << f.name;
    }
    convert(dir.path(), "csv", sources, sourceCsv);
    convert(dir.path(), "csv", outputs, outputCsv);

    int compared = 0;
    std::vector<std::string> notOpenedByLibreOffice;
    for (const CorpusFile& f : files) {
        SCOPED_TRACE(f.name);
        const std::string name = f.path.stem().string() + ".csv";
        if (!fs::exists(sourceCsv / name)) {
            notOpenedByLibreOffice.push_back(f.name);
            continue;
        }
        ASSERT_TRUE(fs::exists(outputCsv / name)) << "LibreOffice could not open the output";
        EXPECT_GT(fs::file_size(outputCsv / name), 0u);
        EXPECT_EQ(withoutNumbers(readFile((outputCsv / name).string())),
                  withoutNumbers(readFile((sourceCsv / name).string())))
            << "LibreOffice shows other cells";
        ++compared;
    }
    EXPECT_GT(compared, 0);
    for (const Sample& s : kSamples)
        EXPECT_EQ(std::count(notOpenedByLibreOffice.begin(), notOpenedByLibreOffice.end(), s.name), 0) << s.name;
    std::cout << "LibreOffice opened " << compared << " of " << files.size() << " outputs";
    for (const auto& n : notOpenedByLibreOffice) std::cout << "; it cannot open the source " << n;
    std::cout << "\n";

    // The samples printed to PDF show the stamped words (and the kept ones).
    std::vector<std::string> printed;
    std::string python =
        "import openpyxl, sys\n"
        "for path in sys.argv[1:]:\n"
        "    wb = openpyxl.load_workbook(path)\n"
        "    for i, ws in enumerate(wb.worksheets):\n"
        "        for h, hf in enumerate((ws.oddHeader, ws.oddFooter)):\n"
        "            for s, sec in enumerate((hf.left, hf.center, hf.right)):\n"
        "                blob = ' '.join(str(x) for x in (sec.font, sec.text) if x)\n"
        "                print(path, i + 1, h * 3 + s, blob.replace('\\n', ' ').replace('\\t', ' '), sep='\\t')\n";
    std::string readers = "/usr/bin/python3 -c " + shellQuote(python);
    for (const Sample& s : kSamples) {
        const std::string file = (out / fs::path(s.name).filename()).string();
        printed.push_back(file);
        readers += " " + shellQuote(file);
    }
    convert(dir.path(), "pdf", printed, pdf);
    const CommandResult py = runCommand(readers, dir.path());
    ASSERT_EQ(py.status, 0) << py.out;
    std::map<std::string, std::string> openpyxl;  // "file\tsheet\tpart" -> font and text of the section
    std::stringstream lines(py.out);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.rfind('\t');
        if (tab != std::string::npos) openpyxl[line.substr(0, tab)] = line.substr(tab + 1);
    }

    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        const std::string file = (out / fs::path(s.name).filename()).string();
        const fs::path pdfFile = pdf / (fs::path(s.name).stem().string() + ".pdf");
        const CommandResult text =
            runCommand("pdftotext -enc UTF-8 " + shellQuote(pdfFile.string()) + " -", dir.path());
        ASSERT_EQ(text.status, 0) << text.out;
        std::vector<std::string> words = s.keptWords;
        for (const SlotJob& slot : job.slots) words.insert(words.end(), slot.words.begin(), slot.words.end());
        for (const std::string& w : words)
            EXPECT_TRUE(contains(text.out, w)) << w << " is not in the PDF:\n" << text.out;
        // "&&" prints as one ampersand, the quotes as they are, &F as the file name.
        EXPECT_TRUE(contains(text.out, "R&D \"Draft\" Footnote")) << text.out;
        EXPECT_TRUE(contains(text.out, "Filefoot " + fs::path(s.name).filename().string() + " / ")) << text.out;

        // openpyxl finds each word in the section where the engine has it, and nowhere else.
        auto book = wb::Workbook::open(file);
        for (int p = 1; p <= book->worksheetCount(); ++p) {
            for (int k = 0; k < 6; ++k) {
                SCOPED_TRACE("worksheet " + std::to_string(p) + " section " + std::to_string(k));
                const std::string engine = book->headerFooter(p, static_cast<wb::HfPart>(k));
                const auto it = openpyxl.find(file + "\t" + std::to_string(p) + "\t" + std::to_string(k));
                ASSERT_NE(it, openpyxl.end()) << "openpyxl did not list this section";
                for (const std::string& w : job.slots[static_cast<std::size_t>(k)].words)
                    EXPECT_TRUE(contains(engine, w)) << w;
                for (const std::string& w : words)
                    EXPECT_EQ(contains(it->second, w), contains(engine, w))
                        << w << "\nopenpyxl: " << it->second << "\nengine: " << engine;
            }
        }
    }
}

// Header pictures stamped by the command: LibreOffice opens the outputs and shows the cells of
// the sources; openpyxl loads them and finds the picture code and the text in the header.
TEST(CorpusReaders, PictureOutputsOpenInLibreOfficeAndOpenpyxl) {
    TempDir dir;
    const fs::path out = dir.path() / "out", csv = dir.path() / "csv";
    for (const auto& d : {out, csv / "source", csv / "output"}) fs::create_directories(d);
    writeFile(dir.file("logo.png"), tinyPng(40, 20));
    writeFile(dir.file("job.ini"), "[Quillmarch]\nText1=Logo text\nOption1=False\nOption2=True\n");
    // Plain, with notes (a drawing of their own), with header pictures already, a macro workbook.
    const std::vector<std::string> names = {"calamine/date.xlsx", "xlsxwriter/comment01.xlsx",
                                            "xlsxwriter/header_image02.xlsx", "calamine/issue221.xlsm"};
    std::string command = shellQuote(std::string(QM_BIN_DIR) + "/quillmarch-batch") + " --settings " +
                          shellQuote(dir.file("job.ini")) + " --picture LH=" + shellQuote(dir.file("logo.png")) +
                          " --picture CF=" + shellQuote(dir.file("logo.png")) + " --output " + shellQuote(out.string());
    std::vector<std::string> sources, outputs;
    for (const auto& n : names) {
        sources.push_back((corpusDir() / n).string());
        outputs.push_back((out / fs::path(n).filename()).string());
        command += " " + shellQuote(sources.back());
    }
    const CommandResult run = runCommand(command, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    for (const auto& o : outputs) ASSERT_EQ(wb::Workbook::open(o)->pageTexts(1).picture, wb::HfPicture::Yes) << o;

    convert(dir.path(), "csv", sources, csv / "source");
    convert(dir.path(), "csv", outputs, csv / "output");
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        const std::string name = fs::path(n).stem().string() + ".csv";
        ASSERT_TRUE(fs::exists(csv / "output" / name)) << "LibreOffice could not open the output";
        EXPECT_EQ(withoutNumbers(readFile((csv / "output" / name).string())),
                  withoutNumbers(readFile((csv / "source" / name).string())));
    }

    const std::string python =
        "import openpyxl, sys\n"
        "for path in sys.argv[1:]:\n"
        "    ws = openpyxl.load_workbook(path).worksheets[0]\n"
        "    print(ws.oddHeader.left.text)\n";
    writeFile(dir.file("read.py"), python);
    std::string read = "/usr/bin/python3 " + shellQuote(dir.file("read.py"));
    for (const auto& o : outputs) read += " " + shellQuote(o);
    const CommandResult r = runCommand(read, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    std::stringstream lines(r.out);
    int seen = 0;
    for (std::string line; std::getline(lines, line); ++seen)
        EXPECT_EQ(line, "&GLogo text") << names[static_cast<size_t>(seen)];
    EXPECT_EQ(seen, static_cast<int>(names.size())) << r.out;
}

}  // namespace
}  // namespace qm::test::corpus
