/*
 * Tests StoredJob, which gives a headless job the header and footer settings of each slot, its
 * sheet list and its output folder from a settings store. A value is read from the store when it
 * is asked for, unless readAll was called first. readAll checks every stored option and fixes the
 * job's values, so later writes to the store are not seen. Option texts are parsed and refused
 * with the same sentence as the window's settings restore. The use and override calls win over
 * anything stored, even after readAll.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fault_words.h"
#include "app/error_report.h"
#include "settings/settings_restore.h"
#include "settings/settings_stores.h"
#include "job/stored_job.h"
#include "support/recording_reporter.h"

using qm::job::Slot;
using qm::job::StoredJob;

TEST(StoredJob, EmptyStoreGivesTheWindowsDefaults) {
    qm::app::MemorySettingsStore store;
    // The arguments are the store, the workbook files that become the job's rows, and the folder
    // used when no output folder is stored.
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
    // Rows are numbered from 1, so row 2 is the second file, and rows 0 and 3 are out of range.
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
    // CenterHeader has no stored option, so it keeps the default of true.
    EXPECT_TRUE(job.appendOption(Slot::CenterHeader));
    // An empty stored sheet list also replaces the default "1 2 3".
    EXPECT_EQ(job.sheetList(), "");
    EXPECT_EQ(job.outputFolder(), "");  // an existing empty value is not the default

    // Giving a sheet list turns off the all-sheets choice.
    job.useSheetList("2 4");
    job.overrideOutputFolder("/out");
    EXPECT_FALSE(job.allSheets());
    EXPECT_EQ(job.sheetList(), "2 4");
    EXPECT_EQ(job.outputFolder(), "/out");
}

namespace {

// Records the options the restore sets; the other controls take anything.
class OptionControls : public qm::app::SettingsControls {
public:
    // The stored option numbers, each mapped to the last value the restore set.
    std::map<int, bool> options;
    void setComboText(int, const std::string&) override {}
    void setOptionValue(int option, bool value) override { options[option] = value; }
    void setText(int, const std::string&) override {}
    void setSelectedTab(int) override {}
};

}  // namespace

// The window's restore and the headless job read an option's stored text alike: the same
// texts are taken with the same value, the same ones refused with the same sentence.
TEST(StoredOption, TheWindowAndTheStoredJobReadItAlike) {
    // Case is ignored and blanks around the text are allowed. Any number other than zero is true,
    // but a number with an exponent is refused, and so are empty, partial and extra words.
    const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
        {"True", true},        {"true", true},
        {"tRuE", true},        {"FALSE", false},
        {"false", false},      {"  True", true},
        {"\ttrue", true},      {" 1 ", true},
        {"1", true},           {"0", false},
        {"-3", true},          {"-1", true},
        {"2.5", true},         {"0.0", false},
        {"+0", false},         {"0e5", std::nullopt},
        {"1e0", std::nullopt}, {"", std::nullopt},
        {"yes", std::nullopt}, {"Tru", std::nullopt},
        {"T", std::nullopt},   {"truely", std::nullopt},
        {"1x", std::nullopt},  {"1,0", std::nullopt},
        {".", std::nullopt},   {"-", std::nullopt},
        {"0x1", std::nullopt}, {"True False", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE("Option1=\"" + text + "\"");
        const std::string refused =
            "The setting \"Option1\" holds \"" + text + "\", which is neither True, False nor a number.";
        qm::app::MemorySettingsStore store;
        store.write("Option1", text);

        // The window: the restore into the option controls, Option1 on its line 124.
        OptionControls controls;
        qm::test::RecordingReporter reporter;
        // Each refusal is reported through this trap with the form-load location.
        qm::app::Trap trap(reporter, qm::app::location::kFormLoad);
        qm::app::restoreSettings(
            store, controls, [] { return std::string("/desktop/"); }, trap);

        // The headless job, read at once and read up front.
        StoredJob lazy(store, {}, "/desktop/");
        StoredJob upFront(store, {}, "/desktop/");
        const std::optional<std::string> sentence = qm::test::faultWords(upFront.readAll());

        if (expected) {
            EXPECT_TRUE(reporter.reports.empty());
            EXPECT_EQ(controls.options.at(1), *expected);
            EXPECT_EQ(sentence, std::nullopt);
            EXPECT_EQ(upFront.appendOption(Slot::LeftHeader), *expected);
            EXPECT_EQ(lazy.appendOption(Slot::LeftHeader), *expected);
        } else {
            EXPECT_EQ(reporter.reports, (std::vector<qm::test::Report>{{refused, qm::app::location::kFormLoad, 124}}));
            // A refused text leaves the control unset, rather than set to a default.
            EXPECT_EQ(controls.options.count(1), 0u);
            EXPECT_EQ(sentence, refused);
            try {
                // A job that was not read up front only refuses when the option is first asked
                // for, by throwing.
                lazy.appendOption(Slot::LeftHeader);
                ADD_FAILURE() << "converted";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), refused);
            }
        }
    }
}

TEST(StoredJob, ReadAllChecksEveryOptionAndFixesTheJob) {
    qm::app::MemorySettingsStore store;
    store.write("Option11", "True");
    // readAll refuses this value even though nothing in the test asks for this option.
    store.write("Option12", "maybe");
    StoredJob refused(store, {}, "/desktop/");
    EXPECT_EQ(qm::test::faultWords(refused.readAll()),
              "The setting \"Option12\" holds \"maybe\", which is neither True, False nor a number.");

    store.write("Option12", "False");
    store.write("Text4", "before");
    store.write("Left Footer Font Size", "9&RINJECTED");
    StoredJob job(store, {}, "/desktop/");
    ASSERT_EQ(qm::test::faultWords(job.readAll()), std::nullopt);
    // These writes come after readAll, so the job still gives the values it fixed then.
    store.write("Text4", "after");
    store.write("Option7", "False");
    store.write("Text7", "2");
    store.write("Text8", "/elsewhere");
    EXPECT_EQ(job.text(Slot::LeftFooter), "before");
    EXPECT_TRUE(job.appendOption(Slot::LeftFooter));
    // The window's size box takes any typed text, so the job does too.
    EXPECT_EQ(job.fontSize(Slot::LeftFooter), "9&RINJECTED");
    // The sheet list and folder were not stored when readAll ran, so the defaults stay.
    EXPECT_EQ(job.sheetList(), "1 2 3");
    EXPECT_EQ(job.outputFolder(), "/desktop/");
    // An override still wins over a value fixed by readAll.
    job.overrideOutputFolder("/out");
    EXPECT_EQ(job.outputFolder(), "/out");
}

// "Every Page" is off without a stored value, read with the options' parser (refused alike),
// fixed by readAll, and turned on for the job by useEveryPage whatever the store holds.
TEST(StoredJob, EveryPageIsAStoredOptionOffByDefault) {
    struct Case {
        std::optional<std::string> stored;
        std::optional<bool> expected;  // nothing: refused
    };
    const std::vector<Case> cases = {
        {std::nullopt, false}, {"True", true}, {" false ", false}, {"-1", true}, {"0", false}, {"yes", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        qm::app::MemorySettingsStore store;
        // With no stored value, nothing is written, so the option starts off.
        if (c.stored) store.write("Every Page", *c.stored);
        StoredJob job(store, {}, "/desktop/");
        const auto refused = qm::test::faultWords(job.readAll());
        if (!c.expected) {
            EXPECT_EQ(refused, "The setting \"Every Page\" holds \"yes\", which is neither True, False nor a number.");
            // The refused value throws again whenever the job asks for it after readAll.
            EXPECT_THROW(job.everyPage(), std::runtime_error);
        } else {
            ASSERT_EQ(refused, std::nullopt);
            // The stored value is flipped so that the check shows the job kept what readAll read.
            store.write("Every Page", *c.expected ? "False" : "True");  // the job is fixed by now
            EXPECT_EQ(job.everyPage(), *c.expected);
        }
        // useEveryPage turns the option on even over a refused value.
        job.useEveryPage();
        EXPECT_TRUE(job.everyPage());
    }
}

// A slot's picture: its file and scale under the slot's keys, fixed by readAll, overridden per
// slot by the command, and a scale that is not a percentage refused before anything runs.
TEST(StoredJob, PicturesUnderTheirKeys) {
    qm::app::MemorySettingsStore store;
    store.write("Left Header Picture", "/logos/left.png");
    store.write("Right Footer Picture", "/logos/foot.jpg");
    store.write("Right Footer Picture Scale", "50");
    StoredJob job(store, {}, "/desktop/");
    ASSERT_EQ(qm::test::faultWords(job.readAll()), std::nullopt);
    store.write("Left Header Picture", "/logos/changed.png");
    // With no scale key, the scale is 100; the stored file read by readAll stays, despite the
    // write above.
    EXPECT_EQ(job.picture(Slot::LeftHeader), (qm::job::SlotPicture{"/logos/left.png", 100}));
    EXPECT_EQ(job.picture(Slot::RightFooter), (qm::job::SlotPicture{"/logos/foot.jpg", 50}));
    EXPECT_EQ(job.picture(Slot::CenterHeader), std::nullopt);
    job.usePicture(Slot::CenterHeader, "/given.png");
    // An empty path given by the command removes the stored picture for that slot.
    job.usePicture(Slot::LeftHeader, "");
    EXPECT_EQ(job.picture(Slot::CenterHeader), (qm::job::SlotPicture{"/given.png", 100}));
    EXPECT_EQ(job.picture(Slot::LeftHeader), std::nullopt);

    // Zero, a negative number, a word and an empty text are each refused as a scale, with the key
    // named in the fault.
    for (const char* bad : {"0", "-5", "big", ""}) {
        SCOPED_TRACE(bad);
        store.write("Right Footer Picture Scale", bad);
        StoredJob refused(store, {}, "/desktop/");
        const auto why = qm::test::faultWords(refused.readAll());
        ASSERT_TRUE(why.has_value());
        EXPECT_NE(why->find("Right Footer Picture Scale"), std::string::npos) << *why;
    }
}
