// The restore of the main window's settings, the value forms, and the settings file under
// hostile texts, restarts and a second running copy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "settings/settings_restore.h"
#include "settings/settings_stores.h"
#include "fixtures/temp_dir.h"
#include "support/recording_reporter.h"

using namespace qm::app;
using qm::test::RecordingReporter;
using qm::test::Report;
using qm::test::TempDir;
using Strings = std::vector<std::string>;

namespace {

// Keeps every control set, in order; refuses the combo boxes listed in `refuse`.
class RecordingControls : public SettingsControls {
public:
    // Each control call as "ControlN=value" text, in the order restoreSettings made them.
    Strings calls;
    std::vector<int> refuse;
    void setComboText(int combo, const std::string& text) override {
        // A refused combo throws before anything is recorded, so its call is missing from `calls`.
        if (std::find(refuse.begin(), refuse.end(), combo) != refuse.end())
            throw std::runtime_error("Combo" + std::to_string(combo) + " refuses " + text);
        calls.push_back("Combo" + std::to_string(combo) + "=" + text);
    }
    void setOptionValue(int option, bool value) override {
        calls.push_back("Option" + std::to_string(option) + "=" + (value ? "on" : "off"));
    }
    void setText(int box, const std::string& text) override {
        calls.push_back("Text" + std::to_string(box) + "=" + text);
    }
    void setSelectedTab(int index) override { calls.push_back("Tab=" + std::to_string(index)); }
};

// The calls made on an empty store: six font names, six font sizes, twelve options alternating on
// and off, empty Text1 to Text6, Text7 "1 2 3", Text8 the folder from desktop(), and the first
// tab.
const Strings kFirstStart = {"Combo1=Arial", "Combo4=Arial",  "Combo6=Arial", "Combo10=Arial",
                             "Combo8=Arial", "Combo12=Arial", "Combo2=12",    "Combo3=12",
                             "Combo5=12",    "Combo9=12",     "Combo7=12",    "Combo11=12",
                             "Option1=on",   "Option2=off",   "Option3=on",   "Option4=off",
                             "Option5=on",   "Option6=off",   "Option7=on",   "Option8=off",
                             "Option9=on",   "Option10=off",  "Option11=on",  "Option12=off",
                             "Text1=",       "Text2=",        "Text3=",       "Text4=",
                             "Text5=",       "Text6=",        "Text7=1 2 3",  "Text8=/home/u/Desktop/",
                             "Tab=0"};

// A fixed desktop folder, so the first-start list does not depend on the machine.
std::string desktop() { return "/home/u/Desktop/"; }

// Removes the first matching call for each item of `gone`; each item must be present in `calls`.
Strings without(Strings calls, const Strings& gone) {
    for (const std::string& call : gone) calls.erase(std::find(calls.begin(), calls.end(), call));
    return calls;
}

}  // namespace

TEST(SettingsRestore, FirstStartPutsEveryDefaultInPlaceInOrder) {
    MemorySettingsStore store;
    RecordingControls controls;
    RecordingReporter reporter;
    Trap trap(reporter, location::kFormLoad);
    // The desktop lookup is passed as a function, so it runs only when Text8 needs its default.
    restoreSettings(store, controls, desktop, trap);
    EXPECT_EQ(controls.calls, kFirstStart);
    EXPECT_TRUE(reporter.reports.empty());
}

TEST(SettingsRestore, StoredValuesWinAndEmptyOnesStayEmpty) {
    MemorySettingsStore store;
    store.write("Center Header Font Style", "Times New Roman");
    store.write("Right Footer Font Size", "9.5");
    // Booleans are read without regard to case: "False" turns Option1 off and "TRUE" turns Option2
    // on.
    store.write("Option1", "False");
    store.write("Option2", "TRUE");
    store.write("Text3", "Page &P of &N");
    // An empty stored text is kept empty rather than replaced by its default, for Text7 and Text8
    // alike.
    store.write("Text7", "");
    store.write("Text8", "");
    store.write("TabSel", "5");
    RecordingControls controls;
    RecordingReporter reporter;
    Trap trap(reporter, location::kFormLoad);
    // The desktop is not looked up when Text8 is stored.
    restoreSettings(
        store, controls, []() -> std::string { throw std::runtime_error("no desktop"); }, trap);
    // Expected calls are edited in place, so they keep the first start's order.
    Strings expected = kFirstStart;
    const auto replace = [&](const std::string& from, const std::string& to) {
        *std::find(expected.begin(), expected.end(), from) = to;
    };
    replace("Combo10=Arial", "Combo10=Times New Roman");
    replace("Combo11=12", "Combo11=9.5");
    replace("Option1=on", "Option1=off");
    replace("Option2=off", "Option2=on");
    replace("Text3=", "Text3=Page &P of &N");
    replace("Text7=1 2 3", "Text7=");
    replace("Text8=/home/u/Desktop/", "Text8=");
    replace("Tab=0", "Tab=5");
    EXPECT_EQ(controls.calls, expected);
    EXPECT_TRUE(reporter.reports.empty());
}

