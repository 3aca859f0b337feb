#include "ui/qt_offloader.h"

#include <QEventLoop>

#include <exception>
#include <stdexcept>

namespace qm::ui {

QtOffloader::~QtOffloader() { wait(); }

void QtOffloader::run(const std::function<void()>& work) {
    if (worker_.joinable()) throw std::logic_error("The window is already waiting for a piece of work to finish.");
    QEventLoop loop;
    std::exception_ptr failure;
    worker_ = std::thread([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued, so it is taken up by the loop below even when the work ends before the loop
        // has started.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    // The loop also ends when the application is told to quit: the work is waited for all the same.
    wait();
    if (failure) std::rethrow_exception(failure);
}

void QtOffloader::wait() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace qm::ui
