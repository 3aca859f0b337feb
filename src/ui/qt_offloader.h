// Runs the engine's heavy work (opening a workbook, saving it) on a worker thread while the
// window's thread goes on handling events in a local event loop.
#pragma once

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

    // Waits until the work under way, if any, has finished. Safe to call from an event
    // handler that runs while run() waits.
    void wait();

private:
    std::thread worker_;
};

}  // namespace qm::ui
