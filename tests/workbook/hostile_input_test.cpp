// Workbooks made to hurt: sheet lists that repeat a part or name none, entry names that
// disagree, and saves that race another writer of the file (with hostile_input_posix_test.cpp:
// start tags far longer than any real one, saves killed half-way).
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "fixtures/biff8_writer.h"
#include "fixtures/compound_writer.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zip_reader.h"
#include "workbook/workbook.h"

namespace qm::wb {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The parts of the three-sheet fixture with the workbook part's text changed by `edit`.
// The three-sheet fixture with one part edited: the workbook part unless another is named.
void writeWithWorkbookPart(const std::string& path, const std::function<void(std::string&)>& edit,
                           const std::string& part = "xl/workbook.xml") {
    const std::string plain = path + ".plain";
    test::makeThreeSheets(plain);
    std::vector<std::pair<std::string, std::string>> parts;
    for (auto& [name, e] : test::readZip(plain)) {
        parts.emplace_back(name, e.data);
        if (name == part) edit(parts.back().second);
    }
    fs::remove(plain);
    test::writeZip(path, parts);
}

void replaceOnce(std::string& s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
}

// A sheet list that names one worksheet part twice (each entry would read the part again), or
// a relationship of a kind no sheet has: refused whole, naming the workbook part.
TEST(HostileInput, SheetListsThatRepeatAPartOrNameNoneAreRefused) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> edit;
        std::string words;
        std::string part = "xl/workbook.xml";
    };
    std::string again;
    for (int k = 0; k < 10000; ++k)
        again +=
            "<sheet name=\"Again" + std::to_string(k) + "\" sheetId=\"" + std::to_string(k + 10) + "\" r:id=\"rId1\"/>";
    const std::vector<Case> cases = {
        {"one part under many sheets", [&](std::string& xml) { replaceOnce(xml, "</sheets>", again + "</sheets>"); },
         "lists the sheets \"One\" and \"Again0\" over one worksheet part, /xl/worksheets/sheet1.xml."},
        {"a relationship of a kind no sheet has",
         [](std::string& xml) {
             replaceOnce(xml, "relationships/worksheet\" Target=\"worksheets/sheet2.xml",
                         "relationships/work&sheet\" Target=\"worksheets/sheet2.xml");
         },
         "lists the sheet \"Two\" under a relationship of the unknown type "
         "\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/work&sheet\".",
         "xl/_rels/workbook.xml.rels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeWithWorkbookPart(dir.file("list.xlsx"), c.edit, c.part);
        try {
            Workbook::open(dir.file("list.xlsx"));
            FAIL() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged);
            EXPECT_EQ(std::string(e.what()),
                      "\"" + dir.file("list.xlsx") + "\" is damaged: its workbook part /xl/workbook.xml " + c.words);
        }
    }
}

// A sheet entry under no relationship, or under one the workbook does not hold, has no part:
// it is no worksheet, and is said and left as it is; the worksheets are stamped and saved. A
// relationship that is there but whose part is missing still refuses the workbook.
TEST(HostileInput, ASheetEntryWithoutARelationshipIsLeftAsideAndSaid) {
    struct Case {
        const char* what;
        std::string id;
        std::string notice;
    };
    const Case cases[] = {
        {"an empty relationship", "",
         "lists the sheet \"Two\" under no relationship, so it is not a worksheet; it is left as it is."},
        {"a relationship that is not there", "rId99",
         "lists the sheet \"Two\" under the relationship \"rId99\", which the workbook's relationships do not hold, so "
         "it is not a worksheet; it is left as it is."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("orphan.xlsx");
        writeWithWorkbookPart(path,
                              [&](std::string& xml) { replaceOnce(xml, "r:id=\"rId2\"", "r:id=\"" + c.id + "\""); });
        auto book = Workbook::open(path);
        EXPECT_EQ(book->notices(), std::vector<std::string>{"\"" + path + "\" " + c.notice});
        ASSERT_EQ(book->worksheetCount(), 2);
        EXPECT_EQ(book->worksheetName(2), "Three");
        book->setHeaderFooter(2, HfPart::CenterHeader, "stamped");
        book->saveAs(dir.file("out.xlsx"));
        const auto saved = test::readZip(dir.file("out.xlsx"));
        const auto original = test::readZip(path);
        for (const auto& [name, entry] : original) {
            if (name != "xl/worksheets/sheet3.xml") {
                EXPECT_EQ(saved.at(name).data, entry.data) << name;
            }
        }
        EXPECT_EQ(Workbook::open(dir.file("out.xlsx"))->headerFooter(2, HfPart::CenterHeader), "stamped");
    }
    // The relationship is there, its part is not.
    TempDir dir;
    const std::string path = dir.file("missing.xlsx");
    writeWithWorkbookPart(
        path, [](std::string& xml) { replaceOnce(xml, "worksheets/sheet2.xml", "worksheets/gone.xml"); },
        "xl/_rels/workbook.xml.rels");
    try {
        Workbook::open(path);
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Damaged) << e.what();
    }
}

