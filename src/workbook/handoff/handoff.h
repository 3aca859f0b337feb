// A bounded hand-off of buffers between the calling thread and one thread of its own: a fixed
// ring of equal buffers goes round between the side that fills them and the side that empties
// them, in order, so that the two sides run at once; the side that gets a whole ring ahead waits
// for a buffer to come back. Either side can be the worker's:
//   HandoffToThread    the caller fills, the worker empties (the save's writer, the scan of a
//                      part beside its inflating);
//   HandoffFromThread  the worker fills, the caller empties (a part's compressed bytes read
//                      ahead of the decoder).
// What the worker throws is the hand-off's failure and reaches the caller, after the buffers
// that came before it. The caller ends a hand-off early by destroying it: the worker stops after
// the buffer it holds, and what it has not taken yet is dropped.
//
// Where the program may start no thread (platform::threadsAvailable), the worker's side runs
// on the caller's thread, in turn: a buffer sent is taken at once, and the next buffer asked
// for is filled at once. The order, the buffers and the failures are the same.
//
// One caller thread per hand-off. Buffers are left uninitialised.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qm::wb {

namespace handoff_detail {

// The state both hand-offs share: the buffers, how many have been filled and emptied (the n-th
// buffer filled is buffer n modulo their number, on both sides), the worker and its failure.
class Ring {
public:
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    int buffers() const { return count_; }
    size_t bytes() const { return bytes_; }
    // Buffer `buffer`'s bytes; both sides may ask, at any time.
    char* data(int buffer) const { return buffers_[static_cast<size_t>(buffer)].get(); }

protected:
    Ring(int buffers, size_t bytes);
    ~Ring();
    // Stops the worker where it waits or after the buffer it holds, and joins it. Each face
    // calls it first in its destructor, while the state its worker uses is still there.
    void stop();
    // Starts the worker on `loop` (last in the face's constructor: all its state is set).
    void start(std::function<void()> loop);
    // Records the worker's failure (under the lock).
    void fail(std::exception_ptr failure);
    // Whether the worker's side runs on the caller's thread (no thread could be started).
    bool inPlace() const { return inPlace_; }

    const int count_;
    const size_t bytes_;
    std::unique_ptr<std::unique_ptr<char[]>[]> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t filled_ = 0;   // buffers handed to the emptying side
    uint64_t emptied_ = 0;  // buffers it has given back
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};

private:
    std::thread thread_;
    bool inPlace_ = false;
};

}  // namespace handoff_detail

// The caller fills buffers and sends them; the worker takes each, in the order sent, and gives
// it back to be filled again.
class HandoffToThread : public handoff_detail::Ring {
public:
    // Runs on the worker for each buffer sent. What it throws is the failure: the buffers sent
    // after it are given back untaken.
    using Take = std::function<void(int buffer, char* data)>;

    HandoffToThread(int buffers, size_t bytes, Take take);
    // Cancels: buffers sent and not yet taken are dropped (flush() first to have them taken).
    ~HandoffToThread();

    // The buffer to fill next, waiting while every buffer is sent and not yet given back. The
    // same one until it is sent.
    int acquire();
    // Sends the buffer acquire() gave.
    void send();
    // Waits until every buffer sent has been taken and given back; rethrows the failure, if any.
    // Buffers may be acquired and sent again afterwards.
    void flush();
    // Whether the worker has failed, without waiting; and its failure (nullptr when none).
    bool failed() const { return failed_.load(std::memory_order_acquire); }
    std::exception_ptr failure();

private:
    void loop();
    // Takes buffer `buffer` unless the hand-off has failed, recording what the take throws.
    void takeOne(int buffer);

    const Take take_;
    bool acquired_ = false;  // the caller's
};

// The worker fills buffers, one after another; the caller takes them in that order.
class HandoffFromThread : public handoff_detail::Ring {
public:
    // Runs on the worker for each buffer in turn, and says whether another is to follow; the
    // buffer goes to the caller either way. What it throws is the failure: the worker stops and
    // the caller gets the failure after the buffers filled before it.
    using Fill = std::function<bool(int buffer, char* data)>;

    HandoffFromThread(int buffers, size_t bytes, Fill fill);
    // Cancels: the worker stops after the buffer it is filling, if any.
    ~HandoffFromThread();

    // Gives back the buffer the last call returned, then returns the next one filled, waiting
    // for it; -1 after the last. Rethrows the failure in its place.
    int next();

private:
    void loop();
    // Fills the next buffer, recording the end or the failure.
    void fillOne(int buffer);

    const Fill fill_;
    bool ended_ = false;    // the worker has filled its last buffer, or failed (under the lock)
    bool holding_ = false;  // the caller's
};

}  // namespace qm::wb
