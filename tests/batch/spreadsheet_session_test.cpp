// The spreadsheet session: the start-up check, one instance per opened workbook, the test for
// a running LibreOffice or Gnumeric and the question built on it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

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
    for (const std::string& p : paragraphs) message += (message.empty() ? "" : "\r\n\r\n") + p;

    struct Case {
        const char* what;
        ApplicationFactory factory;
        bool fails;
    };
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
        CheckExcelInstalled(c.factory, boxes, "Quillmarch", [&] { ++ended; });
        EXPECT_EQ(ended, c.fails ? 1 : 0);
        EXPECT_EQ(boxes.shown,
                  c.fails ? std::vector<ShownBox>{qm::test::okBox(message, "Quillmarch")} : std::vector<ShownBox>{});
    }
}

TEST(Session, QuestionWhenASpreadsheetApplicationIsOpen) {
    const std::string question =
        "Excel may be open. It is recommended that you close Excel first.\r\n\r\nWould you like to proceed anyway?";
    struct Case {
        const char* what;
        bool running;
        std::optional<Answer> answer;
        bool stop;
    };
    const std::vector<Case> cases = {
        {"none running", false, std::nullopt, false},
        {"running, Yes", true, Answer::Yes, false},
        {"running, No", true, Answer::No, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingMessageBoxes boxes;
        if (c.answer) boxes.answers = {*c.answer};
        EXPECT_EQ(StopForOpenExcel([&] { return c.running; }, boxes, "Quillmarch"), c.stop);
        const std::vector<ShownBox> expected =
            c.running ? std::vector<ShownBox>{{question, "Quillmarch", Buttons::YesNo, Icon::None}}
                      : std::vector<ShownBox>{};
        EXPECT_EQ(boxes.shown, expected);
    }
}

TEST(Session, RunningSpreadsheetApplicationsOfTheUserAreFoundByName) {
    struct Case {
        ProcessInfo process;
        bool found;
    };
    const std::vector<Case> cases = {
        {{.uid = 1000, .comm = "soffice.bin", .argv0 = "/usr/lib/libreoffice/program/soffice.bin"}, true},
        {{.uid = 1000, .comm = "soffice", .argv0 = "soffice"}, true},
        {{.uid = 1000, .comm = "oosplash", .argv0 = "/usr/lib/libreoffice/program/oosplash"}, true},
        {{.uid = 1000, .comm = "gnumeric", .argv0 = "gnumeric"}, true},
        // Known by its command when the short name says little.
        {{.uid = 1000, .comm = "exe", .argv0 = "/opt/lo/program/soffice.bin"}, true},
        {{.uid = 1000, .comm = "gnumeric", .argv0 = ""}, true},
        // Another user's, and programs that merely mention the names.
        {{.uid = 1001, .comm = "soffice.bin", .argv0 = "soffice.bin"}, false},
        {{.uid = 1000, .comm = "vim", .argv0 = "vim"}, false},
        {{.uid = 1000, .comm = "soffice.bin2", .argv0 = "/bin/soffice.bin2"}, false},
        {{.uid = 1000, .comm = "Gnumeric", .argv0 = "Gnumeric"}, false},
        {{.uid = 1000, .comm = "sh", .argv0 = "/usr/bin/soffice.sh"}, false},
        {{.uid = 1000, .comm = "libreoffice", .argv0 = "/usr/lib/libreoffice/"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.process.comm + " " + c.process.argv0 + " uid " + std::to_string(c.process.uid));
        EXPECT_EQ(IsExcelRunning({{.uid = 5, .comm = "bash", .argv0 = "bash"}, c.process}, 1000), c.found);
    }
    EXPECT_FALSE(IsExcelRunning({}, 1000));
}

TEST(Session, ARunningProcessIsSeenThroughProc) {
    // A copy of sleep under the name gnumeric, started and ended by this test.
    TempDir dir;
    const std::string program = dir.file("gnumeric");
    fs::copy_file("/bin/sleep", program);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Until the child has replaced itself with the program, /proc shows this test's name.
    bool seen = false;
    for (int attempt = 0; attempt < 200 && !seen; ++attempt) {
        for (const ProcessInfo& p : RunningProcesses())
            if (p.comm == "gnumeric" && p.argv0 == program && p.uid == getuid()) seen = true;
        if (!seen) usleep(10000);
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(IsExcelRunning());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(Session, EachOpenedWorkbookGetsAFreshInstance) {
    TempDir dir;
    qm::test::makeThreeSheets(dir.file("a.xlsx"));
    int made = 0;
    ApplicationFactory factory = [&] {
        ++made;
        return std::make_unique<xl::Application>();
    };
    std::unique_ptr<xl::Application> first = OpenWorkbook(factory, dir.file("a.xlsx"));
    std::unique_ptr<xl::Application> second = OpenWorkbook(factory, dir.file("a.xlsx"));
    EXPECT_EQ(made, 2);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->workbooks().count(), 1);
    EXPECT_EQ(second->workbooks().item(1).path(), dir.file("a.xlsx"));

    try {
        OpenWorkbook(factory, dir.file("missing.xlsx"));
        ADD_FAILURE() << "a missing workbook was opened";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("missing.xlsx"), std::string::npos) << e.what();
    }
    EXPECT_THROW(OpenWorkbook([] { return std::unique_ptr<xl::Application>(); }, dir.file("a.xlsx")),
                 std::runtime_error);
}
