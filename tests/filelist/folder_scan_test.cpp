// The folder picker, the folder-tree scan, the file listing by pattern and the path tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "filelist/add_folder.h"
#include "fixtures/temp_dir.h"
#include "support/recording_reporter.h"
#include "support/scripted_dialogs.h"
#include "support/test_directory_access.h"

using namespace qm::filelist;
using qm::test::makeFile;
using qm::test::makeFolder;
using qm::test::makeLink;
using qm::test::RecordingReporter;
using qm::test::TempDir;
using qm::test::TestDirectoryAccess;
using Strings = std::vector<std::string>;

namespace {

class FolderScan : public ::testing::Test {
protected:
    TempDir dir;
    std::string t = dir.path().string() + "/T/";
    TestDirectoryAccess access;
    RecordingReporter reporter;
    int yields = 0;

    Strings scan(Strings folders, bool recursive = true) {
        GetSubDirectories2016(folders, recursive, ScanServices{access, reporter, [this] { ++yields; }});
        return folders;
    }
    // The scan's paths below the tree's folder.
    Strings under(const Strings& relative) const {
        Strings out;
        for (const std::string& r : relative) out.push_back(t + r);
        return out;
    }
};

}  // namespace

TEST_F(FolderScan, ExpandsLevelByLevelAndYieldsForEveryFolder) {
    // A with A1 and A2, A1 with A1x; files never count.
    makeFile(t + "A/A1/A1x/deep.xlsx");
    makeFile(t + "A/A2/f.xlsx");
    makeFile(t + "A/top.xlsx");
    const std::string a = t + "A/";
    EXPECT_EQ(scan({a}), (Strings{a, a + "A1/", a + "A2/", a + "A1/A1x/"}));
    // Examined 4, met 3, added 4 (A1x once in the inner call, then all three in the outer).
    EXPECT_EQ(yields, 11);
    EXPECT_EQ(scan({a}, false), (Strings{a, a + "A1/", a + "A2/"}));
    EXPECT_EQ(scan({a + "A2/"}), (Strings{a + "A2/"}));
    // A list of several folders: the parents' order, then each level.
    EXPECT_EQ(scan({a + "A2/", a + "A1/"}), (Strings{a + "A2/", a + "A1/", a + "A1/A1x/"}));
    // Entries that are no folders stay and are not expanded.
    EXPECT_EQ(scan({t + "missing/", a + "top.xlsx/"}), (Strings{t + "missing/", a + "top.xlsx/"}));
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(FolderScan, SymbolicLinkLoopsEndAndOtherLinksAreFollowed) {
    // up leads back to the tree's folder; B and C lead to each other; x1 and x2 are links to
    // each other (leading nowhere); ext leads out of the tree.
    makeFile(t + "A/a.xlsx");
    makeLink("..", t + "A/up");
    makeFolder(t + "B");
    makeFolder(t + "C");
    makeLink("../C", t + "B/toC");
    makeLink("../B", t + "C/toB");
    makeLink("x2", t + "x1");
    makeLink("x1", t + "x2");
    makeFile(dir.path() / "Outside" / "inner" / "o.xlsx");
    makeLink("../Outside", t + "ext");
    EXPECT_EQ(scan({t}), under({"", "A/", "B/", "C/", "ext/", "ext/inner/"}));
    // Every folder is listed once.
    EXPECT_EQ(access.listed, under({"", "A/", "B/", "C/", "ext/", "ext/inner/"}));
    // A link up to a folder above the start is no way into the tree either.
    EXPECT_EQ(scan({t + "A/"}), under({"A/"}));
    EXPECT_EQ(scan({t + "B/"}), under({"B/", "B/toC/"}));
}

TEST_F(FolderScan, SkipsBadNamesWithTheirSubtrees) {
    for (const std::string& name : Strings{"ctl\x01", "del\x7f", "c1\xc2\x85", "bad\xff", "tab\tname"})
        makeFile(t + name + "/sub/f.xlsx");
    for (const std::string& name : Strings{"\u041f\u0430\u043f\u043a\u0430", "\u8cc7\u6599", "what?", "a b,c;d=e"})
        makeFolder(t + name + "/sub");
    EXPECT_EQ(scan({t}),
              under({"", "a b,c;d=e/", "what?/", "\u041f\u0430\u043f\u043a\u0430/", "\u8cc7\u6599/", "a b,c;d=e/sub/",
                     "what?/sub/", "\u041f\u0430\u043f\u043a\u0430/sub/", "\u8cc7\u6599/sub/"}));
}

TEST_F(FolderScan, RefusedAndVanishedFoldersLeaveTheListQuietly) {
    for (const char* sub : {"A/A1", "B/B1", "C/C1", "D/D1", "D/D2", "D/D3"}) makeFolder(t + sub);
    access.refusals[t + "A/"] = {TestDirectoryAccess::Kind::PermissionDenied};
    access.refusals[t + "B/"] = {TestDirectoryAccess::Kind::PathNotFound};
    // Any other failure ends the listing where it happens; the folder stays, and so do the
    // subfolders met before.
    access.refusals[t + "D/"] = {TestDirectoryAccess::Kind::Other, 1};
    EXPECT_EQ(scan({t}), under({"", "C/", "D/", "C/C1/", "D/D1/"}));
    EXPECT_TRUE(reporter.reports.empty());

    // The chosen folder itself refused: the list ends empty.
    access.refusals[t] = {TestDirectoryAccess::Kind::PermissionDenied};
    EXPECT_EQ(scan({t}), Strings{});
}

TEST_F(FolderScan, HiddenSystemFoldersAreNeitherAddedNorExpanded) {
    for (const char* sub : {"S22/x", "S1046/x", "S23/x", "H18/x"}) makeFolder(t + sub);
    access.attributes[t + "S22/"] = 22;
    access.attributes[t + "S1046/"] = 1046;
    access.attributes[t + "S23/"] = 23;
    access.attributes[t + "H18/"] = 18;
    EXPECT_EQ(scan({t}), under({"", "H18/", "S23/", "H18/x/", "S23/x/"}));
    // A chosen hidden system folder stays in the list (its own files are still listed) but is
    // not expanded.
    EXPECT_EQ(scan({t + "S22/"}), (Strings{t + "S22/"}));

    // The root folder is expanded whatever its attributes.
    access.root = dir.path().string() + "/T";
    for (const char* root : {"/", "//"}) {
        access.attributes[root] = 22;
        access.attributes[std::string(root) + "S22/"] = 22;
        access.attributes[std::string(root) + "S1046/"] = 1046;
    }
    EXPECT_EQ(scan({"/"}), (Strings{"/", "/H18/", "/S23/", "/H18/x/", "/S23/x/"}));
    EXPECT_EQ(scan({"//"}), (Strings{"//", "//H18/", "//S23/", "//H18/x/", "//S23/x/"}));
}

TEST_F(FolderScan, AFailureOutsideTheListingIsReportedAndTheScanGoesOn) {
    makeFolder(t + "A/A1");
    makeFolder(t + "B");
    access.unreadableAttributes.insert(t + "A/");
    // A's test fails when A is examined (line 110) and when it is added (line 122); a failing
    // test lets what it guards run, so A is expanded and added.
    EXPECT_EQ(scan({t}), under({"", "A/", "B/", "A/A1/"}));
    const std::string failure = "Cannot read the attributes of \"" + t + "A/\".";
    EXPECT_EQ(reporter.reports, (std::vector<qm::test::Report>{{failure, qm::app::location::kFolderScan, 110},
                                                               {failure, qm::app::location::kFolderScan, 122}}));
}

namespace {

// An endless tree: every folder holds one subfolder with a 200-byte name, one with a name
// one byte too long, and one at the limit that is hidden system. Identities never repeat.
class EndlessAccess : public DirectoryAccess {
public:
    std::vector<std::string> listed;
    void listEntries(const std::string& folder, const std::function<void(const std::string&)>& each) override {
        listed.push_back(folder);
        each(std::string(200, 'd'));
        each(std::string(kNameLimit, 'n'));
        each(std::string(kNameLimit - 1, 's'));
    }
    EntryInfo info(const std::string& path) override {
        const bool system = path.size() > 1 && path[path.size() - 2] == 's';
        return {system ? 22 : attribute::kDirectory, false, FileIdentity{1, std::hash<std::string>{}(path)}};
    }
};

}  // namespace

TEST(FolderScanLimits, PathsAndNamesStopAtThePlatformsLimits) {
    EndlessAccess access;
    RecordingReporter reporter;
    Strings folders = {"/r/"};
    GetSubDirectories2016(folders, true, ScanServices{access, reporter, {}});
    // Every level adds its 200-byte folder; the one whose path reaches 4096 bytes is added
    // but never expanded.
    ASSERT_EQ(folders.size(), 22u);
    for (std::size_t level = 0; level < folders.size(); ++level) EXPECT_EQ(folders[level].size(), 3 + 201 * level);
    EXPECT_GE(folders.back().size(), kPathLimit);
    for (const std::string& folder : access.listed) EXPECT_LT(folder.size(), kPathLimit);
    EXPECT_EQ(access.listed.size(), 21u);
    EXPECT_TRUE(reporter.reports.empty());
}

TEST(ListFolderFiles, MatchesTheWholeNameRegardlessOfCase) {
    TempDir dir;
    const std::string t = dir.path().string() + "/";
    for (const char* name : {"Book1.xlsx", "old.XLS", "notes.txt", "README", ".hidden.xlsm",
                             "\u041e\u0422\u0427\u0401\u0422.XLSX", "\xff.xlsx", "a.xlsx.bak"})
        makeFile(t + name);
    makeFolder(t + "folder.xlsx");
    makeLink("notes.txt", t + "link.xls");
    makeLink("nowhere", t + "dangling.xlsx");
    TestDirectoryAccess access;
    struct Case {
        const char* pattern;
        Strings names;
    };
    const std::vector<Case> cases = {
        {"*.xl*",
         {".hidden.xlsm", "Book1.xlsx", "a.xlsx.bak", "link.xls", "old.XLS", "\u041e\u0422\u0427\u0401\u0422.XLSX"}},
        {"*.*",
         {".hidden.xlsm", "Book1.xlsx", "README", "a.xlsx.bak", "link.xls", "notes.txt", "old.XLS",
          "\u041e\u0422\u0427\u0401\u0422.XLSX"}},
        {"*",
         {".hidden.xlsm", "Book1.xlsx", "README", "a.xlsx.bak", "link.xls", "notes.txt", "old.XLS",
          "\u041e\u0422\u0427\u0401\u0422.XLSX"}},
        {"*.txt", {"notes.txt"}},
        {"*.", {}},
        {"b??k1.X*", {"Book1.xlsx"}},
        {"\u043e\u0442\u0447\u0451\u0442.xlsx", {"\u041e\u0422\u0427\u0401\u0422.XLSX"}},
        {"*.xlsx", {"Book1.xlsx", "\u041e\u0422\u0427\u0401\u0422.XLSX"}},
        {"*. xl*", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ListFolderFiles(access, t, c.pattern), c.names) << c.pattern;
    // Without a trailing "/" the folder is the same.
    EXPECT_EQ(ListFolderFiles(access, dir.path().string(), "*.txt"), Strings{"notes.txt"});
    EXPECT_THROW(ListFolderFiles(access, t + "missing", "*.*"), DirectoryError);
}

TEST(Wildcards, StarsAndQuestionMarks) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    for (const Case& c : std::vector<Case>{
             {"*.*", "README", true},
             {"*.*", "", true},
             {"a*.*", "abc", true},
             {"*.xl*", "x.XLSB", true},
             {"*.xl*", "xl", false},
             {"?", "\u8868", true},
             {"??", "\u8868", false},
             {"*a*b", "aXbYb", true},
             {"*a*b", "aXbYbc", false},
             {"*.XLS", "book.xls", true},
             {"\u00c4*", "\u00e4x", true},
             {"*.txt", "a.txt.xlsx", false},
             {"x", "X", true},
             {"", "", true},
             {"", "a", false},
         })
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(PathTests, PresenceAttributesAndBadCharacters) {
    TempDir dir;
    const std::string t = dir.path().string() + "/";
    makeFile(t + "plain.xlsx");
    makeFile(t + ".hidden.xlsx");
    makeFile(t + ".hiddenro.xlsx");
    qm::test::makeReadOnly(t + ".hiddenro.xlsx");
    makeFolder(t + ".hid");
    makeLink(".hid", t + "dirlink");
    makeLink("plain.xlsx", t + ".filelink");
    makeLink("nowhere", t + "dangling");
    ::mkfifo((t + "pipe").c_str(), 0644);
    makeFile(t + "\xff.xlsx");
    SystemDirectoryAccess access;

    EXPECT_TRUE(FileIsPresent(access, t + "plain.xlsx"));
    EXPECT_TRUE(FileIsPresent(access, t + ".filelink"));
    for (const std::string& path : Strings{t + ".hid", t + "dirlink", t + "dangling", t + "pipe", t + "missing",
                                           t + "\xff.xlsx", std::string(), t + "plain.xlsx/"})
        EXPECT_FALSE(FileIsPresent(access, path)) << path;

    // Attribute values: read-only 1, hidden 2, directory 16, archive 32, alias 1024.
    EXPECT_EQ(access.info(t + "plain.xlsx").attributes, 32);
    EXPECT_EQ(access.info(t + ".hidden.xlsx").attributes, 34);
    EXPECT_EQ(access.info(t + ".hiddenro.xlsx").attributes, 35);
    EXPECT_EQ(access.info(t + ".hid").attributes, 18);
    EXPECT_EQ(access.info(t + ".hid/").attributes, 18);
    EXPECT_EQ(access.info(t + "dirlink").attributes, 1040);
    EXPECT_EQ(access.info(t + ".filelink").attributes, 1058);
    EXPECT_EQ(access.info(t + "dangling").attributes, 1024);
    EXPECT_EQ(access.info("/").attributes & ~attribute::kReadOnly, 16);
    EXPECT_EQ(access.info(t + "dirlink").identity, access.info(t + ".hid").identity);

    EXPECT_FALSE(AttributesUnreadable(access, t + "dangling"));
    makeFile(t + "\u043e\u0442\u0447\u0451\u0442 \u8868.xlsx");
    EXPECT_TRUE(FileIsPresent(access, t + "\u043e\u0442\u0447\u0451\u0442 \u8868.xlsx"));
    EXPECT_FALSE(AttributesUnreadable(access, t + "\u043e\u0442\u0447\u0451\u0442 \u8868.xlsx"));
    EXPECT_TRUE(AttributesUnreadable(access, t + "missing.xlsx"));
    EXPECT_TRUE(AttributesUnreadable(access, t + "\xff.xlsx"));
    try {
        access.info(t + "missing.xlsx");
        FAIL() << "no failure";
    } catch (const DirectoryError& e) {
        EXPECT_EQ(e.kind(), DirectoryError::Kind::PathNotFound);
        EXPECT_EQ(std::string(e.what()),
                  "Cannot read the attributes of \"" + t + "missing.xlsx\": No such file or directory.");
    }

    for (const std::string& name :
         Strings{"plain", "what?", "\u041f\u0430\u043f\u043a\u0430", "\u8cc7\u6599", "\u00a0nbsp", "~$x"})
        EXPECT_FALSE(HasBadCharacters(name)) << name;
    for (const std::string& name :
         Strings{"a\x01", "\x1f", "del\x7f", "\xc2\x80", "\xc2\x9f", "\xff", "\xc0\xaf", std::string("a\0b", 3)})
        EXPECT_TRUE(HasBadCharacters(name)) << name;
}

TEST(PickFolder, PromptStartAndTheChosenFolder) {
    qm::test::ScriptedDialogs dialogs;
    dialogs.folders = {"/home/u/Out", "/home/u/Out/", "/", "//", ""};
    EXPECT_EQ(PickFolder(dialogs, kPickFolderPrompt, "/start"), "/home/u/Out");
    EXPECT_EQ(PickFolder(dialogs, kPickFolderPrompt, ""), "/home/u/Out");
    EXPECT_EQ(PickFolder(dialogs, kPickFolderPrompt, ""), "/");
    EXPECT_EQ(PickFolder(dialogs, kPickFolderPrompt, ""), "/");
    EXPECT_EQ(PickFolder(dialogs, kPickFolderPrompt, "/gone"), "");
    ASSERT_EQ(dialogs.opened.size(), 5u);
    EXPECT_EQ(dialogs.opened[0], (qm::test::OpenedDialog{qm::test::OpenedDialog::Kind::BrowseFolder,
                                                         "Please select folder:", "", "/start"}));
    EXPECT_EQ(dialogs.opened[4].preset, "/gone");
}
