#include <gtest/gtest.h>

#include "batch/automation.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"

using namespace qm::batch;
using qm::test::TempDir;

namespace {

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
    qm::test::makeWorkbook(path, {{.name = "One"}, {.name = "Chart", .chart = true}, {.name = "Two"}});
    Application app;
    EXPECT_EQ(app.name(), "Microsoft Excel");
    app.workbooks().Open(path);
    Worksheets sheets = app.workbooks().item(app.workbooks().count()).worksheets();
    EXPECT_EQ(sheets.count(), 2);
    EXPECT_EQ(sheets.item(2).position(), 2);
    EXPECT_EQ(errorOf([&] { sheets.item(3); }), "There is no worksheet 3 in \"" + path + "\": it has 2 worksheets.");
    EXPECT_EQ(errorOf([&] { sheets.item(0); }), "There is no worksheet 0 in \"" + path + "\": it has 2 worksheets.");
    EXPECT_EQ(errorOf([&] { sheets.item(-1); }), "There is no worksheet -1 in \"" + path + "\": it has 2 worksheets.");
    EXPECT_EQ(errorOf([&] { app.workbooks().item(2); }), "There is no open workbook 2: 1 workbook is open.");
}

TEST(Automation, OpenFailuresCarryTheEnginesSentence) {
    TempDir dir;
    qm::test::writeFile(dir.file("notes.xlsx"), "just text");
    Application app;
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
    EXPECT_EQ(app.workbooks().count(), 0);
}

TEST(Automation, PageSetupAndSaveAsOverTheSourceItself) {
    TempDir dir;
    const std::string path = dir.file("a.xlsx");
    qm::test::makeWorkbook(path, {{.name = "One", .header = "&LLeft&RRight", .footer = "&CPage &P"}});
    auto app = engineApplicationFactory()();
    app->workbooks().Open(path);
    Workbook& book = app->workbooks().item(1);
    PageSetup setup = book.worksheets().item(1).pageSetup();
    EXPECT_EQ(setup.get(HfPart::LeftHeader), "Left");
    EXPECT_EQ(setup.get(HfPart::CenterHeader), "");
    EXPECT_EQ(setup.get(HfPart::CenterFooter), "Page &P");
    setup.set(HfPart::CenterHeader, "&\"Arial\"&12Mid");

    book.SaveAs(path);  // the workbook is still readable while its file is replaced
    app->Quit();
    EXPECT_EQ(errorOf([&] { app->workbooks(); }), "The spreadsheet application has already quit.");

    auto saved = qm::wb::Workbook::open(path);
    EXPECT_EQ(saved->headerFooter(1, HfPart::LeftHeader), "Left");
    EXPECT_EQ(saved->headerFooter(1, HfPart::CenterHeader), "&\"Arial\"&12Mid");
    EXPECT_EQ(saved->headerFooter(1, HfPart::RightHeader), "Right");
    EXPECT_EQ(saved->headerFooter(1, HfPart::CenterFooter), "Page &P");
}
