// The headless command's reader of the stored job is held to the window's store (QSettings):
// the same values from the same files, the same refusals, the same folders.
#include <gtest/gtest.h>

#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/fault_words.h"
#include "platform/user_folders.h"
#include "settings/ini_job_file.h"
#include "settings/settings_stores.h"
#include "fixtures/temp_dir.h"

namespace fs = std::filesystem;
using qm::app::IniJobFile;
using qm::app::IniSettingsStore;
using qm::test::TempDir;

namespace {

// Sets an environment variable (or clears it, for nothing) until the end of the scope.
class ScopedEnv {
public:
    // The old value is read before the change so the destructor can put it back; when the variable
    // was unset, old_ stays empty and the variable is unset again at the end.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        // No value means the variable is removed, so a case can run with no HOME at all.
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Kept as the pointer given, not a copy: the name must outlive the object, which string
    // literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// Values with every character the INI format treats specially, and keys that need escaping.
std::vector<std::pair<std::string, std::string>> awkwardValues() {
    // Text7 checks that an empty value reads back as empty and not as the default; the keys with
    // blanks, @, = and ; must survive being escaped on write and unescaped on read.
    return {
        {"Text1", "Page &P, of &N"},
        {"Text2", "\"quoted\" ;semi #hash =eq"},
        {"Text3", "line one\nline two\r\nthree\ttab"},
        {"Text4", "  blanks around  "},
        {"Text5", "@at the start"},
        {"Text6", "back\\slash\\\\double"},
        {"Text7", ""},
        {"Text8", "/home/user/\u0420\u0430\u0431\u043e\u0447\u0438\u0439 \u65e5\u672c \U0001F600/"},
        {"Left Header Font Style", "Times New Roman"},
        {"Control", std::string("ctl\x01\x1f\x7f end \0x1", 17)},
        {"Commas", "a, b,c"},
        {"Quotes only", "\"\""},
        {"@Invalid()", "@Invalid()"},
        {"Key with = and ; and \u00e9", "value"},
    };
}

}  // namespace

// Both readers must return exactly what was written, and the command's reader must find no fault
// in the file.
TEST(IniJobFile, ReadsWhatTheWindowsStoreWrites) {
    TempDir dir;
    const std::string file = dir.file("Varnhold.ini");
    const std::vector<std::pair<std::string, std::string>> values = awkwardValues();
    {
        // The writing store lives in its own block and is gone before the readers are made, so
        // they see the file as it was left.
        IniSettingsStore store(file);
        for (const auto& [key, value] : values) store.write(key, value);
    }
    const IniSettingsStore window(file);
    const IniJobFile command(file);
    EXPECT_EQ(qm::test::faultWords(command.checkJobFile()), std::nullopt);
    for (const auto& [key, value] : values) {
        EXPECT_EQ(window.read(key, "default"), value) << key;
        EXPECT_EQ(command.read(key, "default"), value) << key;
    }
    // A key never written falls back to the default in the command's reader too.
    EXPECT_EQ(command.read("Text9", "default"), "default");
}

TEST(IniJobFile, ReadsFilesWrittenByHandAsTheWindowsStoreDoes) {
    // Every key is read from every file, present or not, so both readers must also agree on when
    // the fallback is used.
    const char* const keys[] = {"A", "B", "C", "D", "E", "F", "G", "H", "Left Header Font Style", "Text1"};
    // No expected values are written here: the window's store is the reference, and each file
    // probes a case where the two readers could part, such as quoting and escapes, lists, @ forms,
    // percent-escaped keys, sections outside the group, repeated or in another case, CRLF line
    // ends and lines without an equals sign.
    const std::vector<std::pair<const char*, std::string>> files = {
        {"plain", "[Quillmarch]\nA=one\nB=\nC=  spaced out  \nD=x;comment\n; a comment line\nE=tail\\\n"},
        {"quotes and escapes",
         "[Quillmarch]\nA=\"  kept  \"\nB=a\\tb\\n\\x41\\101\\q\nC=\"semi;colon\", next\nD=\\x\nE=\"open\n"},
        {"lists", "[Quillmarch]\nA=a , b ,c\nB=\"a,b\"\nC=x, @@y\nD=x, @y\nE=,\nF=\"\" ,\"\"\n"},
        {"special values",
         "[Quillmarch]\nA=@Invalid()\nB=@@twice\nC=@ByteArray(bytes)\nD=@Rect(1 2 3 4)\nE=@Size(1 2)\nF=@Point(1 2)\n"
         "G=@Rect(1 2)\nH=@other\n"},
        {"escaped keys",
         "[Quillmarch]\nLeft%20Header%20Font%20Style=Verdana\n%54ext1=escaped\nA%=per cent\nB%U0043=u\n"},
        {"groups",
         "A=outside\n[General]\nQuillmarch\\B=general\n[%General]\nC=percent "
         "general\n[Quillmarch]\nD=first\n[Other]\nE=other\n"
         "[Quillmarch]\nD=second\nE=here\n[quillmarch]\nF=lower case\n"},
        {"blank and odd lines",
         "\xEF\xBB\xBF\r\n  [Quillmarch]  \r\n  A = padded key \r\nno equals "
         "sign\r\nB=\"multi\r\nline\"\r\nC=back\\\r\nslash\r\n"},
        {"a broken group line", "[Quillmarch\nA=kept\n[Quillmarch]\nB=after\n"},
    };
    for (const auto& [what, content] : files) {
        SCOPED_TRACE(what);
        // Each file gets its own folder, so nothing is left from the previous case.
        TempDir dir;
        const std::string file = dir.file("job.ini");
        qm::test::writeFile(file, content);
        // The command asks for the file's problems first, and then reads (QSettings reads a
        // group's lines, and finds their faults, as it first needs them).
        const IniSettingsStore window(file);
        const IniJobFile command(file);
        // Fault texts are compared as words, nullopt when there is none, so both must find a fault
        // in the same files and word it alike.
        EXPECT_EQ(qm::test::faultWords(command.checkJobFile()), qm::test::faultWords(window.checkJobFile()));
        for (const char* key : keys) EXPECT_EQ(command.read(key, "fallback"), window.read(key, "fallback")) << key;
    }
}

// Every path here fails a job check in both readers, with the same words: a missing file, a file
// without the group, a group with no keys, a broken group line, an empty file, a folder, a path
// under a missing folder, and a file that cannot be read.
TEST(IniJobFile, RefusesTheFilesTheWindowsStoreRefuses) {
    TempDir dir;
    qm::test::writeFile(dir.file("other.ini"), "[Elsewhere]\nText1=x\n");
    qm::test::writeFile(dir.file("empty group.ini"), "[Quillmarch]\n");
    qm::test::writeFile(dir.file("broken.ini"), "[Quillmarch\nText1=x\n");
    qm::test::writeFile(dir.file("empty.ini"), "");
    qm::test::writeFile(dir.file("locked.ini"), "[Quillmarch]\nText1=x\n");
    // No permissions at all, so an ordinary user cannot open it.
    fs::permissions(dir.file("locked.ini"), fs::perms::none);
    std::vector<std::string> paths = {dir.file("nothing.ini"),       dir.file("other.ini"), dir.file("empty group.ini"),
                                      dir.file("broken.ini"),        dir.file("empty.ini"), dir.path().string(),
                                      dir.file("nothing/inside.ini")};
    // Root reads a file whatever its permissions say: the unreadable case is then not made.
    if (!std::ifstream(dir.file("locked.ini")).good()) paths.push_back(dir.file("locked.ini"));
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::optional<std::string> problem = qm::test::faultWords(IniJobFile(path).checkJobFile());
        EXPECT_NE(problem, std::nullopt);  // none of these holds a job
        EXPECT_EQ(problem, qm::test::faultWords(IniSettingsStore(path).checkJobFile()));
    }
}

