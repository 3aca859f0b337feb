// The spreadsheet session: the start-up check, one instance per opened workbook, the test for
// a listed workbook open in an editor and the question built on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "batch/spreadsheet_session.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "support/recording_message_boxes.h"

using namespace qm::batch;
using qm::app::Answer;
using qm::app::Buttons;
using qm::app::Icon;
using qm::test::RecordingMessageBoxes;
using qm::test::ShownBox;
using qm::test::TempDir;
namespace fs = std::filesystem;

TEST(Session, StartUpCheckShowsTheFiveParagraphsAndEndsWhenNoInstanceCanBeMade) {
    const std::string paragraphs[] = {
        "Error 842001. A normal instance of Excel could not be created.",
        "1. Please make sure Excel is installed on this computer.",
        "2. Please open Excel normally and make sure a blank spreadsheet opens immediately without any "
        "interrupting window (such as an Excel file recovery window).",
        "3. Please make sure that when you double-click on a XLS or XLSX file that Excel opens normally "
        "without any interrupting messages.",
        "4. All versions of Excel are supported by this software except for the rare Excel Starter and "
        "Student editions.",
    };
    std::string message;
    // Joins the paragraphs with a blank line between them and none before the first, so the five
    // paragraphs give four separators.
    for (const std::string& p : paragraphs) message += (message.empty() ? "" : "\r\n\r\n") + p;

    struct Case {
        const char* what;
        ApplicationFactory factory;
        bool fails;
    };
    // One working factory and two ways to fail. Both a throw and a null application count as no
    // instance.
    const std::vector<Case> cases = {
        {"the engine starts", engineApplicationFactory(), false},
        {"the engine throws", []() -> std::unique_ptr<xl::Application> { throw std::runtime_error("no engine"); },
         true},
        {"the engine gives nothing", [] { return std::unique_ptr<xl::Application>(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingMessageBoxes boxes;
        int ended = 0;
        // The end callback must run exactly once when no instance can be made, and never when the
        // engine starts. The OK box appears only on failure, titled with the application's name.
        CheckExcelInstalled(c.factory, boxes, "Quillmarch", [&] { ++ended; });
        EXPECT_EQ(ended, c.fails ? 1 : 0);
        EXPECT_EQ(boxes.shown,
                  c.fails ? std::vector<ShownBox>{qm::test::okBox(message, "Quillmarch")} : std::vector<ShownBox>{});
    }
}

TEST(Session, AWorkbookIsOpenElsewhereWhenAnEditorsLockFileIsBesideIt) {
    TempDir dir;
    fs::create_directory(dir.file("sub"));
    // LibreOffice's lock file, Excel's owner file, and names that only resemble them.
    qm::test::writeFile(dir.file(".~lock.lo.xlsx#"), "1,Ann,host,01.12.2026 10:00,file:///lo.xlsx;");
    // The sub folder's empty files below are also expected to count, so the file's content does
    // not decide whether it is a lock.
    qm::test::writeFile(dir.file("~$xl.xlsx"), std::string(165, '\0'));
    qm::test::writeFile(dir.file("sub/.~lock.both.xls#"), "");
    qm::test::writeFile(dir.file("sub/~$both.xls"), "");
    // Without the trailing "#" this name is no lock. The "~$ar.xlsx" below is no lock either,
    // because only "~$" before the full name counts.
    qm::test::writeFile(dir.file(".~lock.near.xlsx"), "");
    qm::test::writeFile(dir.file("~$ar.xlsx"), "");  // "~$" over the first two letters of "near.xlsx"
    struct Case {
        std::string workbook;
        std::vector<std::string> locks;
    };
    // A lock in the parent folder does not count for sub/lo.xlsx. A folder path or an empty path
    // gives an empty list, not an error. When both kinds of lock exist, LibreOffice's comes first.
    const std::vector<Case> cases = {
        {dir.file("lo.xlsx"), {dir.file(".~lock.lo.xlsx#")}},
        {dir.file("xl.xlsx"), {dir.file("~$xl.xlsx")}},
        {dir.file("sub/both.xls"), {dir.file("sub/.~lock.both.xls#"), dir.file("sub/~$both.xls")}},
        {dir.file("near.xlsx"), {}},
        {dir.file("sub/lo.xlsx"), {}},
        {dir.file("sub/"), {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workbook);
        EXPECT_EQ(LockFilesOf(c.workbook), c.locks);
    }

    // Each workbook once, in the list's order.
    EXPECT_EQ(WorkbooksOpenElsewhere({dir.file("near.xlsx"), dir.file("xl.xlsx"), dir.file("lo.xlsx"),
                                      dir.file("xl.xlsx"), dir.file("sub/lo.xlsx")}),
              (std::vector<std::string>{dir.file("xl.xlsx"), dir.file("lo.xlsx")}));
    // An empty list asks about nothing and finds nothing open.
    EXPECT_EQ(WorkbooksOpenElsewhere({}), std::vector<std::string>{});
}

TEST(Session, TheQuestionNamesTheWorkbooksOpenElsewhere) {
    // Every question starts with this warning and ends with this request. Only the middle changes
    // with the number of workbooks.
    const std::string warning = "Excel may be open. It is recommended that you close Excel first.\r\n\r\n";
    const std::string proceed = "\r\n\r\nWould you like to proceed anyway?";
    // Twelve workbooks is more than the ten that the question names, so the rest appear as "and 2
    // more".
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back("/w/" + std::to_string(i) + ".xlsx");
    struct Case {
        const char* what;
        std::vector<std::string> open;
        std::optional<Answer> answer;
        bool stop;
        std::string question;
    };
    // With nothing open, no box is shown and the run goes on. Yes carries on, No stops. One
    // workbook takes the singular wording.
    const std::vector<Case> cases = {
        {"none open", {}, std::nullopt, false, ""},
        {"one, Yes",
         {"/w/a.xlsx"},
         Answer::Yes,
         false,
         warning + "This workbook is open in another program:\r\n/w/a.xlsx" + proceed},
        {"two, No",
         {"/w/a.xlsx", "/v/b.xls"},
         Answer::No,
         true,
         warning + "These workbooks are open in another program:\r\n/w/a.xlsx\r\n/v/b.xls" + proceed},
        {"twelve: ten shown", twelve, Answer::No, true,
         warning +
             "These workbooks are open in another program:\r\n/w/1.xlsx\r\n/w/2.xlsx\r\n/w/3.xlsx\r\n/w/4.xlsx\r\n"
             "/w/5.xlsx\r\n/w/6.xlsx\r\n/w/7.xlsx\r\n/w/8.xlsx\r\n/w/9.xlsx\r\n/w/10.xlsx\r\nand 2 more" +
             proceed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingMessageBoxes boxes;
        // An answer is queued only for cases that expect a box, so an unexpected box would have
        // nothing queued for it.
        if (c.answer) boxes.answers = {*c.answer};
        // A true result means the run stops. It follows a No, never a Yes or the case where
        // nothing is open.
        EXPECT_EQ(StopForOpenExcel(c.open, boxes, "Quillmarch"), c.stop);
        const std::vector<ShownBox> expected =
            c.question.empty() ? std::vector<ShownBox>{}
                               : std::vector<ShownBox>{{c.question, "Quillmarch", Buttons::YesNo, Icon::None}};
        EXPECT_EQ(boxes.shown, expected);
    }
}

TEST(Session, EachOpenedWorkbookGetsAFreshInstance) {
    TempDir dir;
    qm::test::makeThreeSheets(dir.file("a.xlsx"));
    int made = 0;
    ApplicationFactory factory = [&] {
        ++made;
        return std::make_unique<xl::Application>();
    };
    // The same path opened twice gives two separate instances, each made by its own factory call
    // and each holding only that workbook.
    std::unique_ptr<xl::Application> first = OpenWorkbook(factory, dir.file("a.xlsx"));
    std::unique_ptr<xl::Application> second = OpenWorkbook(factory, dir.file("a.xlsx"));
    EXPECT_EQ(made, 2);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->workbooks().count(), 1);
    EXPECT_EQ(second->workbooks().item(1).path(), dir.file("a.xlsx"));

    // A missing workbook throws instead of returning, and the message names the file so the report
    // can point to it.
    try {
        OpenWorkbook(factory, dir.file("missing.xlsx"));
        ADD_FAILURE() << "a missing workbook was opened";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("missing.xlsx"), std::string::npos) << e.what();
    }
    // A factory that gives no application makes the open throw runtime_error instead of handing
    // back null.
    EXPECT_THROW(OpenWorkbook([] { return std::unique_ptr<xl::Application>(); }, dir.file("a.xlsx")),
                 std::runtime_error);
}
