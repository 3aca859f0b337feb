// The host of the run's tests: it records what the run does to the window (the order of its
// steps and reads, the messages, the reports with their lines) and runs the offloaded work in
// place, with hooks before and after.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "batch/batch_run.h"
#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "support/fake_job.h"
#include "support/recording_message_boxes.h"

using namespace qm::batch;
using qm::app::Answer;
using qm::app::Buttons;
using qm::app::Icon;
using qm::job::Slot;
using qm::test::okBox;
using qm::test::ShownBox;
using qm::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Location text passed to reportLine and matched by LineCounter, so that only reports made under
// it count as the run's own; the composers' reports carry other locations.
const std::string kRun = "in Tessaline2021/08/31.Form1.PushButton4_Click ";
const std::string kTitle = "Quillmarch";

// Runs the work in place, noting it in the timeline; hooks run before and after.
class RecordingOffloader : public Offloader {
public:
    // Holds a reference to the host's timeline, so offloads land in the same vector as the host's
    // entries; in Host, events is declared before offloader_, so it is built first, and that order
    // must stay.
    explicit RecordingOffloader(std::vector<std::string>& events) : events_(events) {}
    std::function<void(int call)> before;
    std::function<void(int call)> after;
    bool inside = false;
    int calls = 0;

    void run(const std::function<void()>& work) override {
        // Calls are numbered from 1 over the offloader's whole life, not per run (a second run
        // goes on from 4 to 8); within a file's steps the second offload is its save, which is why
        // tests act at call 2.
        const int call = ++calls;
        events_.push_back("offload");
        // before runs while inside is still false; if it throws, the work does not run.
        if (before) before(call);
        inside = true;
        try {
            work();
        } catch (...) {
            // Cleared before rethrowing so a failed work does not leave inside true for later
            // checks; after is then skipped.
            inside = false;
            throw;
        }
        inside = false;
        if (after) after(call);
    }

private:
    std::vector<std::string>& events_;
};

// Returns one fixed time on every call, so a test can tell whether a saved time came from the
// run's clock.
class FixedClock : public Clock {
public:
    explicit FixedClock(std::time_t at) : at_(at) {}
    std::time_t now() const override { return at_; }

private:
    std::time_t at_;
};

class Host : public RunHost {
public:
    Host() {
        // Records only the run's reads, then forwards every read to the test's onRead; recording
        // first keeps the read in events even when the hook throws.
        job_.onRead = [this](const std::string& control) {
            // The run's own reads; the composers' reads are their tests' business.
            if (control == "rows" || control == "Text8" || control.starts_with("row ") ||
                (control.starts_with("Option") && control != "Option13"))
                events.push_back("read " + control);
            if (onRead) onRead(control);
        };
        // Turns each shown box into one entry: the run's reports become "report N" by their line,
        // other error reports "composer report", and any other box its text.
        boxes.onShow = [this](const ShownBox& box) {
            if (auto line = qm::test::RecordingMessageBoxes::reportLine(box, kRun))
                events.push_back("report " + std::to_string(*line));
            else if (box.title == qm::app::kErrorReportTitle)
                events.push_back("composer report");
            else
                events.push_back("box " + box.text);
            if (onBox) onBox(box);
        };
    }

    qm::test::FakeJob job_;
    qm::test::RecordingMessageBoxes boxes;
    // Shows its reports through boxes, so they reach onShow; boxes is declared first, so it is
    // built before this.
    qm::app::MessageBoxReporter reporter_{boxes};
    std::vector<std::string> events;
    RecordingOffloader offloader_{events};
    ApplicationFactory factory = engineApplicationFactory();
    std::vector<std::string> openElsewhere;
    std::function<void(const std::string&)> onRead;
    std::function<void(const ShownBox&)> onBox;
    std::function<void()> onYield;
    // When set, reports go to it instead of reporter_, so they bypass boxes, events and
    // reportLines.
    qm::app::ErrorReporter* otherReporter = nullptr;

    qm::job::JobSource& job() override { return job_; }
    qm::app::ErrorReporter& reporter() override { return otherReporter ? *otherReporter : reporter_; }
    qm::app::MessageBoxes& messageBoxes() override { return boxes; }
    std::string applicationTitle() override { return kTitle; }
    Offloader& offloader() override { return offloader_; }
    ApplicationFactory applicationFactory() override { return factory; }
    const Clock* fixedClock = nullptr;
    const Clock& clock() override { return fixedClock ? *fixedClock : RunHost::clock(); }
    std::vector<std::string> workbooksOpenElsewhere() override {
        events.push_back("open elsewhere?");
        return openElsewhere;
    }
    void yield() override {
        events.push_back("yield");
        if (onYield) onYield();
    }
    void showBusyPointer() override { events.push_back("busy"); }
    void showDefaultPointer() override { events.push_back("default"); }
    // Like the window's bar, it shows 0 to 100 only.
    void setProgressValue(double percent) override {
        // Throws rather than clamps, so a run that computes, say, row 5 of 4 (125) fails instead
        // of passing unseen.
        if (percent < 0 || percent > 100) throw std::out_of_range("The bar shows 0 to 100.");
        std::ostringstream out;
        out << "value " << percent;
        events.push_back(out.str());
    }
    void setProgressText(const std::string& text) override { events.push_back("text " + text); }

    // The report lines of the run, in order.
    std::vector<int> reportLines() const {
        // Takes lines from boxes.shown, so reports sent to otherReporter are not counted here.
        std::vector<int> lines;
        for (const ShownBox& box : boxes.shown)
            if (auto line = qm::test::RecordingMessageBoxes::reportLine(box, kRun)) lines.push_back(*line);
        return lines;
    }
};

// What the run does for file `i` of a list of `rows`, when it goes well.
inline std::vector<std::string> fileSteps(int i, int rows, const std::string& name) {
    std::ostringstream value;
    // Same stream formatting as setProgressValue, so the entries match exactly: file 1 of 4 gives
    // 1 / 4 * 100 = 25, written "value 25".
    value << "value " << static_cast<double>(i) / rows * 100.0;
    return {"yield",
            "busy",
            "read rows",
            value.str(),
            "read row " + std::to_string(i),
            "text Processing: " + name,
            "yield",
            "offload",
            "read Option1",
            "read Option3",
            "read Option5",
            "read Option7",
            "read Option9",
            "read Option11",
            "busy",
            "read Text8",
            "yield",
            "offload"};
}

inline std::string headerOf(const std::string& path, int sheet, HfPart part) {
    return qm::wb::Workbook::open(path)->headerFooter(sheet, part);
}

inline std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    // Names only, sorted so comparisons do not depend on directory order; folders are listed too.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace
