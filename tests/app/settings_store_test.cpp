/*
 * Checks the settings stores: an INI-backed store round-trips awkward text through its file and
 * reads a file written by hand. The default INI store points at Varnhold.ini, and the in-memory
 * store keeps an empty value. Each INI test works in a TempDir of its own.
 */
#include <gtest/gtest.h>

#include "settings/settings_stores.h"
#include "fixtures/temp_dir.h"

using qm::app::IniSettingsStore;
using qm::app::MemorySettingsStore;
using qm::test::TempDir;

TEST(SettingsStore, AnyTextComesBackFromTheFile) {
    TempDir dir;
    const std::string file = dir.file("Varnhold.ini");
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Text1", "Page &P, of &N"},
        {"Text2", "\"quoted\" ;semi #hash =eq"},
        {"Text3", "line one\nline two\r\nthree"},
        {"Text4", "  blanks around  "},
        {"Text5", "@at the start"},
        {"Text6", "back\\slash\\\\double"},
        {"Text7", ""},
        {"Text8", "/home/user/\u0420\u0430\u0431\u043e\u0447\u0438\u0439 \u65e5\u672c/"},
        {"Left Header Font Style", "Times New Roman"},
        {"Snapshot", std::string("ctl\x01\x1f\x7f end")},
    };
    {
        // The first store lives only in this block, so the one below opens the file after all ten
        // writes are done.
        IniSettingsStore store(file);
        for (const auto& [key, value] : values) store.write(key, value);
    }
    // Written at once: a second store on the same file sees every value.
    IniSettingsStore reread(file);
    for (const auto& [key, value] : values) EXPECT_EQ(reread.read(key, "default"), value) << key;
    // A key that was never written gives back the default passed in.
    EXPECT_EQ(reread.read("Option1", "1"), "1");
    // The writes land under a [Quillmarch] section heading.
    EXPECT_NE(qm::test::readFile(file).find("[Quillmarch]"), std::string::npos);
}

TEST(SettingsStore, ReadsAFileWrittenByHand) {
    TempDir dir;
    const std::string file = dir.file("job.ini");
    qm::test::writeFile(file,
                        "[Quillmarch]\n"
                        "Left Header Font Style=Courier New\n"
                        "Text1=Page &P\n"
                        "Text2=\n"
                        "Text3=Budget, 2021\n");
    IniSettingsStore store(file);
    EXPECT_EQ(store.read("Left Header Font Style", "Arial"), "Courier New");
    EXPECT_EQ(store.read("Text1", ""), "Page &P");
    // A key present with nothing after '=' reads as empty, not as the default. Text4 below is
    // absent from the file, so it does get the default.
    EXPECT_EQ(store.read("Text2", "default"), "");
    EXPECT_EQ(store.read("Text3", ""), "Budget, 2021");
    EXPECT_EQ(store.read("Text4", "default"), "default");
}

TEST(SettingsStore, UserStoreIsTheVarnholdFile) {
    EXPECT_TRUE(IniSettingsStore().filePath().ends_with("/Varnhold.ini"));
}

TEST(SettingsStore, MemoryStoreKeepsEmptyValues) {
    MemorySettingsStore store;
    EXPECT_EQ(store.read("Text7", "1 2 3"), "1 2 3");
    // An empty string counts as a value: once it is written, the default no longer shows through.
    store.write("Text7", "");
    EXPECT_EQ(store.read("Text7", "1 2 3"), "");
}