// Qt's QStandardPaths is the reference for the three folders; each case sets HOME, XDG_CONFIG_HOME
// and XDG_CONFIG_DIRS, may write a user-dirs.dirs file, and the platform functions must give Qt's
// answers.
TEST(IniJobFile, FindsTheFoldersWhereQtFindsThem) {
    TempDir dir;
    fs::create_directories(dir.file("home/.config"));
    fs::create_directories(dir.file("config"));
    const std::string home = dir.file("home");
    struct Case {
        const char* what;
        std::optional<std::string> homeVar, configHome, configDirs, userDirs;  // user-dirs.dirs, when any
    };
    // The cases cover a missing HOME, a HOME ending in a slash and a dot, empty entries in the
    // folder list, quoted and plain desktop paths, a desktop named twice and an empty one.
    const std::vector<Case> cases = {
        {"defaults", home, std::nullopt, std::nullopt, std::nullopt},
        {"no home", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"home with a trailing slash and dots", home + "/./", std::nullopt, std::nullopt, std::nullopt},
        {"configuration folders given", home, dir.file("config"),
         dir.file("a") + ":" + dir.file("b") + "::", std::nullopt},
        {"desktop in quotes under $HOME", home, std::nullopt, std::nullopt, "XDG_DESKTOP_DIR=\"$HOME/Bureau/\"\n"},
        {"desktop as a plain path", home, dir.file("config"), std::nullopt,
         "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\nXDG_DESKTOP_DIR=" + dir.file("desk") + "\n"},
        {"desktop named twice", home, std::nullopt, std::nullopt,
         "XDG_DESKTOP_DIR=\"/one\"\nXDG_DESKTOP_DIR=\"/two\"\n"},
        {"desktop empty", home, std::nullopt, std::nullopt, "XDG_DESKTOP_DIR=\"\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The three guards end with each pass of the loop, so every case starts from the
        // environment the test began with.
        const ScopedEnv homeVar("HOME", c.homeVar), configHome("XDG_CONFIG_HOME", c.configHome),
            configDirs("XDG_CONFIG_DIRS", c.configDirs);
        // The user-dirs file is placed in the given configuration folder, else in home/.config; it
        // is removed first so a file from the case before does not carry over.
        const std::string userDirs = (c.configHome ? *c.configHome : home + "/.config") + "/user-dirs.dirs";
        fs::remove(userDirs);
        if (c.userDirs) qm::test::writeFile(userDirs, *c.userDirs);
        EXPECT_EQ(qm::platform::userConfigFolder(),
                  QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString());
        QStringList systemDirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
        // The first of Qt's configuration locations is the writable user folder, so what remains
        // are the system folders.
        systemDirs.removeFirst();
        std::vector<std::string> expected;
        for (const QString& d : systemDirs) expected.push_back(d.toStdString());
        EXPECT_EQ(qm::platform::systemConfigFolders(), expected);
        EXPECT_EQ(qm::platform::desktopFolder(),
                  QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString());
    }
}

// The store's own file comes first, then each system folder's, key by key.
TEST(IniJobFile, LooksAKeyUpInTheUsersFileThenTheSystemsFiles) {
    TempDir dir;
    fs::create_directories(dir.file("user"));
    fs::create_directories(dir.file("system1"));
    fs::create_directories(dir.file("system2"));
    qm::test::writeFile(dir.file("user/Varnhold.ini"), "[Quillmarch]\nText1=user\nText2=@Invalid()\n");
    qm::test::writeFile(dir.file("system1/Varnhold.ini"),
                        "[Quillmarch]\nText1=system\nText2=system\nText3=first system\n");
    qm::test::writeFile(dir.file("system2/Varnhold.ini"), "[Quillmarch]\nText3=second system\nText4=second system\n");
    // Both guards stand before the store is made and last to the end of the test.
    const ScopedEnv configHome("XDG_CONFIG_HOME", dir.file("user"));
    const ScopedEnv configDirs("XDG_CONFIG_DIRS", dir.file("system1") + ":" + dir.file("system2"));
    // A store made without a path uses Varnhold.ini in the user's configuration folder, as the
    // next check shows.
    const IniJobFile store;
    EXPECT_EQ(store.filePath(), dir.file("user/Varnhold.ini"));
    EXPECT_EQ(store.read("Text1", "fallback"), "user");
    // The lookup stops at the first file that holds the key, even with no value, and does not fall
    // through to system1's value.
    EXPECT_EQ(store.read("Text2", "fallback"), "fallback");  // stored as no value, in the first file
    // Text3 is missing from the user's file; system1 comes before system2, in the order
    // XDG_CONFIG_DIRS lists them.
    EXPECT_EQ(store.read("Text3", "fallback"), "first system");
    EXPECT_EQ(store.read("Text4", "fallback"), "second system");
    EXPECT_EQ(store.read("Text5", "fallback"), "fallback");
}

// The command's writer of a job (--save-settings) writes what the window's store and the
// command's reader both read back as written.
TEST(IniJobWriter, WritesWhatTheWindowsStoreReadsBack) {
    TempDir dir;
    const std::string file = dir.file("job.ini");
    qm::app::IniJobWriter writer(file);
    for (const auto& [key, value] : awkwardValues()) writer.write(key, value);
    // ASSERT, so the reads below are not tried against a file the writer failed to save.
    ASSERT_EQ(qm::test::faultWords(writer.save()), std::nullopt);
    const IniSettingsStore window(file);
    const IniJobFile command(file);
    // Both readers also find no fault in what the writer wrote.
    EXPECT_EQ(qm::test::faultWords(command.checkJobFile()), std::nullopt);
    EXPECT_EQ(qm::test::faultWords(window.checkJobFile()), std::nullopt);
    for (const auto& [key, value] : awkwardValues()) {
        EXPECT_EQ(window.read(key, "default"), value) << key;
        EXPECT_EQ(command.read(key, "default"), value) << key;
    }
}

// Into a file that is there, the writer replaces the keys it writes, wherever they stand, and
// keeps the file's other sections, keys and comments; a file not in the format is left alone.
TEST(IniJobWriter, KeepsWhatElseTheFileHolds) {
    TempDir dir;
    const std::string file = dir.file("Varnhold.ini");
    {
        IniSettingsStore store(file);
        store.write("Text1", "old one");
        store.write("Last Export Folder", "/exports");
        store.write("Text2", "old two");
    }
    // A comment line, a second section with a CRLF line end, and a list value, all of which must
    // come through byte for byte.
    const std::string other = "; kept by hand\n[Other]\nText1=not the job's\r\nlist=a, b\n";
    // A second job section is appended with an old Text2 in a quoted value over two lines; the
    // writer must replace that one too, so no "again" is left.
    qm::test::writeFile(file, qm::test::readFile(file) + other + "[Quillmarch]\nText2=\"again\nand again\"\n");
    qm::app::IniJobWriter writer(file);
    writer.write("Text1", "new one");
    writer.write("Text2", "new two");
    writer.write("Text3", "new three");
    ASSERT_EQ(qm::test::faultWords(writer.save()), std::nullopt);

    const std::string written = qm::test::readFile(file);
    EXPECT_NE(written.find(other), std::string::npos) << written;
    // Both old values are gone: Text1 and Text2 were written over wherever they stood.
    EXPECT_EQ(written.find("old "), std::string::npos) << written;
    EXPECT_EQ(written.find("again"), std::string::npos) << written;
    const IniSettingsStore window(file);
    // Last Export Folder was never given to the writer and must keep the value the window's store
    // wrote.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Text1", "new one"}, {"Text2", "new two"}, {"Text3", "new three"}, {"Last Export Folder", "/exports"}};
    for (const auto& [key, value] : expected) EXPECT_EQ(window.read(key, "default"), value) << key;
    QSettings raw(QString::fromStdString(file), QSettings::IniFormat);
    EXPECT_EQ(raw.value("Other/Text1").toString().toStdString(), "not the job's");
    // The list still has its two items, so the line was kept as a list and not rewritten as one
    // quoted text.
    EXPECT_EQ(raw.value("Other/list").toStringList().size(), 2);

    // The same writer saves again into a file now holding a broken group line; it refuses with
    // this message and leaves the file as it was.
    qm::test::writeFile(file, "[Quillmarch\nText1=x\n");
    EXPECT_EQ(qm::test::faultWords(writer.save()),
              "The settings file \"" + file + "\" is not in Qt's INI format, so the job is not saved into it.");
    EXPECT_EQ(qm::test::readFile(file), "[Quillmarch\nText1=x\n");
}
