/*
 * Tests the xl automation layer over the workbook engine. Positions out of range fail with one
 * full sentence. Failed opens pass the engine's own text through and leave nothing open. Header
 * parts set through page setup survive a save over the source file. A workbook with one broken
 * worksheet part is refused whole. errorOf turns each expected throw into its message so that
 * tests compare text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "batch/automation.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zip_reader.h"

using namespace qm::batch;
using qm::test::TempDir;

namespace {

// Gives the message of any std::exception thrown, or '(no error)', so a missing throw fails the
// compare instead of passing.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(Automation, WorksheetPositionsOutsideTheCollectionFailWithASentence) {
    TempDir dir;
    const std::string path = dir.file("Budget.xlsx");
    // A chart sheet sits between the two worksheets. The counts below show worksheets() skips it,
    // so the second worksheet is position 2.
    qm::test::makeWorkbook(path, {{.name = "One"}, {.name = "Chart", .chart = true}, {.name = "Two"}});
    xl::Application app;
    EXPECT_EQ(app.name(), "Microsoft Excel");
    app.workbooks().Open(path);
    // item(count()) picks the workbook opened last, since positions count from 1.
    xl::Worksheets sheets = app.workbooks().item(app.workbooks().count()).worksheets();
    EXPECT_EQ(sheets.count(), 2);
    EXPECT_EQ(sheets.item(2).position(), 2);
    // Above the count, zero and negative positions all give the same sentence.
    EXPECT_EQ(errorOf([&] { sheets.item(3); }), "There is no worksheet 3 in \"" + path + "\": it has 2 worksheets.");
    EXPECT_EQ(errorOf([&] { sheets.item(0); }), "There is no worksheet 0 in \"" + path + "\": it has 2 worksheets.");
    EXPECT_EQ(errorOf([&] { sheets.item(-1); }), "There is no worksheet -1 in \"" + path + "\": it has 2 worksheets.");
    EXPECT_EQ(errorOf([&] { app.workbooks().item(2); }), "There is no open workbook 2: 1 workbook is open.");
}

TEST(Automation, OpenFailuresCarryTheEnginesSentence) {
    TempDir dir;
    qm::test::writeFile(dir.file("notes.xlsx"), "just text");
    xl::Application app;
    // One file does not exist, and the other is plain text rather than a zip.
    for (const std::string name : {"missing.xlsx", "notes.xlsx"}) {
        const std::string path = dir.file(name);
        std::string engineSentence;
        try {
            qm::wb::Workbook::open(path);
        } catch (const qm::wb::Error& e) {
            engineSentence = e.what();
        }
        ASSERT_NE(engineSentence.find(name), std::string::npos) << engineSentence;
        EXPECT_EQ(errorOf([&] { app.workbooks().Open(path); }), engineSentence);
    }
    // Neither failed open leaves a workbook in the collection.
    EXPECT_EQ(app.workbooks().count(), 0);
}

TEST(Automation, PageSetupAndSaveAsOverTheSourceItself) {
    TempDir dir;
    const std::string path = dir.file("a.xlsx");
    qm::test::makeWorkbook(path, {{.name = "One", .header = "&LLeft&RRight", .footer = "&CPage &P"}});
    auto app = engineApplicationFactory()();
    app->workbooks().Open(path);
    xl::Workbook& book = app->workbooks().item(1);
    xl::PageSetup setup = book.worksheets().item(1).pageSetup();
    // The stored '&LLeft&RRight' is split at its &L and &R codes. The absent centre reads as
    // empty.
    EXPECT_EQ(setup.get(HfPart::LeftHeader), "Left");
    EXPECT_EQ(setup.get(HfPart::CenterHeader), "");
    EXPECT_EQ(setup.get(HfPart::CenterFooter), "Page &P");
    setup.set(HfPart::CenterHeader, "&\"Arial\"&12Mid");

    book.SaveAs(path);  // the workbook is still readable while its file is replaced
    app->Quit();
    EXPECT_EQ(errorOf([&] { app->workbooks(); }), "The spreadsheet application has already quit.");

    auto saved = qm::wb::Workbook::open(path);
    // The parts that were not set survive the save beside the new centre header.
    EXPECT_EQ(saved->headerFooter(1, HfPart::LeftHeader), "Left");
    EXPECT_EQ(saved->headerFooter(1, HfPart::CenterHeader), "&\"Arial\"&12Mid");
    EXPECT_EQ(saved->headerFooter(1, HfPart::RightHeader), "Right");
    EXPECT_EQ(saved->headerFooter(1, HfPart::CenterFooter), "Page &P");
}

namespace {

// The three-sheet fixture with its second worksheet part's text changed by `edit`.
void writeWithSecondSheet(const std::string& path, const std::function<std::string(const std::string&)>& edit) {
    // The fixture goes to a side file first, so the edited copy can take the real name.
    const std::string plain = path + ".plain";
    qm::test::makeThreeSheets(plain);
    std::vector<std::pair<std::string, std::string>> parts;
    for (auto& [name, e] : qm::test::readZip(plain))
        parts.emplace_back(name, name == "xl/worksheets/sheet2.xml" ? edit(e.data) : e.data);
    std::filesystem::remove(plain);
    qm::test::writeZip(path, parts);
}

// Changes the CRC that the zip's central directory records for `entry`.
void spoilCrc(const std::string& path, const std::string& entry) {
    // Each zip central directory record starts with PK\x01\x02. Its name length is the
    // little-endian 16-bit value at offset 28, the name starts at 46, and the CRC-32 starts at 16.
    std::string bytes = qm::test::readFile(path);
    for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
        const size_t nameLength =
            static_cast<unsigned char>(bytes[at + 28]) | static_cast<unsigned char>(bytes[at + 29]) << 8;
        // XOR with 0x5A always changes that byte, so the recorded CRC no longer matches the data.
        if (bytes.compare(at + 46, nameLength, entry) == 0) bytes[at + 16] = static_cast<char>(bytes[at + 16] ^ 0x5A);
    }
    qm::test::writeFile(path, bytes);
}

}  // namespace

// A workbook with one worksheet the spreadsheet application would refuse is refused whole by
// the open, with one sentence naming the file and the part; none of it is left half-open.
TEST(Automation, AWorkbookWithABrokenWorksheetIsRefusedWhole) {
    TempDir dir;
    struct Case {
        std::string name;
        std::function<std::string(const std::string&)> edit;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"cut.xlsx", [](const std::string& xml) { return xml.substr(0, xml.size() / 2); },
         "/xl/worksheets/sheet2.xml is not well-formed XML"},
        {"doctype.xlsx",
         [](const std::string& xml) {
             const size_t root = xml.find("<worksheet");
             return xml.substr(0, root) + "<!DOCTYPE worksheet>" + xml.substr(root);
         },
         "/xl/worksheets/sheet2.xml is not well-formed XML (a document type declaration"},
        {"crc.xlsx", [](const std::string& xml) { return xml; }, "/xl/worksheets/sheet2.xml fails its CRC check."},
        {"utf16.xlsx",
         [](const std::string& xml) {
             // FF FE is the UTF-16LE byte order mark. A zero byte after each byte spells the ASCII
             // text in UTF-16LE, and the declaration is changed to match.
             std::string wide = "\xFF\xFE";
             std::string text = xml;
             const size_t enc = text.find("UTF-8");
             if (enc != std::string::npos) text.replace(enc, 5, "UTF-16");
             for (char c : text) wide += std::string{c, '\0'};
             return wide;
         },
         "its worksheet part /xl/worksheets/sheet2.xml is stored as UTF-16, which Quillmarch cannot"},
    };
    xl::Application app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        writeWithSecondSheet(path, c.edit);
        // The CRC is spoiled after writing, since this case's edit leaves the XML unchanged.
        if (c.name == "crc.xlsx") spoilCrc(path, "xl/worksheets/sheet2.xml");
        const std::string sentence = errorOf([&] { app.workbooks().Open(path); });
        EXPECT_EQ(sentence.rfind("\"" + path + "\"", 0), 0u) << sentence;
        EXPECT_NE(sentence.find(c.words), std::string::npos) << sentence;
    }
    // No case leaves any part of a workbook open.
    EXPECT_EQ(app.workbooks().count(), 0);
}
