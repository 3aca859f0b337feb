// The adding actions over real folder trees, with scripted dialogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings_stores.h"
#include "filelist/add_folder.h"
#include "filelist/adding_files.h"
#include "fixtures/temp_dir.h"
#include "support/recording_message_boxes.h"
#include "support/recording_reporter.h"
#include "support/scripted_dialogs.h"
#include "support/test_directory_access.h"

using namespace qm::filelist;
using qm::app::OpenFilesAnswer;
using qm::test::okBox;
using qm::test::OpenedDialog;
using Strings = std::vector<std::string>;

namespace {

// Dialogs and boxes get this title, and the expectations below compare their title field with it.
constexpr char kTitle[] = "Quillmarch";

// Collects each path the adding actions append as a row, in arrival order, so a test compares the
// whole list, duplicates and order included.
class RecordingRows : public RowSink {
public:
    Strings rows;
    void appendRow(const std::string& path) override { rows.push_back(path); }
};

// gtest builds a new fixture for each test, so every test gets a fresh folder tree, an empty
// settings store and empty recordings.
class Adding : public ::testing::Test {
protected:
    qm::test::TempDir dir;
    // Built from dir, so dir must be declared above it: members are initialized in declaration
    // order.
    std::string t = dir.path().string() + "/T";
    qm::app::MemorySettingsStore store;
    qm::test::ScriptedDialogs dialogs;
    qm::test::RecordingMessageBoxes boxes;
    qm::test::RecordingReporter reporter;
    RecordingRows rows;
    qm::test::TestDirectoryAccess access;
    std::vector<bool> busy;         // every change of the busy pointer
    std::vector<bool> busyAtYield;  // the pointer each time the window processed its events
    // No folder the browser returns looks like this, so a test can tell whether setOutputFolder
    // was ever called.
    std::string outputFolder = "unchanged";

    // Declared after every service it refers to, so those are built before it. yield records true
    // only when the latest busy change turned the pointer on; with no change yet it records false.
    AddingFiles adding{AddingServices{
        .store = store,
        .dialogs = dialogs,
        .boxes = boxes,
        .reporter = reporter,
        .rows = rows,
        .access = access,
        .title = [] { return std::string(kTitle); },
        .yield = [this] { busyAtYield.push_back(!busy.empty() && busy.back()); },
        .showBusy = [this](bool on) { busy.push_back(on); },
        .setOutputFolder = [this](const std::string& folder) { outputFolder = folder; },
    }};

    // Builds the folder tree that the expectations below list under T.
    void SetUp() override { qm::test::makeAddingTree(t); }

    // Prefixes each relative name with T and a separator, keeping order: "Sub/s.xlsx" becomes T +
    // "/Sub/s.xlsx".
    Strings under(const Strings& relative) const {
        Strings out;
        for (const std::string& r : relative) out.push_back(t + "/" + r);
        return out;
    }
};

const char kOtchet[] = "\u041e\u0442\u0447\u0451\u0442.xlsx";
const char kTable[] = "\u8868.xlsm";
const char kPapYa[] = "\u041f\u0430\u043f/\u044f.xlsx";

}  // namespace

// The expected rows are breadth first: T's own files by name, then the files one level down (.hid,
// Sub, then the non-Latin folder), then Sub/deep.
TEST_F(Adding, AddAllTakesTheTreeLevelByLevel) {
    dialogs.prompts = {"xl*"};
    dialogs.folders = {t};
    adding.addAll();
    // Not: owner files ("~$"), the hidden file that is archive and hidden only, a name that is
    // not UTF-8, the folder with a control character and its files, anything twice through
    // the link back up.
    EXPECT_EQ(rows.rows, under({".hiddenro.xlsx", "Book1.xlsx", "old.XLS", "ro.xlsx", kOtchet, kTable, ".hid/h.xlsx",
                                "Sub/s.xlsx", kPapYa, "Sub/deep/d.xlsb"}));

    // The exact prompt text is checked, carriage returns included.
    const std::string prompt =
        "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)";
    // With nothing stored, the prompt is preset to "xl*". The folder browser gets no title and,
    // with no stored folder, an empty start.
    EXPECT_EQ(dialogs.opened,
              (std::vector<OpenedDialog>{{OpenedDialog::Kind::Prompt, prompt, kTitle, "xl*"},
                                         {OpenedDialog::Kind::BrowseFolder, "Please select folder:", "", ""}}));
    EXPECT_EQ(store.read("Extension", "?"), "xl*");
    EXPECT_EQ(store.read("LastFolder", "?"), t);
    // The pointer is busy while the tree is scanned, and the default again at the end.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    // At least one yield happened, and every yield happened while the pointer was busy.
    ASSERT_FALSE(busyAtYield.empty());
    EXPECT_EQ(std::count(busyAtYield.begin(), busyAtYield.end(), false), 0);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(reporter.reports.empty());
}