// A package whose entry names disagree is damaged, whether it is read in memory or from its
// file: a name with a NUL in its central record (read as a C string, it is another name), or
// a local header that names the entry otherwise. Saved, either name would be rewritten.
TEST(HostileInput, PackagesWhoseEntryNamesDisagreeAreRefusedNamingTheEntry) {
    struct Case {
        const char* what;
        bool central;  // the central record's name is changed, else the local header's
        char to;
        std::string words;
    };
    const std::string name = "docProps/core.xml";
    const Case cases[] = {
        {"a NUL in the central name", true, '\0',
         "its entry \"docProps/\\x00ore.xml\" has a NUL character in its name"},
        {"another local name", false, 'k',
         "its entry \"docProps/core.xml\" is named \"docProps/kore.xml\" in its local header"},
    };
    for (const bool large : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (large ? ", large" : ", small"));
            TempDir dir;
            const std::string path = dir.file("names.xlsx");
            large ? test::makeLargeThreeSheets(path) : test::makeThreeSheets(path);
            std::string bytes = test::readFile(path);
            const size_t at = c.central ? bytes.rfind(name) : bytes.find(name);
            ASSERT_NE(bytes.find(name), bytes.rfind(name));
            bytes[at + name.find("core")] = c.to;
            test::writeFile(path, bytes);
            try {
                Workbook::open(path);
                FAIL() << "opened";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), ErrorKind::Damaged);
                EXPECT_EQ(std::string(e.what()), "\"" + path + "\" is damaged: " + c.words + ".");
            }
        }
    }
}

// Two workbooks read from one file and both saved over it: the second save would drop what the
// first added, so it is refused and the file keeps the first; so is a save over a file another
// program rewrote in place. Both ways of saving (in memory, through a file).
TEST(HostileInput, ASaveOverAFileChangedSinceItWasOpenedIsRefused) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "saved through a file" : "saved from memory");
        struct Case {
            const char* what;
            std::function<void(const std::string&)> meanwhile;
        };
        const std::vector<Case> cases = {
            {"saved by another workbook",
             [](const std::string& path) {
                 auto other = Workbook::open(path);
                 other->setHeaderFooter(1, HfPart::LeftHeader, "first");
                 other->saveAs(path);
             }},
            {"rewritten in place",
             [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "trailing"; }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            TempDir dir;
            const std::string path = dir.file("b.xlsx");
            if (large)
                test::makeLargeThreeSheets(path);
            else
                test::makeThreeSheets(path);
            auto book = Workbook::open(path);
            book->setHeaderFooter(1, HfPart::CenterHeader, "second");
            c.meanwhile(path);
            const std::string before = test::readFile(path);
            try {
                book->saveAs(path);
                FAIL() << "saved";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), ErrorKind::WriteFailed);
                EXPECT_EQ(std::string(e.what()),
                          "\"" + path + "\" was changed by another program since it was opened; it is not saved.");
            }
            EXPECT_EQ(test::readFile(path), before);
            // Saved elsewhere, the workbook is still whole.
            book->saveAs(dir.file("copy.xlsx"));
            EXPECT_EQ(Workbook::open(dir.file("copy.xlsx"))->headerFooter(1, HfPart::CenterHeader), "second");
            // Nothing is left beside them: the folder holds the file and the copy alone, once the
            // workbook is closed (on Windows a file replaced while a workbook reads it keeps its
            // name, to be deleted, until then).
            book.reset();
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
            EXPECT_EQ(names, (std::set<std::string>{"b.xlsx", "copy.xlsx"}));
        }
    }
}

}  // namespace
}  // namespace qm::wb
