// The texts of the buttons that explain a job and offer a sample one: the list of header/footer
// codes, the help on the sheet list, the contact message, and the sample job with its question.
#pragma once

#include <array>
#include <string>

#include "app/maker.h"
#include "job/job_schema.h"

namespace qm::job {

// "Help - Show Shortcut List": the spreadsheet's own codes, then an example.
inline constexpr char kCodesHelp[] =
    "&P = Page #\r\n"
    "&N = Pages\r\n"
    "&D = Date\r\n"
    "&T = Time\r\n"
    "&F = Filename\r\n"
    "&A = Sheetname\r\n\r\n"
    "For example, you can put this in one of the textboxes:\r\n\r\n"
    "&P of &N in &F";

// "?" beside the sheet list; its lines break with a lone CR.
inline constexpr char kSheetListHelp[] =
    "Put\r\r1 2\r\rhere to change first and second sheet only.\r\rMake sure numbers are separated by a space.";

// "Additional Help": the sentence, directly followed by the contact page.
inline constexpr char kContactLead[] = "Questions? Please contact Team Varnhold at ";
inline std::string contactMessage() { return std::string(kContactLead) + app::maker::kContactPage; }

// "Load Sample/Example Files", after the samples are in the list.
inline constexpr char kSampleTextsQuestion[] =
    "Would you like to fill in the textboxes with a sample? (Note: If you entered anything into the textbox "
    "already, it will be removed)";

struct SampleText {
    Slot slot;
    const char* text;
};
// Set into the slots' texts in this order (the center header is emptied); then the "Clear
// existing header and use this" option of every slot is chosen, in the same order.
inline constexpr std::array<SampleText, 6> kSampleTexts = {{
    {Slot::LeftHeader, "&D"},
    {Slot::CenterHeader, ""},
    {Slot::RightHeader, "&T"},
    {Slot::LeftFooter, "File: &F"},
    {Slot::CenterFooter, "Sheet: &A"},
    {Slot::RightFooter, "Page &P of &N"},
}};

}  // namespace qm::job
