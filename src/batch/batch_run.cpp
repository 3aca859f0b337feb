#include "batch/batch_run.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "auxiliary/paths.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "batch/output_guard.h"
#include "batch/prefetch.h"
#include "batch/spreadsheet_session.h"

namespace qm::batch {

namespace {

// The numbered lines of the run's steps, as its reports quote them (the slots' lines are in
// kSlotSteps).
namespace line {
constexpr int kRowsCheck = 104;
constexpr int kFolderCheck = 106;
constexpr int kOpenApplicationCheck = 108;
constexpr int kFileCount = 110;
constexpr int kYieldBeforeFile = 112;
constexpr int kBusyPointer = 114;
constexpr int kProgressValue = 116;
constexpr int kReadRow = 118;
constexpr int kProgressText = 120;
constexpr int kYieldBeforeOpen = 122;
constexpr int kOpen = kOpenLine;
constexpr int kTakeWorkbook = 126;
constexpr int kBusyPointerAgain = 164;
constexpr int kOutputPath = 166;
constexpr int kTidyPath = 168;
constexpr int kTidyPathAgain = 170;
constexpr int kYieldBeforeSave = 172;
constexpr int kSave = 174;
constexpr int kQuit = 176;
constexpr int kDefaultPointer = 184;
constexpr int kProgressReset = 186;
constexpr int kCaptionReset = 188;
constexpr int kDoneMessage = 190;
constexpr int kNoFolderMessage = 192;
constexpr int kNoFilesMessage = 194;
}  // namespace line

bool heavy(const std::string& path, std::uintmax_t from) {
    if (from == 0) return true;
    const Result<platform::FileStatus> st = platform::statusOf(path);
    return st && st->type == platform::FileType::Regular && st->size >= from;
}

}  // namespace

void Offloader::waitUntil(const std::function<bool()>& ready) {
    // Most waits are for a workbook the other thread is about to finish, a few tens of
    // microseconds away. Looking for it a while before sleeping spares that thread the system
    // call that wakes a sleeper, and this one the time it takes to be woken: on the small
    // workload the run took about 5% less. With one core the other thread needs this one's
    // turn, so it sleeps at once.
    static const bool spin = std::thread::hardware_concurrency() > 1;
    if (spin) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        do {
            for (int i = 0; i < 64; ++i) {
                if (ready()) return;
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
        } while (std::chrono::steady_clock::now() < until);
    }
    std::unique_lock<std::mutex> lock(signal_.mutex);
    signal_.woken.wait(lock, ready);
}

void Offloader::wake() {
    // Taking the lock orders this wake after a waiter's test of `ready()`: none is lost.
    std::lock_guard<std::mutex> lock(signal_.mutex);
    signal_.woken.notify_all();
}

const Clock& RunHost::clock() {
    static const Clock system;
    return system;
}

std::vector<std::string> RunHost::listedRows(int rows) {
    std::vector<std::string> paths;
    for (int row = 1; row <= rows; ++row)
        if (std::optional<std::string> path = upcomingRow(row)) paths.push_back(std::move(*path));
    return paths;
}

// Runs heavy work through the offloader. Once the run is abandoned, the work's failure (a
// cancelled save) is nobody's concern: the program is ending.
void BatchRun::offload(const std::function<void()>& work) {
    try {
        host_.offloader().run(work);
    } catch (...) {
        if (!abandoned_) throw;
    }
}

bool RefusedForPassword(const wb::Error& e) {
    return e.kind() == wb::ErrorKind::Encrypted || e.kind() == wb::ErrorKind::WrongPassword;
}

bool OpenWithAskedPassword(const std::function<app::PasswordAnswer(bool again)>& ask,
                           const std::function<void(const wb::Passwords&)>& open,
                           const std::function<void(const std::string&)>& keep) {
    for (bool again = false;; again = true) {
        app::PasswordAnswer answer = ask(again);
        if (answer.skipped) {
            wb::Passwords::forget(answer.password);
            return false;
        }
        try {
            open(wb::Passwords({answer.password}));
            if (answer.forTheRest) keep(answer.password);
            wb::Passwords::forget(answer.password);
            return true;
        } catch (const wb::Error& e) {
            wb::Passwords::forget(answer.password);
            if (!RefusedForPassword(e)) throw;
        } catch (...) {
            wb::Passwords::forget(answer.password);
            throw;
        }
    }
}

std::unique_ptr<xl::Application> BatchRun::openWithAskedPassword(const std::string& source, const wb::Error& refusal) {
    const ApplicationFactory factory = host_.applicationFactory();
    // Opened ahead before the user gave a password for the rest of the run, it may open now.
    if (remembered_ > 0) {
        try {
            return OpenAndPreload(factory, source);
        } catch (const wb::Error& e) {
            if (!RefusedForPassword(e)) throw;
        }
    }
    std::unique_ptr<xl::Application> instance;
    const bool opened =
        OpenWithAskedPassword([&](bool again) { return host_.askPassword(source, again); },
                              [&](const wb::Passwords& given) {
                                  instance = factory();
                                  if (!instance)
                                      throw std::runtime_error("The spreadsheet application could not be started.");
                                  const auto open = [&] { instance->workbooks().Open(source, &given); };
                                  if (heavy(source, host_.offloadFrom()))
                                      offload(open);
                                  else
                                      open();
                              },
                              [&](const std::string& password) {
                                  host_.rememberPassword(password);
                                  ++remembered_;
                              });
    if (!opened) throw wb::Error(refusal.kind(), refusal.what());
    return instance;
}

void BatchRun::yieldAt(app::Trap& trap, int line) {
    trap.step(line, [&] { host_.yield(); });
}

// One row of the run, steps 112 to 180: opened (or taken from what was read ahead), stamped by
// the six composers, saved and closed. Returns false when the run was abandoned meanwhile.
bool BatchRun::runRow(int i, int n, app::Trap& trap, Prefetcher& ahead, OutputGuard& guard) {
    job::JobSource& job = host_.job();
    yieldAt(trap, line::kYieldBeforeFile);
    if (abandoned_) return false;
    trap.step(line::kBusyPointer, [&] { host_.showBusyPointer(); });
    // Set before the file is worked on: the first of four files shows 25.
    if (host_.showsProgress()) {
        trap.step(line::kProgressValue, [&] {
            const int rows = job.rowCount();
            if (rows <= 0) throw std::domain_error("The file list is empty now, so no progress can be shown.");
            host_.setProgressValue(static_cast<double>(i) / rows * 100.0);
        });
    }
    std::string source;
    host_.startFile(source);
    if (!trap.step(line::kReadRow, [&] { source = job.rowText(i); })) return true;
    host_.startFile(source);
    trap.step(line::kProgressText, [&] { host_.setProgressText(kProcessingPrefix + aux::FileNameOfPath(source)); });
    yieldAt(trap, line::kYieldBeforeOpen);
    if (abandoned_) return false;

    // Opening reads every worksheet's header and footer ahead, away from the window's
    // thread, so the composers below are quick.
    std::unique_ptr<xl::Application> instance;
    const auto expectNext = [&] {
        if (i >= n) return;
        std::vector<std::string> next;
        for (int k = i + 1; k <= std::min(n, i + static_cast<int>(Prefetcher::kDeepest)); ++k) {
            auto path = host_.upcomingRow(k);
            if (!path) break;
            next.push_back(*path);
        }
        ahead.expect(next);
    };
    // A workbook that could not be opened is reported once, by the open: the steps that would
    // only say again that there is nothing to stamp, save or quit are left out for it.
    const bool opened = trap.step(line::kOpen, [&] {
        try {
            if (ahead.holds(source)) {
                instance = ahead.take();
                return;
            }
            // Nothing was read ahead for this row (the first, or one whose prefetch was
            // dropped): the next rows start in the background now, beside this open.
            ahead.drop();
            expectNext();
            const ApplicationFactory factory = host_.applicationFactory();
            if (heavy(source, host_.offloadFrom()))
                offload([&] { instance = OpenAndPreload(factory, source); });
            else
                instance = OpenAndPreload(factory, source);
        } catch (const wb::Error& refusal) {
            if (refusal.kind() != wb::ErrorKind::Encrypted && refusal.kind() != wb::ErrorKind::WrongPassword) throw;
            instance = openWithAskedPassword(source, refusal);
        }
    });
    expectNext();
    if (abandoned_) return false;

    const bool unopened = !opened && !instance;
    xl::Workbook* book = nullptr;
    if (!unopened)
        trap.step(line::kTakeWorkbook, [&] {
            if (!instance) throw std::runtime_error("The workbook \"" + source + "\" is not open.");
            xl::Workbooks& books = instance->workbooks();
            book = &books.item(books.count());
        });
    // What the open left aside (a sheet entry that is no worksheet) is said, and the
    // workbook is stamped and saved all the same.
    if (book)
        for (const std::string& notice : book->notices()) trap.note(line::kTakeWorkbook, notice);

    for (const SlotStep& s : kSlotSteps) {
        // A slot the job leaves out is not read at all: each workbook keeps its own text there.
        if (!job.stampsSlot(s.slot)) continue;
        // The option is read right before its composer runs.
        if (trap.test(s.optionLine, [&] { return job.appendOption(s.slot); })) {
            if (!unopened) trap.step(s.appendLine, [&] { s.append(book, job, host_.reporter()); });
        } else {
            if (!unopened) trap.step(s.clearAndUseLine, [&] { s.clearAndUse(book, job, host_.reporter()); });
        }
    }

    trap.step(line::kBusyPointerAgain, [&] { host_.showBusyPointer(); });
    std::string output;
    std::optional<OutputGuard::Key> written;  // the saved file, as the guard found it
    trap.step(line::kOutputPath, [&] {
        // Saved in place, a workbook's output folder is its own: the save is then the one a run
        // into the source's folder makes, which replaces only the file it read, unchanged since.
        const std::string folder = job.savesInPlace() ? aux::FolderOfPath(source) : job.outputFolder();
        output = folder + platform::separatorFor(folder) + aux::FileNameOfPath(source);
    });
    trap.step(line::kTidyPath, [&] { output = aux::CollapseBackslashes(output); });
    trap.step(line::kTidyPathAgain, [&] { output = aux::CollapseBackslashes(output); });
    // Nothing is deleted before saving: SaveAs writes beside the output and renames over
    // it when complete, so a save that fails keeps the old file, and an output that is
    // the source itself is replaced only by the finished workbook.
    yieldAt(trap, line::kYieldBeforeSave);
    if (abandoned_) return false;
    if (!unopened && trap.step(line::kSave, [&] {
            if (!book) throw std::runtime_error("The workbook \"" + source + "\" is not open, so it cannot be saved.");
            if (const Status chosen = choosesAWorksheet(*book, job); !chosen)
                throw std::runtime_error(chosen.fault().what);
            if (const Status may = host_.maySave(source); !may) throw std::runtime_error(may.fault().what);
            // The output is looked at once: the guard's check and the save share what is there.
            const wb::SaveTarget target = wb::lookAtSaveTarget(output);
            const OutputGuard::Key from = guard.check(source, target);
            std::optional<platform::FileStatus> atOutput;  // the file at the output once saved
            const std::time_t now = host_.clock().now();
            const auto save = [&] {
                atOutput = book->SaveAs(
                    target, [this](double) { return !abandoned_.load(); }, now);
            };
            if (heavy(source, host_.offloadFrom()))
                offload(save);
            else
                save();
            if (atOutput) written = OutputGuard::keyOf(*atOutput);
            guard.saved(from, source, written);
        })) {
        ++result_.saved;
        host_.savedFile(output);
    }
    ahead.forgetIfSameFile(output, written);
    if (abandoned_) return false;
    if (!unopened)
        trap.step(line::kQuit, [&] {
            if (!instance)
                throw std::runtime_error("There is no spreadsheet application to quit for \"" + source + "\".");
            instance->Quit();
        });
    ahead.dispose(std::move(instance));  // 178
    book = nullptr;                      // 180
    return true;
}

void BatchRun::PushButton4_Click() {
    if (isProcessing_) return;  // 100
    isProcessing_ = true;       // 102
    result_ = RunResult{};

    job::JobSource& job = host_.job();
    app::Trap trap(host_.reporter(), app::location::kBatchRun);
    const std::string title = host_.applicationTitle();
    auto message = [&](int line, const char* text) {
        trap.step(line, [&] { host_.messageBoxes().show(text, title, app::Buttons::Ok, app::Icon::None); });
    };

    if (trap.test(line::kRowsCheck, [&] { return job.rowCount() == 0; })) {
        result_.outcome = RunOutcome::NoFiles;
        message(line::kNoFilesMessage, kNoFilesMessage);
    } else if (trap.test(line::kFolderCheck,
                         [&] { return !job.savesInPlace() && !aux::FolderExists(job.outputFolder()); })) {
        result_.outcome = RunOutcome::NoOutputFolder;
        message(line::kNoFolderMessage, kNoFolderMessage);
    } else if (trap.test(line::kOpenApplicationCheck, [&] {
                   return StopForOpenExcel(host_.workbooksOpenElsewhere(), host_.messageBoxes(), title);
               })) {
        // The user keeps the workbooks open where they are: nothing is touched.
        result_.outcome = RunOutcome::KeptOpen;
    } else {
        // The number of files is fixed here: rows added during the run are not part of it.
        int n = 0;
        trap.step(line::kFileCount, [&] { n = job.rowCount(); });
        // The next workbooks open in the background while this one is stamped and saved.
        Prefetcher ahead(host_.applicationFactory(), host_.offloader());
        OutputGuard guard;
        guard.listed(host_.listedRows(n));

        for (int i = 1; i <= n; ++i)
            if (!runRow(i, n, trap, ahead, guard)) return;

        trap.step(line::kDefaultPointer, [&] { host_.showDefaultPointer(); });
        trap.step(line::kProgressReset, [&] { host_.setProgressValue(0); });
        trap.step(line::kCaptionReset, [&] { host_.setProgressText(kProgressCaption); });
        message(line::kDoneMessage, kDoneMessage);
    }
    isProcessing_ = false;  // 196
}

}  // namespace qm::batch
