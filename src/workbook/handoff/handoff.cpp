/*
 * Two hand-offs built on one Ring. filled_ and emptied_ only grow, and the n-th buffer is n modulo
 * count_, so filled_ minus emptied_ is how many buffers are with the emptying side. Each side
 * changes the counters under mutex_ and then wakes the other through changed_. Where no thread
 * starts, send() and next() do the worker's step themselves.
 */
#include "workbook/handoff/handoff.h"

#include <stdexcept>
#include <utility>

#include "platform/process.h"

namespace qm::wb {

namespace handoff_detail {

namespace {
int checked(int buffers, size_t bytes) {
    // This runs as the first initializer, so bad sizes throw before anything is allocated. A
    // count_ of zero would otherwise be a divisor in every buffer index.
    if (buffers < 1 || bytes < 1) throw std::invalid_argument("a hand-off needs at least one buffer of one byte");
    return buffers;
}
}  // namespace

Ring::Ring(int buffers, size_t bytes)
    : count_(checked(buffers, bytes)),
      bytes_(bytes),
      buffers_(new std::unique_ptr<char[]>[static_cast<size_t>(buffers)]) {
    for (int k = 0; k < buffers; ++k) buffers_[static_cast<size_t>(k)].reset(new char[bytes]);
}

Ring::~Ring() { stop(); }

void Ring::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stopping_ is set under the lock, so a worker between its check and its wait still sees
        // it. The join then lets the worker finish the buffer it holds.
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Ring::start(std::function<void()> loop) {
    if (!platform::threadsAvailable()) {
        // The loop is dropped unrun; the faces read inPlace() and do its work on the caller's
        // thread.
        inPlace_ = true;
        return;
    }
    thread_ = std::thread(std::move(loop));
}

void Ring::fail(std::exception_ptr failure) {
    failure_ = std::move(failure);
    // Callers hold the lock. failed_ is set after failure_, so failed() can be read without the
    // lock.
    failed_.store(true, std::memory_order_release);
}

}  // namespace handoff_detail

HandoffToThread::HandoffToThread(int buffers, size_t bytes, Take take) : Ring(buffers, bytes), take_(std::move(take)) {
    start([this] { loop(); });
}

// The worker is stopped before the members it uses go.
HandoffToThread::~HandoffToThread() { stop(); }

int HandoffToThread::acquire() {
    if (!acquired_) {
        std::unique_lock<std::mutex> lock(mutex_);
        // With 3 buffers, filled_ 5 and emptied_ 2, this waits until the worker gives back buffer
        // 2.
        changed_.wait(lock, [this] { return filled_ - emptied_ < static_cast<uint64_t>(count_); });
        acquired_ = true;
    }
    // filled_ changes only here, on the caller's side.
    return static_cast<int>(filled_ % static_cast<uint64_t>(count_));
}

void HandoffToThread::send() {
    if (!acquired_) throw std::logic_error("a buffer is sent that was not acquired");
    acquired_ = false;
    if (inPlace()) {
        const int buffer = static_cast<int>(filled_ % static_cast<uint64_t>(count_));
        ++filled_;
        // No other thread exists here, so the counters move without the lock.
        takeOne(buffer);
        ++emptied_;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++filled_;
    }
    changed_.notify_all();
}

void HandoffToThread::flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return emptied_ == filled_; });
    if (failure_) std::rethrow_exception(failure_);
}

std::exception_ptr HandoffToThread::failure() {
    if (!failed()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void HandoffToThread::loop() {
    for (;;) {
        int buffer;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // stopping_ is checked before any waiting buffer, so destruction drops those buffers
            // untaken.
            changed_.wait(lock, [this] { return stopping_ || emptied_ < filled_; });
            if (stopping_) return;
            buffer = static_cast<int>(emptied_ % static_cast<uint64_t>(count_));
        }
        // The take runs unlocked, so the caller can fill other buffers meanwhile.
        takeOne(buffer);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++emptied_;
        }
        changed_.notify_all();
    }
}

void HandoffToThread::takeOne(int buffer) {
    // After a failure, later buffers are still counted as emptied, so acquire() and flush() do not
    // wait forever.
    if (failed()) return;
    try {
        take_(buffer, data(buffer));
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        fail(std::current_exception());
    }
}

HandoffFromThread::HandoffFromThread(int buffers, size_t bytes, Fill fill)
    : Ring(buffers, bytes), fill_(std::move(fill)) {
    start([this] { loop(); });
}

HandoffFromThread::~HandoffFromThread() { stop(); }

int HandoffFromThread::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The last buffer goes back only now, so its bytes stay valid until the next call.
    if (holding_) {
        holding_ = false;
        ++emptied_;
        changed_.notify_all();
    }
    if (inPlace() && emptied_ == filled_ && !ended_) {
        lock.unlock();
        // The lock is released because fillOne() takes it.
        fillOne(static_cast<int>(filled_ % static_cast<uint64_t>(count_)));
        lock.lock();
    }
    changed_.wait(lock, [this] { return emptied_ < filled_ || ended_; });
    if (emptied_ < filled_) {
        holding_ = true;
        return static_cast<int>(emptied_ % static_cast<uint64_t>(count_));
    }
    // This is reached only after every filled buffer has been returned, so the failure comes after
    // them.
    if (failure_) std::rethrow_exception(failure_);
    return -1;
}

void HandoffFromThread::loop() {
    for (;;) {
        int buffer;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || filled_ - emptied_ < static_cast<uint64_t>(count_); });
            if (stopping_) return;
            buffer = static_cast<int>(filled_ % static_cast<uint64_t>(count_));
        }
        fillOne(buffer);
        changed_.notify_all();
        std::lock_guard<std::mutex> lock(mutex_);
        // ended_ is set by the last fill and by a failure alike, and either one ends the worker.
        if (ended_) return;
    }
}

void HandoffFromThread::fillOne(int buffer) {
    bool more = false;
    std::exception_ptr failure;
    try {
        more = fill_(buffer, data(buffer));
    } catch (...) {
        failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure) {
        // A failed fill is not counted as filled, so its buffer never reaches the caller.
        fail(std::move(failure));
    } else {
        ++filled_;
    }
    ended_ = !more;
}

}  // namespace qm::wb
