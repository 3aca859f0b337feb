#include "ui/qt_offloader.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

#include <stdexcept>

#include "platform/process.h"

namespace qm::ui {

QtOffloader::~QtOffloader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void QtOffloader::work() {
    platform::nameThisThread("qm-offload");  // for profilers and debuggers
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || (task_ && !finished_); });
        if (!task_ || finished_) return;  // closing with nothing handed over
        const std::function<void()>& task = *task_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        failure_ = failure;
        finished_ = true;
        changed_.notify_all();
        lock.unlock();
        wake();
        lock.lock();
    }
}

void QtOffloader::run(const std::function<void()>& work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (task_) throw std::logic_error("The window is already waiting for a piece of work to finish.");
        task_ = &work;
        finished_ = false;
        failure_ = nullptr;
        if (!worker_.joinable()) worker_ = std::thread([this] { this->work(); });
    }
    changed_.notify_all();
    waitUntil([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return finished_;
    });
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = nullptr;
        failure = failure_;
        failure_ = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
}

void QtOffloader::waitUntil(const std::function<bool()>& ready) {
    // The flag is set before each test of `ready()`, under the lock wake() takes: a wake that
    // comes after the test finds it set and posts, so the wait below cannot miss it.
    const auto waitingAndNotReady = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_ = true;
        }
        return !ready();
    };
    while (waitingAndNotReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_ = false;
}

void QtOffloader::wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!waiting_) return;
    }
    // An empty call queued to the window's thread ends its wait for events.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

void QtOffloader::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !task_ || finished_; });
}

}  // namespace qm::ui
