// Opening the next workbook of a run while the current one is stamped and saved, so that a
// batch keeps both cores busy. The run still takes each workbook at its own step: the opened
// instance is handed over only when the run reaches a row naming the same path, and a
// failure to open is thrown there, where the run reports it.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "batch/automation.h"

namespace qm::batch {

class Prefetcher {
public:
    // `wait` runs a blocking wait; the window passes one that keeps handling its events.
    using Wait = std::function<void(const std::function<void()>&)>;
    Prefetcher(ApplicationFactory factory, Wait wait);
    ~Prefetcher();
    Prefetcher(const Prefetcher&) = delete;
    Prefetcher& operator=(const Prefetcher&) = delete;

    // Starts opening `path` (and reading its headers and footers) in the background; any
    // earlier prefetch is dropped.
    void start(const std::string& path);
    // Whether a prefetch of exactly this path is under way or done.
    bool holds(const std::string& path) const;
    // The instance opened for the held path; throws what opening it threw.
    std::unique_ptr<Application> take();
    // A file has just been written: a prefetch of that same file read it too early.
    void forgetIfSameFile(const std::string& written);
    // Drops whatever is held, waiting for the background work to end.
    void drop();
    // Frees an instance the run is done with on the background thread. Most of its memory was
    // taken there, and glibc's allocator serves each thread from its own arena: freeing it
    // here would contend for that arena's lock with the next open, and every such wait is a
    // sleep and a wake-up.
    void dispose(std::unique_ptr<Application> done);

private:
    void work();

    ApplicationFactory factory_;
    Wait wait_;
    std::string path_;
    std::future<std::unique_ptr<Application>> result_;
    // One thread for the whole run, started with the first prefetch: a thread for each
    // workbook would cost more than opening a small one.
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::packaged_task<std::unique_ptr<Application>()> task_;
    bool hasTask_ = false;
    std::vector<std::unique_ptr<Application>> disposed_;
    std::atomic<bool> pending_{false};  // work for the worker, watched without the lock
    std::atomic<bool> wanted_{false};   // the run waits for the held workbook
    bool closing_ = false;
};

// Opens `path` in a fresh instance and reads every worksheet's header and footer ahead, then
// prepares the save while `keepGoing` (when given) says so. A worksheet that cannot be read is
// left for the composer that needs it.
std::unique_ptr<Application> OpenAndPreload(const ApplicationFactory& factory, const std::string& path,
                                            const std::function<bool()>& keepGoing = {});

}  // namespace qm::batch
