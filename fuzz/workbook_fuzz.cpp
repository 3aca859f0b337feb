// The whole open path over any bytes taken as a workbook file: the package, its relationships,
// the workbook and worksheet parts. The file is opened, its worksheets listed and their headers
// and footers read; one section is set on each worksheet and the workbook saved. Every failure
// must be the engine's Error with a sentence; anything else thrown, or a crash, is a fault.
// A save that succeeds is opened again: each set section reads back as set, and the other
// sections of that header or footer keep their text (as join mends it). Half the inputs also
// get a header picture on the first worksheet, which reads the input's header and footer
// drawing and its relationships on the save; a saved copy then shows a picture.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_check.h"
#include "workbook/text/header_footer_text.h"
#include "workbook/workbook.h"

namespace fs = std::filesystem;
using qm::wb::HfPart;

namespace {

// One folder per process for the input and the saved copy, removed at exit. The path is never
// destroyed, so the exit handler can still read it after the statics are gone.
const fs::path& workDir() {
    static const fs::path* const dir = [] {
        std::string pattern = (fs::temp_directory_path() / "qm-fuzz-workbook-XXXXXX").string();
        QM_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "no temporary folder could be made");
        auto* made = new fs::path(pattern);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(workDir(), ec);
        });
        return made;
    }();
    return *dir;
}

constexpr std::array<HfPart, 6> kParts = {HfPart::LeftHeader, HfPart::CenterHeader, HfPart::RightHeader,
                                          HfPart::LeftFooter, HfPart::CenterFooter, HfPart::RightFooter};
const std::array<std::string, 3> kTexts = {"Fuzz &P of &N", "&\"Arial,Bold\"&12Stamp && more", ""};

void checkError(const qm::wb::Error& e, const char* step) {
    QM_FUZZ_CHECK(*e.what(), "the engine failed while %s without a sentence", step);
}

struct Sheet {
    bool set = false;
    HfPart part{};
    std::string text;
    std::array<std::string, 6> expected;  // every section after the change
};

// The sections of one header or footer with one of them replaced, as the engine will store them.
std::array<std::string, 3> replaced(std::array<std::string, 3> three, int which, const std::string& text) {
    three[which] = text;
    const auto s = qm::wb::hf::split(qm::wb::hf::join({three[0], three[1], three[2]}));
    return {s.left, s.center, s.right};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path in = workDir() / "in.xlsx";
    const fs::path out = workDir() / "out.xlsx";
    {
        std::ofstream f(in, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        QM_FUZZ_CHECK(f.good(), "the input could not be written to a file");
    }
    std::error_code ec;
    fs::remove(out, ec);

    std::vector<Sheet> sheets;
    bool withPicture = false;
    try {
        auto wb = qm::wb::Workbook::open(in.string());
        const int count = wb->worksheetCount();
        QM_FUZZ_CHECK(count >= 0, "a negative worksheet count");
        for (int i = 1; i <= count; ++i) wb->worksheetName(i);
        try {
            wb->worksheetName(count + 1);
            QM_FUZZ_CHECK(false, "a worksheet past the last one has a name");
        } catch (const qm::wb::Error& e) {
            QM_FUZZ_CHECK(e.kind() == qm::wb::ErrorKind::NoSuchWorksheet,
                          "a position past the last is not reported as such");
        }
        if (size % 2) wb->preload();
        for (int i = 1; i <= count; ++i) {
            Sheet sheet;
            sheet.part = kParts[(i + size) % 6];
            sheet.text = kTexts[(i + size / 6) % kTexts.size()];
            try {
                for (size_t p = 0; p < 6; ++p) sheet.expected[p] = wb->headerFooter(i, kParts[p]);
                wb->setHeaderFooter(i, sheet.part, sheet.text);
                sheet.set = true;
                const int which = static_cast<int>(sheet.part);
                const int first = which < 3 ? 0 : 3;
                const auto three =
                    replaced({sheet.expected[first], sheet.expected[first + 1], sheet.expected[first + 2]},
                             which - first, sheet.text);
                for (int k = 0; k < 3; ++k) sheet.expected[first + k] = three[k];
            } catch (const qm::wb::Error& e) {
                checkError(e, "reading or setting a section");
            }
            sheets.push_back(std::move(sheet));
        }
        if (count > 0 && wb->picturesSupported() && size % 4 < 2) {
            // The engine reads no more of a picture than its file's bytes; these are a PNG's.
            qm::wb::HfImage logo{"logo", std::string("\x89PNG\r\n\x1a\n", 8), true, 24, 12};
            try {
                wb->setHeaderFooterPicture(1, HfPart::LeftHeader, qm::wb::HfPage::Odd, logo);
                withPicture = true;
            } catch (const qm::wb::Error& e) {
                checkError(e, "setting a picture");
            }
        }
        if (size % 3 == 0) wb->prepareSave([] { return true; });
        wb->saveAs(out.string());
    } catch (const qm::wb::Error& e) {
        checkError(e, "opening or saving");
        return 0;
    }

    // What was saved opens again, with the sections as they were set.
    try {
        auto again = qm::wb::Workbook::open(out.string());
        QM_FUZZ_CHECK(again->worksheetCount() == static_cast<int>(sheets.size()),
                      "the saved copy has %d worksheets, not %zu", again->worksheetCount(), sheets.size());
        if (withPicture)
            QM_FUZZ_CHECK(again->pageTexts(1).picture == qm::wb::HfPicture::Yes,
                          "the picture set on worksheet 1 is not there");
        for (size_t i = 0; i < sheets.size(); ++i) {
            if (!sheets[i].set) continue;
            for (size_t p = 0; p < 6; ++p) {
                const std::string now = again->headerFooter(static_cast<int>(i + 1), kParts[p]);
                QM_FUZZ_CHECK(now == sheets[i].expected[p], "worksheet %zu, section %zu reads \"%s\", not \"%s\"",
                              i + 1, p, now.c_str(), sheets[i].expected[p].c_str());
            }
        }
    } catch (const qm::wb::Error& e) {
        QM_FUZZ_CHECK(false, "the saved copy cannot be read again: %s", e.what());
    }
    return 0;
}
