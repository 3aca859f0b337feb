// The run behind "Start Changing Headers and Footers" (PushButton4_Click): it checks that there
// is work and a place to put it, asks when a listed workbook is open in an editor, and then for every
// row of the file list opens the workbook in a fresh instance, lets the six composers stamp it,
// saves it under its own file name into the output folder and quits the instance. Each step
// carries its line number; a step that fails is reported with that number and the run goes on.
//
// The run lives on the window's thread and reads the job from the window at the moment each
// step needs a value. Opening a workbook and saving it are handed to an Offloader, so the window
// keeps answering while the engine works.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/error_report.h"
#include "app/message_boxes.h"
#include "batch/automation.h"
#include "batch/composers.h"
#include "job/job_source.h"
#include "platform/result.h"
#include "workbook/passwords.h"

namespace qm::batch {

// Asks for a protected workbook's password until `open` takes one: `ask(again)` is the user's
// answer (`again`: the last one did not open it), `open(passwords)` tries it and throws the
// workbook's refusal, `keep(password)` keeps one given for the rest. False when the user skips;
// what `open` throws for another reason goes on. Every password given is forgotten here.
bool OpenWithAskedPassword(const std::function<app::PasswordAnswer(bool again)>& ask,
                           const std::function<void(const wb::Passwords&)>& open,
                           const std::function<void(const std::string&)>& keep);
// Whether a refusal is one a password may lift.
bool RefusedForPassword(const wb::Error& e);

inline constexpr char kNoFilesMessage[] = "No files added.";
inline constexpr char kNoFolderMessage[] = "Folder does not exist. Please select another folder.";
inline constexpr char kDoneMessage[] = "Done.";
inline constexpr char kProgressCaption[] = "Progress Bar";
inline constexpr char kProcessingPrefix[] = "Processing: ";
// The line of the run's step that opens a workbook: what it reports is the workbook's cause.
inline constexpr int kOpenLine = 124;

// Runs a piece of work and returns when it has finished; a failure of the work is thrown to
// the caller. The window's version runs it on its worker thread and keeps handling events
// meanwhile.
//
// It also carries the run's one way of waiting for work under way on another thread (the
// workbooks opened ahead): waitUntil() returns once `ready()` holds, testing it again at every
// wake(). By default it blocks the caller; the window's version handles its events meanwhile.
class Offloader {
public:
    virtual ~Offloader() = default;
    virtual void run(const std::function<void()>& work) = 0;
    virtual void waitUntil(const std::function<bool()>& ready);
    // Called from any thread once something a waitUntil() may be waiting for has happened.
    virtual void wake();

private:
    // What the default wait blocks on; a copied offloader gets its own.
    struct Signal {
        Signal() = default;
        Signal(const Signal&) {}
        Signal& operator=(const Signal&) { return *this; }
        std::mutex mutex;
        std::condition_variable woken;
    };
    Signal signal_;
};

// Runs the work in the caller's thread.
class InlineOffloader : public Offloader {
public:
    void run(const std::function<void()>& work) override { work(); }
};

// Where a run takes the time its saves give the zip entries they write without a time of their
// own to keep: the system's clock, unless a test puts a fixed one in its place.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::time_t now() const { return std::time(nullptr); }
};

// How a run ended, and how many workbooks it saved.
enum class RunOutcome {
    NoFiles,         // the file list is empty: "No files added."
    NoOutputFolder,  // the output folder does not exist
    KeptOpen,        // a listed workbook is open in an editor and the user chose not to go on
    Ran,
};

struct RunResult {
    RunOutcome outcome = RunOutcome::Ran;
    int saved = 0;  // workbooks whose SaveAs succeeded
};

// Where the run works: the job, where reports and messages go, the pointer, the progress bar,
// and the event loop it yields to. The window is one host; the headless command is another,
// with no pointer, progress or event loop (see headless_host.h).
class RunHost {
public:
    virtual ~RunHost() = default;
    virtual job::JobSource& job() = 0;
    virtual app::ErrorReporter& reporter() = 0;
    virtual app::MessageBoxes& messageBoxes() = 0;
    virtual std::string applicationTitle() = 0;
    virtual Offloader& offloader() = 0;
    virtual ApplicationFactory applicationFactory() = 0;
    // The system's clock by default.
    virtual const Clock& clock();
    // The listed workbooks that an editor has open (their lock files say so): the run asks
    // before it starts when there are any. None by default.
    virtual std::vector<std::string> workbooksOpenElsewhere() { return {}; }
    // Whether the run may save the workbook read from `source`; when not, the fault's sentence
    // is the save's report and the workbook is not saved. Every workbook may, by default.
    virtual Status maySave(const std::string& /*source*/) { return {}; }

