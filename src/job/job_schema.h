// The job's schema: every value a job is made of, with the window's control that shows it, the
// settings key it is kept under and its default. The window's bindings, the restore at
// start-up, the sample job, the code help and the stored job of the headless command all read
// their numbers, names and defaults from here, so none of them can drift from another.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qm::job {

// In the order the run stamps them, which is also the order of the tab pages and of the
// design numbers of the slot texts (Text1..6) and option pairs (Option1..12).
enum class Slot { LeftHeader, CenterHeader, RightHeader, LeftFooter, CenterFooter, RightFooter };

inline constexpr std::array<Slot, 6> kSlots = {Slot::LeftHeader, Slot::CenterHeader, Slot::RightHeader,
                                               Slot::LeftFooter, Slot::CenterFooter, Slot::RightFooter};

// The controls that make up a slot and the keys they are kept under. The text and the two
// options are stored under their control's design name; the font boxes under a key of their own.
struct SlotInfo {
    Slot slot;
    const char* caption;          // frame caption and tab, "Left Header"
    const char* property;         // page-setup property, "LeftHeader"
    int textBox;                  // 1 for Text1
    const char* textControl;      // "Text1", also its key
    int appendNumber;             // 1 for Option1
    const char* appendOption;     // "Option1", also its key: append to the existing text
    int clearNumber;              // 2 for Option2
    const char* clearOption;      // "Option2", also its key: clear the existing text and use this
    int fontNameCombo;            // 1 for Combo1
    const char* fontNameControl;  // "Combo1"
    const char* fontNameKey;      // "Left Header Font Style"
    int fontSizeCombo;            // 2 for Combo2
    const char* fontSizeControl;  // "Combo2"
    const char* fontSizeKey;      // "Left Header Font Size"
    const char* words;            // in a sentence, "left header"
    const char* section;          // Excel's id of its section, "LH" (--picture LH=logo.png)
    const char* composerName;     // its composers' names after the mode, "HeaderLeft"
};

inline constexpr std::array<SlotInfo, 6> kSlotTable = {{
    {Slot::LeftHeader, "Left Header", "LeftHeader", 1, "Text1", 1, "Option1", 2, "Option2", 1, "Combo1",
     "Left Header Font Style", 2, "Combo2", "Left Header Font Size", "left header", "LH", "HeaderLeft"},
    {Slot::CenterHeader, "Center Header", "CenterHeader", 2, "Text2", 3, "Option3", 4, "Option4", 10, "Combo10",
     "Center Header Font Style", 9, "Combo9", "Center Header Font Size", "center header", "CH", "HeaderCenter"},
    {Slot::RightHeader, "Right Header", "RightHeader", 3, "Text3", 5, "Option5", 6, "Option6", 4, "Combo4",
     "Right Header Font Style", 3, "Combo3", "Right Header Font Size", "right header", "RH", "HeaderRight"},
    {Slot::LeftFooter, "Left Footer", "LeftFooter", 4, "Text4", 7, "Option7", 8, "Option8", 8, "Combo8",
     "Left Footer Font Style", 7, "Combo7", "Left Footer Font Size", "left footer", "LF", "FooterLeft"},
    {Slot::CenterFooter, "Center Footer", "CenterFooter", 5, "Text5", 9, "Option9", 10, "Option10", 6, "Combo6",
     "Center Footer Font Style", 5, "Combo5", "Center Footer Font Size", "center footer", "CF", "FooterCenter"},
    {Slot::RightFooter, "Right Footer", "RightFooter", 6, "Text6", 11, "Option11", 12, "Option12", 12, "Combo12",
     "Right Footer Font Style", 11, "Combo11", "Right Footer Font Size", "right footer", "RF", "FooterRight"},
}};

constexpr const SlotInfo& slotInfo(Slot slot) { return kSlotTable[static_cast<std::size_t>(slot)]; }

// A slot's defaults: the append option selected, the clear option not, an empty text, Arial 12.
inline constexpr char kDefaultAppend[] = "1";
inline constexpr char kDefaultClear[] = "0";
inline constexpr char kDefaultText[] = "";
inline constexpr char kDefaultFontName[] = "Arial";
inline constexpr char kDefaultFontSize[] = "12";

// What the font boxes offer: after the system's own font families, these names, and these
// sizes in the size boxes (any other name or size may be typed). The window and the page offer
// the same.
inline constexpr std::array<const char*, 2> kFixedFontNames = {"Arial", "Times New Roman"};
inline constexpr std::array<const char*, 15> kFontSizes = {"8",  "9",  "10", "11", "12", "14", "16", "18",
                                                           "20", "22", "24", "28", "36", "48", "72"};

