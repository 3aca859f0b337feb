// Modal message boxes, behind an interface: the window shows them with Qt, tests answer them
// from a script. The text is passed exactly as the program words it; CR LF and a lone CR are
// line breaks.
#pragma once

#include <string>

#include "app/error_report.h"

namespace qm::app {

enum class Buttons { Ok, YesNo };
enum class Icon { None, Exclamation };
enum class Answer { Ok, Yes, No };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box and returns when the user has answered it.
    virtual Answer show(const std::string& text, const std::string& title, Buttons buttons, Icon icon) = 0;
};

// The error report as a message box: the report's text, the exclamation icon, one OK button,
// titled "Application Error".
class MessageBoxReporter : public ErrorReporter {
public:
    explicit MessageBoxReporter(MessageBoxes& boxes) : boxes_(boxes) {}
    void showErrorReport(const std::string& description, const std::string& location, int line) override {
        boxes_.show(errorReportText(description, location, line), kErrorReportTitle, Buttons::Ok, Icon::Exclamation);
    }

private:
    MessageBoxes& boxes_;
};

}  // namespace qm::app
