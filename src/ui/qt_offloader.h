// Runs the engine's heavy work (opening a workbook, saving it) on the window's one worker
// thread while the window's thread goes on handling events; and waits, handling events too,
// for the workbooks a run opens ahead.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "batch/batch_run.h"

namespace qm::ui {

class QtOffloader : public batch::Offloader {
public:
    QtOffloader() = default;
    ~QtOffloader() override;
    QtOffloader(const QtOffloader&) = delete;
    QtOffloader& operator=(const QtOffloader&) = delete;

    // Returns when `work` has finished on the worker; its failure is thrown here. Called on
    // the window's thread, one piece of work at a time.
    void run(const std::function<void()>& work) override;

    // Handles the window's events until `ready()` holds.
    void waitUntil(const std::function<bool()>& ready) override;
    void wake() override;

    // Waits until the work under way, if any, has finished. Safe to call from an event
    // handler that runs while run() waits.
    void wait();

private:
    void work();

    // The worker is started with the first piece of work and lives as long as the window.
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* task_ = nullptr;  // handed over, not yet finished
    bool finished_ = false;                        // the task handed over has finished
    std::exception_ptr failure_;
    bool closing_ = false;
    bool waiting_ = false;  // the window's thread waits in waitUntil()
};

}  // namespace qm::ui