// A slot's picture (a PNG or JPEG file printed where the section's text has &G), stored under
// keys of its own: the file's path ("" or no value: no picture) and its scale in percent of the
// size the picture's own resolution gives.
struct PictureKeys {
    Slot slot;
    const char* pathKey;   // "Left Header Picture"
    const char* scaleKey;  // "Left Header Picture Scale"
};
inline constexpr std::array<PictureKeys, 6> kPictureKeys = {{
    {Slot::LeftHeader, "Left Header Picture", "Left Header Picture Scale"},
    {Slot::CenterHeader, "Center Header Picture", "Center Header Picture Scale"},
    {Slot::RightHeader, "Right Header Picture", "Right Header Picture Scale"},
    {Slot::LeftFooter, "Left Footer Picture", "Left Footer Picture Scale"},
    {Slot::CenterFooter, "Center Footer Picture", "Center Footer Picture Scale"},
    {Slot::RightFooter, "Right Footer Picture", "Right Footer Picture Scale"},
}};
constexpr const PictureKeys& pictureKeys(Slot slot) { return kPictureKeys[static_cast<std::size_t>(slot)]; }
inline constexpr char kDefaultPicture[] = "";
inline constexpr char kDefaultPictureScale[] = "100";

// The sheet selection: Option13 works on every worksheet, Option14 on the positions listed in
// Text7. Neither option is stored; a window starts on Option13.
inline constexpr int kAllSheetsOption = 13;
inline constexpr int kListedSheetsOption = 14;
inline constexpr int kSheetListBox = 7;
inline constexpr char kSheetListKey[] = "Text7";
inline constexpr char kDefaultSheetList[] = "1 2 3";

// The output folder (Text8). Without a stored value it is the user's desktop folder, which
// only the caller knows.
inline constexpr int kOutputFolderBox = 8;
inline constexpr char kOutputFolderKey[] = "Text8";

// "Every Page": the menu's Options > Also Stamp First and Even Pages, stored as an option is
// ("True"/"False"); off unless stored.
inline constexpr char kEveryPageKey[] = "Every Page";
inline constexpr char kDefaultEveryPage[] = "False";

// The selected tab page, as its 0-based index.
inline constexpr char kTabKey[] = "TabSel";
inline constexpr char kDefaultTab[] = "0";

// The stored options and texts: the option pairs of the slots and the texts Text1..8.
inline constexpr int kStoredOptions = 2 * static_cast<int>(kSlots.size());
inline constexpr int kTextBoxes = kOutputFolderBox;

// "Option1".."Option12", "Text1".."Text8": options and texts are stored under their design name.
std::string optionKey(int option);
std::string textKey(int box);
// The default of a stored option: an append option is selected, a clear option not.
const char* optionDefault(int option);

struct ComboKey {
    int combo;        // the combo box's design number
    const char* key;  // its settings key
};

// The order the restore puts the font boxes back in, the font-name boxes first, then the
// font-size boxes in the same order of slots.
inline constexpr std::array<Slot, 6> kRestoreSlotOrder = {Slot::LeftHeader,   Slot::RightHeader, Slot::CenterFooter,
                                                          Slot::CenterHeader, Slot::LeftFooter,  Slot::RightFooter};

constexpr std::array<ComboKey, 6> fontNameKeys() {
    std::array<ComboKey, 6> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = {slotInfo(kRestoreSlotOrder[i]).fontNameCombo, slotInfo(kRestoreSlotOrder[i]).fontNameKey};
    return keys;
}
constexpr std::array<ComboKey, 6> fontSizeKeys() {
    std::array<ComboKey, 6> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i] = {slotInfo(kRestoreSlotOrder[i]).fontSizeCombo, slotInfo(kRestoreSlotOrder[i]).fontSizeKey};
    return keys;
}
// In the order the restore puts them back.
inline constexpr std::array<ComboKey, 6> kFontNameKeys = fontNameKeys();
inline constexpr std::array<ComboKey, 6> kFontSizeKeys = fontSizeKeys();

namespace schema_check {

// A design name is its kind followed by its number; the table holds both so that the window
// can find a control by either, and these checks keep the two in step.
constexpr bool namesNumber(std::string_view name, std::string_view kind, int number) {
    if (name.substr(0, kind.size()) != kind) return false;
    int value = 0;
    for (const char c : name.substr(kind.size())) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return name.size() > kind.size() && value == number;
}

constexpr bool consistent() {
    for (std::size_t i = 0; i < kSlotTable.size(); ++i) {
        const SlotInfo& s = kSlotTable[i];
        const int n = static_cast<int>(i) + 1;
        if (s.slot != kSlots[i] || s.textBox != n || s.appendNumber != 2 * n - 1 || s.clearNumber != 2 * n)
            return false;
        if (!namesNumber(s.textControl, "Text", s.textBox) || !namesNumber(s.appendOption, "Option", s.appendNumber) ||
            !namesNumber(s.clearOption, "Option", s.clearNumber) ||
            !namesNumber(s.fontNameControl, "Combo", s.fontNameCombo) ||
            !namesNumber(s.fontSizeControl, "Combo", s.fontSizeCombo))
            return false;
    }
    return namesNumber(kSheetListKey, "Text", kSheetListBox) && namesNumber(kOutputFolderKey, "Text", kOutputFolderBox);
}

}  // namespace schema_check

// The restore and the save-on-change handlers walk Text1..6 and Option1..12 by number in the
// order of the slots.
static_assert(schema_check::consistent(), "A slot's design names and numbers disagree.");

}  // namespace qm::job
