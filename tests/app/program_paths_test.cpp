// Program folder, file existence, desktop folder and the application title.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/program_paths.h"
#include "fixtures/temp_dir.h"

using namespace qm::app;
using qm::test::TempDir;
namespace fs = std::filesystem;

TEST(ProgramPaths, TheTitleLosesItsLastWordThenWordsUntilFortyCharactersAreLeft) {
    struct Case {
        std::string name;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"Quillmarch", "Quillmarch"},
        {"Quillmarch Pro", "Quillmarch"},
        {"Quillmarch Header Stamp", "Quillmarch Header"},
        // Forty characters or fewer: the last word still goes.
        {"Quillmarch Headers and Footers for Excel", "Quillmarch Headers and Footers for"},
        // Longer: words go from the end until forty characters or fewer are left.
        {"Quillmarch Batch Headers and Footers for Every Excel Workbook", "Quillmarch Batch Headers and Footers for"},
        {"Quillmarch Batch Headers and Footers for Excel", "Quillmarch Batch Headers and Footers for"},
        // Exactly 41 characters before the last word.
        {"Quillmarch Batch Headers and Footers fors X", "Quillmarch Batch Headers and Footers"},
        {"Quillmarch Batch Headers and Footers fors", "Quillmarch Batch Headers and Footers"},
        // A word longer than forty characters is cut at forty.
        {"Quillmarch" + std::string(35, 'x') + " Pro", "Quillmarch" + std::string(30, 'x')},
        // Characters, not bytes: forty letters with accents stay.
        {"Äëïöü Äëïöü Äëïöü Äëïöü Äëïöü Äëïöü Äë Pro", "Äëïöü Äëïöü Äëïöü Äëïöü Äëïöü Äëïöü Äë"},
        {"Quillmarch ", "Quillmarch"},
        {" Quillmarch", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ApplicationTitleOf(c.name), c.title) << '"' << c.name << '"';

    EXPECT_EQ(ApplicationTitle(), "");
    SetApplicationTitle();
    EXPECT_EQ(ApplicationTitle(), "Quillmarch");
}

TEST(ProgramPaths, FileExistsOnlyForFilesWhoseTimeCanBeRead) {
    TempDir dir;
    qm::test::writeFile(dir.file("a.xlsx"), "x");
    fs::create_directory(dir.file("folder"));
    fs::create_directory(dir.file("closed"));
    qm::test::writeFile(dir.file("closed/inner.xlsx"), "x");
    fs::permissions(dir.file("closed"), fs::perms::none);

    EXPECT_TRUE(FileExists(dir.file("a.xlsx")));
    EXPECT_FALSE(FileExists(dir.file("missing.xlsx")));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(dir.file("folder")));
    EXPECT_FALSE(FileExists(dir.file("a.xlsx/inner")));
    // The superuser may look into any folder.
    EXPECT_EQ(FileExists(dir.file("closed/inner.xlsx")), geteuid() == 0);
}

TEST(ProgramPaths, FoldersOfTheProgramAndTheDesktop) {
    EXPECT_EQ(ProgramFolder(), fs::canonical(QM_BIN_DIR).string());

    EXPECT_EQ(DesktopFolderOf("/home/ann/Desktop"), "/home/ann/Desktop/");
    EXPECT_EQ(DesktopFolderOf("/"), "/");
    try {
        DesktopFolderOf("");
        ADD_FAILURE() << "an empty desktop folder was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The desktop folder could not be found.");
    }
    const std::string desktop = DesktopFolder();
    EXPECT_GT(desktop.size(), 1u);
    EXPECT_EQ(desktop.back(), '/');
    EXPECT_NE(desktop.at(desktop.size() - 2), '/');
}

// An installed program is started through a relative link in <prefix>/bin (and a link may lead
// to that link): its side files are still found in the folder of the real file, with and without
// an application object.
TEST(ProgramPaths, TheProgramFolderIsTheRealFileFolderWhenStartedThroughLinks) {
    TempDir dir;
    const fs::path real = dir.path() / "lib" / "quillmarch";
    fs::create_directories(real);
    fs::create_directories(dir.path() / "bin");
    fs::create_directories(dir.path() / "elsewhere");
    fs::copy_file(fs::path(QM_BIN_DIR) / "program_folder_probe", real / "probe");
    fs::create_symlink("../lib/quillmarch/probe", dir.path() / "bin" / "probe");
    fs::create_symlink("../bin/probe", dir.path() / "elsewhere" / "probe");
    const std::string expected = fs::canonical(real).string();

    const auto folderSeenBy = [](const std::string& command) {
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return std::string("(popen failed)");
        std::string out;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    const std::string bin = (dir.path() / "bin").string();
    const std::vector<std::string> commands = {
        (real / "probe").string(),
        bin + "/probe",
        (dir.path() / "elsewhere" / "probe").string(),
        // Found on PATH by its bare name, as a desktop entry's Exec starts it.
        "PATH='" + bin + "' probe",
    };
    for (const std::string& command : commands) {
        EXPECT_EQ(folderSeenBy(command + " qt"), expected) << command;
        EXPECT_EQ(folderSeenBy(command + " plain"), expected) << command;
    }
}

// A fresh account may have no desktop folder yet: the home folder stands in for it, also when
// the desktop's user-dirs settings name a folder that is missing or is a file.
TEST(ProgramPaths, TheDesktopFolderOrTheHomeFolder) {
    TempDir dir;
    const std::string home = dir.path().string() + "/home";
    fs::create_directories(home + "/Schreibtisch");
    fs::create_directories(home + "/.config");
    std::FILE* plain = std::fopen((home + "/plain").c_str(), "w");
    ASSERT_TRUE(plain);
    std::fclose(plain);
    struct Case {
        std::string located;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {home + "/Schreibtisch", home + "/Schreibtisch/"},
        {home + "/Schreibtisch/", home + "/Schreibtisch/"},
        {home + "/Desktop", home + "/"},
        {home + "/plain", home + "/"},
        {"", home + "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(DesktopFolderOf(c.located, home), c.folder) << c.located;

    // The same through the desktop's own settings, with HOME and the user-dirs file in place.
    const char* oldHome = std::getenv("HOME");
    const std::string keptHome = oldHome ? oldHome : "";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string keptConfig = oldConfig ? oldConfig : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DesktopFolder(), home + "/");
    std::FILE* dirs = std::fopen((home + "/.config/user-dirs.dirs").c_str(), "w");
    ASSERT_TRUE(dirs);
    std::fputs("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", dirs);
    std::fclose(dirs);
    EXPECT_EQ(DesktopFolder(), home + "/Schreibtisch/");
    if (oldHome) setenv("HOME", keptHome.c_str(), 1);
    if (oldConfig) setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
}
