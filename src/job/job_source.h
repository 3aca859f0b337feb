// The job a run carries out: six header/footer slots, the sheet selection, the output folder
// and the list of workbooks. The run and the composers read it through JobSource at the
// moment each step needs a value, so a value changed during a run reaches the later
// worksheets and files.
#pragma once

#include <array>
#include <string>

namespace qm::job {

// In the order the run stamps them.
enum class Slot { LeftHeader, CenterHeader, RightHeader, LeftFooter, CenterFooter, RightFooter };

inline constexpr std::array<Slot, 6> kSlots = {Slot::LeftHeader, Slot::CenterHeader, Slot::RightHeader,
                                               Slot::LeftFooter, Slot::CenterFooter, Slot::RightFooter};

// The controls that make up a slot, and the settings keys they are kept under (the text and
// the two options are stored under their control's name).
struct SlotInfo {
    Slot slot;
    const char* caption;          // frame caption, "Left Header"
    const char* property;         // page-setup property, "LeftHeader"
    const char* textControl;      // "Text1"
    const char* appendOption;     // "Option1"
    const char* clearOption;      // "Option2"
    const char* fontNameControl;  // "Combo1"
    const char* fontSizeControl;  // "Combo2"
    const char* fontNameKey;      // "Left Header Font Style"
    const char* fontSizeKey;      // "Left Header Font Size"
};

inline constexpr std::array<SlotInfo, 6> kSlotTable = {{
    {Slot::LeftHeader, "Left Header", "LeftHeader", "Text1", "Option1", "Option2", "Combo1", "Combo2",
     "Left Header Font Style", "Left Header Font Size"},
    {Slot::CenterHeader, "Center Header", "CenterHeader", "Text2", "Option3", "Option4", "Combo10", "Combo9",
     "Center Header Font Style", "Center Header Font Size"},
    {Slot::RightHeader, "Right Header", "RightHeader", "Text3", "Option5", "Option6", "Combo4", "Combo3",
     "Right Header Font Style", "Right Header Font Size"},
    {Slot::LeftFooter, "Left Footer", "LeftFooter", "Text4", "Option7", "Option8", "Combo8", "Combo7",
     "Left Footer Font Style", "Left Footer Font Size"},
    {Slot::CenterFooter, "Center Footer", "CenterFooter", "Text5", "Option9", "Option10", "Combo6", "Combo5",
     "Center Footer Font Style", "Center Footer Font Size"},
    {Slot::RightFooter, "Right Footer", "RightFooter", "Text6", "Option11", "Option12", "Combo12", "Combo11",
     "Right Footer Font Style", "Right Footer Font Size"},
}};

constexpr const SlotInfo& slotInfo(Slot slot) { return kSlotTable[static_cast<std::size_t>(slot)]; }

// Every read may fail (throw); the caller's error report shows the failure.
class JobSource {
public:
    virtual ~JobSource() = default;

    // The slot's append option (Option1, 3, ... 11): true means append mode, anything
    // else clear-and-use mode.
    virtual bool appendOption(Slot slot) = 0;
    virtual std::string fontName(Slot slot) = 0;
    virtual std::string fontSize(Slot slot) = 0;
    virtual std::string text(Slot slot) = 0;

    // Option13: every worksheet; otherwise the positions listed in Text7.
    virtual bool allSheets() = 0;
    virtual std::string sheetList() = 0;     // Text7
    virtual std::string outputFolder() = 0;  // Text8

    // The file list: its number of rows and the path in row `row` (1-based).
    virtual int rowCount() = 0;
    virtual std::string rowText(int row) = 0;
};

}  // namespace qm::job
