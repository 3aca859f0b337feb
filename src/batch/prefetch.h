// Opening the next workbook of a run while the current one is stamped and saved, so that a
// batch keeps both cores busy. The run still takes each workbook at its own step: the opened
// instance is handed over only when the run reaches a row naming the same path, and a
// failure to open is thrown there, where the run reports it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "batch/automation.h"
#include "batch/batch_run.h"
#include "batch/output_guard.h"

namespace qm::batch {

class Prefetcher {
public:
    // Waits for a workbook under way go through `waits` (the window keeps handling its events
    // meanwhile); the worker wakes it each time a workbook is ready.
    Prefetcher(ApplicationFactory factory, Offloader& waits);
    ~Prefetcher();
    Prefetcher(const Prefetcher&) = delete;
    Prefetcher& operator=(const Prefetcher&) = delete;

    // The paths of the rows that come next, in order, up to kDeepest of them. The first is
    // opened (and its headers and footers read) in the background, after those already held;
    // the second too when both are small files, so that a workbook that takes longer than
    // usual to read or to save does not hold up the other thread. Held paths that no longer
    // come next are dropped.
    static constexpr size_t kDeepest = 2;
    void expect(const std::vector<std::string>& paths);
    // Whether the next held prefetch is of exactly this path (under way or done).
    bool holds(const std::string& path) const;
    // The instance opened for that path; throws what opening it threw.
    std::unique_ptr<xl::Application> take();
    // A file has just been written: a prefetch of that same file read it too early. `key`,
    // when the caller has just looked it up, is which file is now at `written`.
    void forgetIfSameFile(const std::string& written, std::optional<OutputGuard::Key> key = std::nullopt);
    // Drops whatever is held, waiting for the background work on it to end.
    void drop();
    // Frees an instance the run is done with on the background thread. Most of its memory was
    // taken there, and glibc's allocator serves each thread from its own arena: freeing it
    // here would contend for that arena's lock with the next open, and every such wait is a
    // sleep and a wake-up.
    void dispose(std::unique_ptr<xl::Application> done);

private:
    // What the worker knows of a workbook it opens, shared with the run's side.
    struct Preparation {
        uint64_t number = 0;  // counted from the run's start, in the order of the rows
        // Set when it is dropped: the worker then stops preparing its save.
        std::atomic<bool> dropped{false};
        // Opened, and its save not prepared at the open: the worker may prepare it later,
        // when it has nothing else to do (set before it is offered, read after).
        xl::Workbook* book = nullptr;
        // The worker is preparing its save: the run waits for that to end before it takes it.
        std::atomic<bool> busy{false};
    };
    struct Held {
        std::string path;
        std::future<std::unique_ptr<xl::Application>> result;
        std::shared_ptr<Preparation> preparation;
    };
    void work();
    void enqueue(const std::string& path);
    void dropFrom(size_t first);
    void wakeWorker();
    // Prepares an opened workbook's save, worksheet by worksheet, while it stays ahead of the
    // run and is not dropped (on the worker).
    void prepareLater(Preparation& p);

    // Returns once the held result is ready, and the worker is not preparing its save,
    // through `waits_`.
    void waitFor(Held& held);

    ApplicationFactory factory_;
    Offloader& waits_;
    std::deque<Held> held_;  // the run's side, in the order the rows come
    uint64_t numbered_ = 0;  // the number of the last one held
    // The paths `expect` sized last time, with their sizes: most come again in the next call.
    std::vector<std::pair<std::string, std::optional<uint64_t>>> sized_;
    // The number of the last one the run took. The worker prepares a workbook's save while an
    // earlier one still waits for the run, or later, when it has opened every workbook asked
    // for: when the run waits for the worker instead, the save does that part itself, and
    // the two threads share the work.
    std::atomic<uint64_t> taken_{0};
    // One thread for the whole run, and a second when two sizeable workbooks wait, started as
    // they are needed: a thread for each workbook would cost more than opening a small one.
    std::thread threads_[2];
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<std::unique_ptr<xl::Application>()>> tasks_;
    // Workbooks opened and held whose saves the worker may prepare once nothing waits to be
    // opened, the latest last.
    std::vector<std::shared_ptr<Preparation>> unprepared_;
    std::vector<std::unique_ptr<xl::Application>> disposed_;
    bool closing_ = false;
    bool together_ = false;  // the two waiting workbooks may be read at once (under the mutex)
};

// Opens `path` in a fresh instance and reads every worksheet's header and footer ahead, then
// prepares the save while `keepGoing` (when given) says so. A worksheet that cannot be read
// makes the open fail (Workbooks::Open).
std::unique_ptr<xl::Application> OpenAndPreload(const ApplicationFactory& factory, const std::string& path,
                                                const std::function<bool()>& keepGoing = {});

}  // namespace qm::batch