    // Lets the window handle pending events.
    virtual void yield() = 0;
    virtual void showBusyPointer() = 0;
    virtual void showDefaultPointer() = 0;
    // Percent; throws when the bar cannot show the value.
    virtual void setProgressValue(double percent) = 0;
    virtual void setProgressText(const std::string& text) = 0;
    // The run has read the path of the row it now works on (empty before the row is read);
    // what it reports until the next call concerns that workbook.
    virtual void startFile(const std::string& /*path*/) {}
    // The save of the workbook under way has succeeded (in a dry run: would succeed), as
    // `output`.
    virtual void savedFile(const std::string& /*output*/) {}
    // False for a host without a progress bar: the run then does not read the row count for it.
    virtual bool showsProgress() { return true; }

    // The path a row holds now, looked at without counting as the run's reading of the row:
    // the run opens that workbook ahead while it works on the one before. A host that
    // returns nothing gets no opening ahead.
    virtual std::optional<std::string> upcomingRow(int /*row*/) { return std::nullopt; }
    // Every path the list holds, looked at the same way: no save of the run may replace one
    // of them but its own source. By default the upcoming rows 1 to `rows`; the window gives
    // its whole list.
    virtual std::vector<std::string> listedRows(int rows);

    // A password-protected workbook that none of the run's passwords opens: the user's answer
    // to the question for its password (the window asks; by default, as in the command, the
    // answer is Skip). `again`: the password given before did not open it.
    virtual app::PasswordAnswer askPassword(const std::string& /*path*/, bool /*again*/) { return {}; }
    // A password the user wants tried on the run's other protected workbooks (the run's
    // instances try it from now on).
    virtual void rememberPassword(const std::string& /*password*/) {}

    // Workbooks of at least this many bytes are opened and saved through the offloader;
    // smaller ones take less time than the hand-over and run in place.
    virtual std::uintmax_t offloadFrom() { return 0; }
};

// One header/footer slot of the run: the line that reads its append option and the composer
// chosen by it, with that call's line.
struct SlotStep {
    using Composer = void (*)(xl::Workbook*, job::JobSource&, app::ErrorReporter&);
    job::Slot slot;
    int optionLine;
    Composer append;
    int appendLine;
    Composer clearAndUse;
    int clearAndUseLine;
};

inline constexpr std::array<SlotStep, 6> kSlotSteps = {{
    {job::Slot::LeftHeader, 128, AppendHeaderLeft, 130, ClearAndUseHeaderLeft, 132},
    {job::Slot::CenterHeader, 134, AppendHeaderCenter, 136, ClearAndUseHeaderCenter, 138},
    {job::Slot::RightHeader, 140, AppendHeaderRight, 142, ClearAndUseHeaderRight, 144},
    {job::Slot::LeftFooter, 146, AppendFooterLeft, 148, ClearAndUseFooterLeft, 150},
    {job::Slot::CenterFooter, 152, AppendFooterCenter, 154, ClearAndUseFooterCenter, 156},
    {job::Slot::RightFooter, 158, AppendFooterRight, 160, ClearAndUseFooterRight, 162},
}};

class OutputGuard;
class Prefetcher;

class BatchRun {
public:
    explicit BatchRun(RunHost& host) : host_(host) {}

    // The handler of the process button. Returns at once, doing nothing, while a run is under
    // way (it may be pressed again while the run yields to the event loop).
    void PushButton4_Click();

    bool isProcessing() const { return isProcessing_; }
    // How the last run ended; meaningful once PushButton4_Click has returned.
    const RunResult& result() const { return result_; }

    // The window is closing: a save under way is cancelled (it leaves no file behind and the
    // old output as it was), and the run takes no further step once its current one returns.
    // May be called from any thread.
    void abandon() { abandoned_ = true; }
    bool abandoned() const { return abandoned_; }

private:
    void offload(const std::function<void()>& work);
    void yieldAt(app::Trap& trap, int line);
    bool runRow(int i, int n, app::Trap& trap, Prefetcher& ahead, OutputGuard& guard);
    // Asks for the password of a protected workbook that `refusal` refused, until one opens it
    // or the user skips it (the refusal is then thrown).
    std::unique_ptr<xl::Application> openWithAskedPassword(const std::string& source, const wb::Error& refusal);

    RunHost& host_;
    bool isProcessing_ = false;
    RunResult result_;
    std::atomic<bool> abandoned_{false};
    int remembered_ = 0;  // passwords the user gave for the rest of the run
};

}  // namespace qm::batch
