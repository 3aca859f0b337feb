#include "batch/prefetch.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#ifdef __linux__
#include <pthread.h>
#endif

#include "batch/spreadsheet_session.h"

namespace qm::batch {

std::unique_ptr<Application> OpenAndPreload(const ApplicationFactory& factory, const std::string& path,
                                            const std::function<bool()>& keepGoing) {
    // Opening reads every worksheet's header and footer (Workbooks::Open), and refuses the
    // workbook when one of them is at fault: that goes to the caller as the open's failure.
    std::unique_ptr<Application> opened = OpenWorkbook(factory, path);
    Workbooks& books = opened->workbooks();
    Workbook& book = books.item(books.count());
    try {
        if (keepGoing) book.prepareSave(keepGoing);
    } catch (...) {
        // Only a head start: whatever it could not do, the save does (or reports).
    }
    return opened;
}

Prefetcher::Prefetcher(ApplicationFactory factory, Offloader& waits) : factory_(std::move(factory)), waits_(waits) {}

Prefetcher::~Prefetcher() {
    // What has not started is not started; the worker ends after the workbook under way.
    for (Held& h : held_) h.dropped->store(true, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.clear();
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

void Prefetcher::work() {
#ifdef __linux__
    // Named for profilers and debuggers.
    pthread_setname_np(pthread_self(), "qm-prefetch");
#endif
    for (;;) {
        std::packaged_task<std::unique_ptr<Application>()> task;
        std::vector<std::unique_ptr<Application>> disposed;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !tasks_.empty() || !disposed_.empty(); });
            if (tasks_.empty() && disposed_.empty()) return;
            disposed.swap(disposed_);
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
        }
        if (task.valid()) {
            task();
            waits_.wake();
        }
        disposed.clear();
    }
}

void Prefetcher::wakeWorker() {
    // A second worker once two workbooks wait: each is read on a thread of its own, so the one
    // after next does not wait for the next to be read.
    size_t wanted = 1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted = std::max<size_t>(wanted, tasks_.size());
    }
    for (size_t k = 0; k < std::size(threads_) && k < wanted; ++k)
        if (!threads_[k].joinable()) threads_[k] = std::thread([this] { work(); });
    wake_.notify_all();
}

void Prefetcher::enqueue(const std::string& path) {
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    const uint64_t number = ++numbered_;
    std::packaged_task<std::unique_ptr<Application>()> task([this, factory = factory_, path, dropped, number] {
        return OpenAndPreload(factory, path, [this, dropped, number] {
            return !dropped->load(std::memory_order_relaxed) && number > taken_.load(std::memory_order_relaxed) + 1;
        });
    });
    held_.push_back({path, task.get_future(), number, dropped});
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wakeWorker();
}

namespace {
// Small enough to be read whole into memory, and so to be read ahead two deep.
bool smallFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (8 << 20);
}
}  // namespace

void Prefetcher::expect(const std::vector<std::string>& paths) {
    size_t wanted = std::min<size_t>(paths.size(), 2);
    if (wanted == 2) {
        // The rows move on by one a workbook: the first path was the second one last time.
        const bool firstSmall = paths[0] == sized_ ? sizedSmall_ : smallFile(paths[0]);
        sized_ = paths[1];
        sizedSmall_ = smallFile(paths[1]);
        if (!(firstSmall && sizedSmall_)) wanted = 1;
    }
    size_t keep = 0;
    while (keep < held_.size() && keep < wanted && held_[keep].path == paths[keep]) ++keep;
    dropFrom(keep);
    for (size_t k = keep; k < wanted; ++k) enqueue(paths[k]);
}

bool Prefetcher::holds(const std::string& path) const { return !held_.empty() && held_.front().path == path; }

std::unique_ptr<Application> Prefetcher::take() {
    Held next = std::move(held_.front());
    held_.pop_front();
    taken_.store(next.number, std::memory_order_relaxed);
    waitFor(next.result);
    return next.result.get();
}

void Prefetcher::waitFor(std::future<std::unique_ptr<Application>>& result) {
    if (!result.valid()) return;  // never started: get() reports the broken promise
    waits_.waitUntil([&result] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
}

void Prefetcher::forgetIfSameFile(const std::string& written, std::optional<OutputGuard::Key> key) {
    // A held path now names the file just written (the same path, or another name of it):
    // what was read ahead is out of date, and so is everything held after it.
    OutputGuard::Key fresh;
    const bool writtenThere = key ? (fresh = *key, true) : OutputGuard::identify(written, fresh);
    for (size_t k = 0; k < held_.size(); ++k) {
        OutputGuard::Key held;
        if (!writtenThere || !OutputGuard::identify(held_[k].path, held) || held == fresh) {
            dropFrom(k);
            return;
        }
    }
}

void Prefetcher::dispose(std::unique_ptr<Application> done) {
    if (!done) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        disposed_.push_back(std::move(done));
    }
    wakeWorker();
}

void Prefetcher::drop() { dropFrom(0); }

void Prefetcher::dropFrom(size_t first) {
    if (first >= held_.size()) return;
    for (size_t k = first; k < held_.size(); ++k) held_[k].dropped->store(true, std::memory_order_relaxed);
    {
        // Those not started yet are not started at all (their futures are left broken).
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t queued = std::min(tasks_.size(), held_.size() - first);
        tasks_.erase(tasks_.end() - static_cast<std::ptrdiff_t>(queued), tasks_.end());
    }
    // The one under way, if any, is waited for: it may be reading a file the run is about to
    // replace.
    for (size_t k = first; k < held_.size(); ++k) waitFor(held_[k].result);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(first), held_.end());
    numbered_ = held_.empty() ? taken_.load(std::memory_order_relaxed) : held_.back().number;
}

}  // namespace qm::batch