// The answer is matched against file names without trimming; only letter case is ignored. "TXT"
// finds notes.txt and "xls" finds old.XLS but no .xlsx. A leading dot or space matches nothing,
// and "*" takes names without an extension such as README.
TEST_F(Adding, AddAllUsesTheAnswerAsTyped) {
    struct Case {
        std::string answer;
        Strings rows;
    };
    const std::vector<Case> cases = {
        {"*",
         {".hiddenro.xlsx", "Book1.xlsx", "notes.txt", "old.XLS", "README", "ro.xlsx", kOtchet, kTable, ".hid/h.xlsx",
          "Sub/s.xlsx", kPapYa, "Sub/deep/d.xlsb", "Sub/deep/data.csv"}},
        {"TXT", {"notes.txt"}},
        {"xls", {"old.XLS"}},
        {".xlsx", {}},
        {" xl*", {}},
    };
    // The store keeps each answer between runs, so every case also checks that the new answer
    // overwrites the old one.
    for (const Case& c : cases) {
        rows.rows.clear();
        dialogs.prompts = {c.answer};
        dialogs.folders = {t};
        adding.addAll();
        EXPECT_EQ(rows.rows, under(c.rows)) << c.answer;
        EXPECT_EQ(store.read("Extension", "?"), c.answer);
    }
    // The stored answer is the next prompt's preset, the stored folder the browser's start.
    dialogs.opened.clear();
    // No answer is scripted, so the prompt is cancelled and is the only dialog opened. Its preset
    // is the last stored answer, leading space included.
    adding.addAll();
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0].preset, " xl*");
}

// A folder's files and subfolders come by name, letter case aside and numbers by value, however
// the folder lists them (here in byte order, which puts capitals first and "10" before "2").
TEST_F(Adding, AddAllAndDropsTakeNamesInTheirDisplayedOrder) {
    const std::string f = dir.path().string() + "/Order";
    for (const char* name : {"file_10.xlsx", "File_2.xlsx", "file_1.xlsx", "a.xlsx", "B.xlsx", "sub10/x.xlsx",
                             "Sub9/y.xlsx", "sub10/Z.xlsx", "sub10/b.xlsx"})
        qm::test::makeFile(f + "/" + name);
    // Files come before subfolders. Sub9 sorts before sub10 because 9 < 10, and inside sub10 the
    // order b, x, Z ignores case.
    const Strings expected = {f + "/a.xlsx",       f + "/B.xlsx",       f + "/file_1.xlsx",
                              f + "/File_2.xlsx",  f + "/file_10.xlsx", f + "/Sub9/y.xlsx",
                              f + "/sub10/b.xlsx", f + "/sub10/x.xlsx", f + "/sub10/Z.xlsx"};
    dialogs.prompts = {"xlsx"};
    dialogs.folders = {f};
    adding.addAll();
    EXPECT_EQ(rows.rows, expected);
    rows.rows.clear();
    // Dropping the folder walks the tree in the same order as the folder browser path.
    adding.addDropped({f});
    EXPECT_EQ(rows.rows, expected);
}