TEST(SettingsRestore, ValueForms) {
    EXPECT_EQ(booleanText(true), "True");
    EXPECT_EQ(booleanText(false), "False");

    // Blanks around the number, a plus sign, a minus sign and leading zeros are all accepted.
    for (const auto& [text, index] :
         std::vector<std::pair<std::string, int>>{{"0", 0}, {"5", 5}, {" 3 ", 3}, {"+2", 2}, {"-1", -1}, {"007", 7}})
        EXPECT_EQ(parseTabIndex(text), std::optional<int>(index)) << text;
    // Empty text, words, fractions, trailing letters, hex, two numbers and a value beyond int are
    // all refused with nullopt.
    for (const std::string text : {"", "two", "1.5", "3a", "0x2", "1 2", "9999999999"})
        EXPECT_EQ(parseTabIndex(text), std::nullopt) << text;
}

TEST(SettingsRestore, AFailingStepIsReportedAndTheNextOneRuns) {
    MemorySettingsStore store;
    store.write("Option3", "maybe");
    store.write("Option8", "");
    store.write("TabSel", "two");
    // Center Footer Font Style feeds Combo6, which refuses every text in this test.
    store.write("Center Footer Font Style", "Gone Font");
    RecordingControls controls;
    controls.refuse = {6};
    RecordingReporter reporter;
    Trap trap(reporter, location::kFormLoad);
    restoreSettings(store, controls, desktop, trap);
    // Each failing step leaves out only its own call; the steps after it still run.
    EXPECT_EQ(controls.calls, without(kFirstStart, {"Combo6=Arial", "Option3=on", "Option8=off", "Tab=0"}));
    const std::string where = "in Tessaline2021/08/31.Form1.Form_Load ";
    // Each report carries the number of its failing step: the combo at 104, the two options at 128
    // and 138, the tab at 162.
    EXPECT_EQ(reporter.reports,
              (std::vector<Report>{
                  {"Combo6 refuses Gone Font", where, 104},
                  {"The setting \"Option3\" holds \"maybe\", which is neither True, False nor a number.", where, 128},
                  {"The setting \"Option8\" holds \"\", which is neither True, False nor a number.", where, 138},
                  {"The setting \"TabSel\" holds \"two\", which is not a page number.", where, 162},
              }));

    // The block takes the lines the start-up sequence gives it; the desktop lookup fails only
    // the Text8 line.
    reporter.reports.clear();
    // `controls` is reused with refuse still {6}, so Combo6 now refuses its default Arial.
    MemorySettingsStore empty;
    Trap loadTrap(reporter, location::kFormLoad);
    // With 338 as the block's starting line, the same combo step is reported at 342 instead of
    // 104, and the desktop step at 398.
    restoreSettings(
        empty, controls, []() -> std::string { throw std::runtime_error("No desktop folder."); }, loadTrap, 338);
    EXPECT_EQ(reporter.reports,
              (std::vector<Report>{{"Combo6 refuses Arial", where, 342}, {"No desktop folder.", where, 398}}));
}

