#include <gtest/gtest.h>

#include "app/settings_store.h"
#include "job/stored_job.h"

using qm::job::Slot;
using qm::job::StoredJob;

TEST(StoredJob, EmptyStoreGivesTheWindowsDefaults) {
    qm::app::MemorySettingsStore store;
    StoredJob job(store, {"/a/one.xlsx", "/b/two.xlsx"}, "/home/user/Desktop/");
    for (Slot slot : qm::job::kSlots) {
        EXPECT_TRUE(job.appendOption(slot));
        EXPECT_EQ(job.fontName(slot), "Arial");
        EXPECT_EQ(job.fontSize(slot), "12");
        EXPECT_EQ(job.text(slot), "");
    }
    EXPECT_TRUE(job.allSheets());
    EXPECT_EQ(job.sheetList(), "1 2 3");
    EXPECT_EQ(job.outputFolder(), "/home/user/Desktop/");
    EXPECT_EQ(job.rowCount(), 2);
    EXPECT_EQ(job.rowText(2), "/b/two.xlsx");
    EXPECT_THROW(job.rowText(3), std::out_of_range);
    EXPECT_THROW(job.rowText(0), std::out_of_range);
}

TEST(StoredJob, ReadsStoredValuesUnderTheSlotKeysAndTakesOverrides) {
    qm::app::MemorySettingsStore store;
    store.write("Center Footer Font Style", "Courier New");
    store.write("Center Footer Font Size", "");
    store.write("Text5", "Page &P");
    store.write("Option9", "False");
    store.write("Text7", "");
    store.write("Text8", "");
    StoredJob job(store, {}, "/desktop/");
    EXPECT_EQ(job.fontName(Slot::CenterFooter), "Courier New");
    EXPECT_EQ(job.fontSize(Slot::CenterFooter), "");
    EXPECT_EQ(job.text(Slot::CenterFooter), "Page &P");
    EXPECT_FALSE(job.appendOption(Slot::CenterFooter));
    EXPECT_TRUE(job.appendOption(Slot::CenterHeader));
    EXPECT_EQ(job.sheetList(), "");
    EXPECT_EQ(job.outputFolder(), "");  // an existing empty value is not the default

    job.useSheetList("2 4");
    job.overrideOutputFolder("/out");
    EXPECT_FALSE(job.allSheets());
    EXPECT_EQ(job.sheetList(), "2 4");
    EXPECT_EQ(job.outputFolder(), "/out");
}

TEST(StoredJob, OptionValuesConvertLikeBooleans) {
    const std::vector<std::pair<std::string, bool>> good = {
        {"True", true}, {"TRUE", true}, {"false", false}, {"1", true}, {"0", false},
        {"-1", true},   {"2.5", true},  {"0.0", false},
    };
    for (const auto& [text, expected] : good) EXPECT_EQ(qm::job::settingToBool("Option1", text), expected) << text;
    for (const std::string bad : {"", "yes", "Tru", " True"}) {
        try {
            qm::job::settingToBool("Option3", bad);
            ADD_FAILURE() << "converted \"" << bad << "\"";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "The setting \"Option3\" holds \"" + bad + "\", which is neither True, False nor a number.");
        }
    }
}
