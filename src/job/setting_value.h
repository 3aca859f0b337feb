// The forms of the values the settings store keeps, read the same way by the window's restore
// and by the stored job of the headless command: a value one of them refuses, the other
// refuses with the same sentence.
#pragma once

#include <optional>
#include <string>

namespace qm::job {

// "True" or "False", as option keys are written.
std::string booleanText(bool value);
// An option key's text as a Boolean: "True"/"False" in any letter case, or a plain decimal
// number with an optional sign and point, no exponent (0 false, any other true); blanks and
// tabs around are allowed. Nothing for any other text.
std::optional<bool> parseBoolean(const std::string& text);
// "TabSel" as a page index: a decimal whole number, blanks around allowed.
std::optional<int> parseTabIndex(const std::string& text);

// Whether a slot's font size is one Excel prints: a whole number from 1 to 409, in at most
// three digits. Any other text would not end the font code where it should ("9&R" would move
// the slot's text into the right section). The run stamps no slot whose size is not one (an
// empty size aside, which leaves the font code's "&" alone, as the window always has), and the
// command refuses such a size on its command line.
bool isPrintedFontSize(const std::string& size);

// The sentence for a stored option text that parseBoolean refuses.
std::string refusedBooleanSentence(const std::string& key, const std::string& text);
// parseBoolean, or std::runtime_error with refusedBooleanSentence.
bool settingToBool(const std::string& key, const std::string& text);
// parseTabIndex, or std::runtime_error with a sentence naming the key and the text.
int settingToTabIndex(const std::string& key, const std::string& text);

}  // namespace qm::job