namespace {

// Every key the program stores, each with a text that a settings file could mangle.
std::vector<std::pair<std::string, std::string>> hostileValues() {
    // The texts include commas, quotes, line breaks, a leading @ and an @Variant form,
    // backslashes, percent signs, a section header and comment marks, each able to break an INI
    // file or be read back as something else.
    const Strings texts = {
        "Page &P, of &N",
        "\"quoted\" 'single' ;semi #hash",
        "key=value = more",
        "line one\nline two\r\nthree\rfour",
        "  blanks around  ",
        "@at the start",
        "@Variant(\\0\\0\\0\\x7f)",
        "back\\slash\\\\double\\",
        "/home/u/\u0420\u0430\u0431\u043e\u0447\u0438\u0439 \u65e5\u672c/",
        std::string("ctl\x01\x02\x1f\x7f end\t"),
        "\u00a0nbsp \u2028sep \xf0\x9f\x93\x84",
        ",",
        "\"",
        "[Quillmarch]",
        "\\",
        "a,b,c",
        "%20 %25 %",
        "#comment",
        ";",
        "x\n[General]\ny=1",
    };
    // Keys come from the font name and size tables, every option and text box number, and five
    // more stored keys.
    Strings keys;
    for (const ComboKey& entry : kFontNameKeys) keys.push_back(entry.key);
    for (const ComboKey& entry : kFontSizeKeys) keys.push_back(entry.key);
    for (int n = 1; n <= kStoredOptions; ++n) keys.push_back(optionKey(n));
    for (int n = 1; n <= kTextBoxes; ++n) keys.push_back(textKey(n));
    for (const char* key : {"TabSel", "Extension", "LastFolder", "LastFolderDot", "Snapshot"}) keys.push_back(key);
    std::vector<std::pair<std::string, std::string>> values;
    // Texts go round by i modulo their count, so with more keys than texts each text is given to
    // several keys.
    for (std::size_t i = 0; i < keys.size(); ++i) values.emplace_back(keys[i], texts[i % texts.size()]);
    values.emplace_back("Text1", "");  // an existing empty value is no absent one
    return values;
}

}  // namespace

TEST(SettingsFile, EveryKeyComesBackExactlyAfterARestart) {
    TempDir dir;
    const std::string file = dir.file("Varnhold.ini");
    const auto values = hostileValues();
    {
        // Written through one store, then read through a new one on the same file, as after a
        // restart.
        IniSettingsStore store(file);
        for (const auto& [key, value] : values) store.write(key, value);
    }
    IniSettingsStore restarted(file);
    std::map<std::string, std::string> last;
    // The map keeps the last value for each key, so Text1 is expected as the empty text appended
    // last.
    for (const auto& [key, value] : values) last[key] = value;
    for (const auto& [key, value] : last) EXPECT_EQ(restarted.read(key, "absent"), value) << key;
    EXPECT_EQ(restarted.read("Text2", "absent"), last["Text2"]);
    // A key never written gives the default, so absent and empty stay distinct.
    EXPECT_EQ(restarted.read("Never written", "absent"), "absent");
}

TEST(SettingsFile, AWriteReplacesTheFileAsAWhole) {
    TempDir dir;
    const std::string file = dir.file("Varnhold.ini");
    IniSettingsStore store(file);
    store.write("Text1", "first");
    const qm::Result<qm::platform::FileStatus> before = qm::platform::statusOf(file);
    ASSERT_TRUE(before);
    // A text of 100000 characters makes the second write far larger than the first.
    store.write("Text1", std::string(100000, 'x'));
    const qm::Result<qm::platform::FileStatus> after = qm::platform::statusOf(file);
    ASSERT_TRUE(after);
    // A new file took the old one's place by a rename: the old file was never rewritten in
    // place, so it was whole at every moment. Nothing is left beside it.
    EXPECT_FALSE(qm::platform::sameFile(*before, *after));
    // Only the settings file is in the folder afterwards: no temporary file is left beside it.
    Strings names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, Strings{"Varnhold.ini"});
    // A fresh store reads the whole long value back.
    EXPECT_EQ(IniSettingsStore(file).read("Text1", ""), std::string(100000, 'x'));
}

TEST(SettingsFile, TwoRunningCopiesShareTheStore) {
    TempDir dir;
    const std::string file = dir.file("Varnhold.ini");
    IniSettingsStore mine(file);
    mine.write("Text1", "mine");
    mine.write("Text2", "mine too");
    // The other copy rewrites the file: it changed Text1 and added Text3.
    const std::string other = "[Quillmarch]\nText1=theirs\nText2=mine too\nText3=their own\n";
    qm::test::writeFile(file, other);
    // Reads see the file as it is on disk now, with the other copy's changes.
    EXPECT_EQ(mine.read("Text1", ""), "theirs");
    EXPECT_EQ(mine.read("Text3", ""), "their own");
    // A write keeps what the other copy wrote; the last writer of a key wins.
    mine.write("Text2", "mine again");
    IniSettingsStore third(file);
    EXPECT_EQ(third.read("Text1", ""), "theirs");
    EXPECT_EQ(third.read("Text2", ""), "mine again");
    EXPECT_EQ(third.read("Text3", ""), "their own");
}