// Worked cases: "2" < "010" because 2 < 10 as numbers. Equal numbers put more leading zeros first
// ("b07" < "b7"). Names equal apart from case put the capital first ("Book" < "book"). A prefix
// comes before its extensions, digits before letters, and accented letters after z.
TEST(NameOrder, LikeTheDesktopsFileDialogs) {
    struct Case {
        const char* before;
        const char* after;
    };
    const std::vector<Case> cases = {
        {"a.xlsx", "B.xlsx"},  {"B.xlsx", "c.xlsx"},
        {"file_2", "file_10"}, {"file_9.xlsx", "File_10.xlsx"},
        {"x1y2", "x1y10"},     {"2", "010"},
        {"file", "file_1"},    {"Book", "book"},
        {"b07", "b7"},         {"\u00e9t\u00e9", "\u00c9T\u00c9S"},
        {"z", "\u00e9"},       {"9", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(NameBefore(c.before, c.after)) << c.before << " < " << c.after;
        EXPECT_FALSE(NameBefore(c.after, c.before)) << c.after << " > " << c.before;
    }
    // NameBefore is strict: equal names are not before each other, so SortNames keeps both copies
    // of "file_1".
    EXPECT_FALSE(NameBefore("same", "same"));
    Strings names = {"file_10", "File_2", "file_1", "Zeta", "alpha", "file_1"};
    SortNames(names);
    EXPECT_EQ(names, (Strings{"alpha", "file_1", "file_1", "File_2", "file_10", "Zeta"}));
}

// No prompt answer is scripted, so the first prompt is cancelled; its preset is the stored
// extension.
TEST_F(Adding, CancellingAddAll) {
    store.write("Extension", "xlsx");
    store.write("LastFolder", "/somewhere");
    // Cancel in the prompt: nothing stored, no browser.
    adding.addAll();
    EXPECT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0].preset, "xlsx");
    EXPECT_EQ(store.read("Extension", "?"), "xlsx");
    // Cancel in the browser: the extension is stored already, the folder is not.
    dialogs.prompts = {"csv"};
    // The second prompt is answered but no folder is scripted, so the browser, opened third at the
    // stored folder, is cancelled. The pointer never changes in either cancellation.
    adding.addAll();
    ASSERT_EQ(dialogs.opened.size(), 3u);
    EXPECT_EQ(dialogs.opened[2].preset, "/somewhere");
    EXPECT_EQ(store.read("Extension", "?"), "csv");
    EXPECT_EQ(store.read("LastFolder", "?"), "/somewhere");
    EXPECT_TRUE(rows.rows.empty());
    EXPECT_TRUE(busy.empty());
}

TEST_F(Adding, AddAllFromTheRootFolderKeepsSingleSeparators) {
    // Every expected path starts with one "/", so joining the root folder with a name adds no
    // second separator; the stored folder is "/" as chosen.
    access.root = t;
    dialogs.prompts = {"xl*"};
    dialogs.folders = {"/"};
    adding.addAll();
    EXPECT_EQ(rows.rows, (Strings{"/.hiddenro.xlsx", "/Book1.xlsx", "/old.XLS", "/ro.xlsx", std::string("/") + kOtchet,
                                  std::string("/") + kTable, "/.hid/h.xlsx", "/Sub/s.xlsx", std::string("/") + kPapYa,
                                  "/Sub/deep/d.xlsb"}));
    EXPECT_EQ(store.read("LastFolder", "?"), "/");
}

