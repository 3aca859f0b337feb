// The common error report. Procedures that report failures trap every failure of their own
// steps (and of what those steps call), show one report naming the procedure and the numbered
// line that failed, and then carry on with the next step.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace qm::app {

inline constexpr char kErrorReportTitle[] = "Application Error";

// Where reports are shown: a message box in the window, stderr in the headless command.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    // Returns when the report has been seen (the user closed the box).
    virtual void showErrorReport(const std::string& description, const std::string& location, int line) = 0;
};

// A report's sentence on one line, for a line of text or a table's cell: its line breaks become
// single spaces.
std::string onOneLine(const std::string& sentence);

// The report's text: description, CR LF, location, "at line ", the number, CR, CR, and the
// request to mail a screenshot to the support address.
std::string errorReportText(const std::string& description, const std::string& location, int line);

// "in Tessaline2021/08/31.<module>.<procedure> " (note the trailing blank).
std::string locationText(const std::string& module, const std::string& procedure);

// The reporting procedures' locations.
namespace location {
inline constexpr char kFormLoad[] = "in Tessaline2021/08/31.Form1.Form_Load ";
inline constexpr char kAddAll[] = "in Tessaline2021/08/31.Form1.PushButton1_Click ";
inline constexpr char kContact[] = "in Tessaline2021/08/31.Form1.PushButton2_Click ";
inline constexpr char kAddFiles[] = "in Tessaline2021/08/31.Form1.PushButton3_Click ";
inline constexpr char kBatchRun[] = "in Tessaline2021/08/31.Form1.PushButton4_Click ";
inline constexpr char kCodesHelp[] = "in Tessaline2021/08/31.Form1.PushButton5_Click ";
inline constexpr char kSamples[] = "in Tessaline2021/08/31.Form1.PushButton6_Click ";
inline constexpr char kSheetListHelp[] = "in Tessaline2021/08/31.Form1.PushButton7_Click ";
inline constexpr char kClearList[] = "in Tessaline2021/08/31.Form1.PushButton8_Click ";
inline constexpr char kOutputFolder[] = "in Tessaline2021/08/31.Form1.PushButton9_Click ";
inline constexpr char kPicture[] = "in Tessaline2021/08/31.Form1.mnuPicture_Click ";
inline constexpr char kRemovePicture[] = "in Tessaline2021/08/31.Form1.mnuRemovePicture_Click ";
// The folder scan lives in a module that carries another project prefix.
inline constexpr char kFolderScan[] = "in Brindlecove2021/08/31.AddFolder.GetSubDirectories2016 ";
}  // namespace location

// The description a report gives for a failure that carries no text of its own.
inline constexpr char kUnknownFailure[] = "An unexpected failure occurred.";

// The trap of one reporting procedure. Each numbered step runs through step() or test();
// a failure is reported with that step's line and the procedure goes on.
class Trap {
public:
    Trap(ErrorReporter& reporter, std::string location) : reporter_(reporter), location_(std::move(location)) {}

    // Runs one step. Returns false when it failed (and was reported).
    template <class F>
    bool step(int line, F&& f) {
        try {
            std::forward<F>(f)();
            return true;
        } catch (const std::exception& e) {
            report(e.what(), line);
        } catch (...) {
            report(kUnknownFailure, line);
        }
        return false;
    }

    // Tests a condition. A test that fails is reported and counts as passed, so the
    // statements it guards run.
    template <class F>
    bool test(int line, F&& condition) {
        bool result = true;
        step(line, [&] { result = static_cast<bool>(std::forward<F>(condition)()); });
        return result;
    }

    // Reports what a step found that the user should hear of, though nothing failed.
    void note(int line, const std::string& description) { report(description, line); }

    const std::string& location() const { return location_; }
    int reportCount() const { return reports_; }

private:
    void report(const std::string& description, int line) {
        ++reports_;
        reporter_.showErrorReport(description, location_, line);
    }

    ErrorReporter& reporter_;
    std::string location_;
    int reports_ = 0;
};

}  // namespace qm::app