TEST_F(Adding, AddAllReportsAFailingStepAndGoesOn) {
    // Sub's files cannot be listed (its subfolders can, up to the failure).
    access.refusals[t + "/Sub/"] = {qm::test::TestDirectoryAccess::Kind::Other, 99};
    dialogs.prompts = {"xl*"};
    dialogs.folders = {t};
    adding.addAll();
    EXPECT_EQ(rows.rows, under({".hiddenro.xlsx", "Book1.xlsx", "old.XLS", "ro.xlsx", kOtchet, kTable, ".hid/h.xlsx",
                                kPapYa, "Sub/deep/d.xlsb"}));
    ASSERT_EQ(reporter.reports.size(), 1u);
    // The report's location and line are fixed values and are compared as given.
    EXPECT_EQ(reporter.reports[0].location, "in Tessaline2021/08/31.Form1.PushButton1_Click ");
    EXPECT_EQ(reporter.reports[0].line, 120);
    EXPECT_EQ(reporter.reports[0].description, "Cannot list the folder \"" + t + "/Sub/\".");
    // The pointer still goes busy and back to the default even though a step failed.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

TEST_F(Adding, AddFilesTakesTheDialogsChoice) {
    const std::string missing = t + "/typed name.xlsx";
    // Each addFiles call takes one scripted answer. An answer with one path is added as typed
    // ("//notes.txt" keeps its double separator). An answer with several paths is tidied
    // ("//Book1.xlsx" becomes "/Book1.xlsx").
    dialogs.files = {
        {OpenFilesAnswer::Outcome::Chosen, {t + "/~$Book1.xlsx"}},
        {OpenFilesAnswer::Outcome::Chosen, {t + "//notes.txt"}},
        {OpenFilesAnswer::Outcome::Chosen, {missing}},
        {OpenFilesAnswer::Outcome::Chosen, {t + "//Book1.xlsx", missing, t + "/" + kOtchet, t + "/.hidden.xlsx"}},
    };
    for (int i = 0; i < 4; ++i) adding.addFiles();
    // One file is taken as it is; several are tidied. An owner file and a hidden file count
    // like any other.
    EXPECT_EQ(rows.rows, (Strings{t + "/~$Book1.xlsx", t + "//notes.txt", t + "/Book1.xlsx", t + "/" + kOtchet,
                                  t + "/.hidden.xlsx"}));
    const std::string refused = missing + "\r\rwas not added because it has bad characters in the filename.";
    // The path that does not exist is refused with the same box both times: once as the only
    // choice, once among several.
    EXPECT_EQ(boxes.shown, (std::vector<qm::test::ShownBox>{okBox(refused, kTitle), okBox(refused, kTitle)}));
    ASSERT_EQ(dialogs.opened.size(), 4u);
    EXPECT_EQ(dialogs.opened[0],
              (OpenedDialog{OpenedDialog::Kind::OpenFiles, "Add File(s) - Hold Ctrl to select multiple files",
                            "Excel Files (*.xl*)", ""}));
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(Adding, AddFilesCancelledOrTooMany) {
    // A cancelled dialog shows nothing. TooMany shows the advice box and adds none of the paths it
    // carries.
    dialogs.files = {{OpenFilesAnswer::Outcome::Cancelled, {}},
                     {OpenFilesAnswer::Outcome::TooMany, {t + "/Book1.xlsx"}}};
    adding.addFiles();
    EXPECT_TRUE(boxes.shown.empty());
    adding.addFiles();
    EXPECT_TRUE(rows.rows.empty());
    EXPECT_EQ(boxes.shown,
              (std::vector<qm::test::ShownBox>{okBox(
                  "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.", kTitle)}));
    EXPECT_TRUE(reporter.reports.empty());
}

// The chosen folder gets a trailing separator unless it already ends in one ("/" stays "/"). The
// store keeps the folder as chosen, without the added separator. The empty answer counts as a
// cancel.
TEST_F(Adding, OutputFolderEndsInASeparator) {
    store.write("LastFolderDot", "/before");
    dialogs.folders = {"/data/Out", "/data/Out2/", "/", ""};
    adding.chooseOutputFolder();
    EXPECT_EQ(outputFolder, "/data/Out/");
    EXPECT_EQ(store.read("LastFolderDot", "?"), "/data/Out");
    adding.chooseOutputFolder();
    EXPECT_EQ(outputFolder, "/data/Out2/");
    adding.chooseOutputFolder();
    EXPECT_EQ(outputFolder, "/");
    EXPECT_EQ(store.read("LastFolderDot", "?"), "/");
    // Cancelled: nothing changes.
    adding.chooseOutputFolder();
    EXPECT_EQ(outputFolder, "/");
    EXPECT_EQ(store.read("LastFolderDot", "?"), "/");
    Strings starts;
    for (const OpenedDialog& d : dialogs.opened) {
        EXPECT_EQ(d.text, "Please select folder:");
        starts.push_back(d.preset);
    }
    // Each browser starts at the folder stored by the previous choice, so the trailing separator
    // of "/data/Out2/" is gone from the third start.
    EXPECT_EQ(starts, (Strings{"/before", "/data/Out", "/data/Out2", "/"}));
}

TEST_F(Adding, DroppedFoldersAndFiles) {
    // Two folders, one of them given with a trailing separator; then files as they are; a
    // path that is not there is skipped.
    adding.addDropped({t + "/Sub", t + "/\u041f\u0430\u043f/", t + "/~$Book1.xlsx", t + "/notes.txt", t + "/gone.xlsx",
                       t + "/.hidden.xlsx"});
    EXPECT_EQ(rows.rows, under({"Sub/s.xlsx", "Sub/deep/d.xlsb", "Sub/deep/data.csv", kPapYa, "~$Book1.xlsx",
                                "notes.txt", ".hidden.xlsx"}));
    // A drop shows no busy pointer, asks nothing and stores nothing.
    EXPECT_TRUE(busy.empty());
    EXPECT_TRUE(dialogs.opened.empty());
    EXPECT_EQ(store.read("Extension", "?"), "?");
    EXPECT_TRUE(reporter.reports.empty());
}
