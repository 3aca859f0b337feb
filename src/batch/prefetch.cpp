#include "batch/prefetch.h"

#include <sys/stat.h>

#ifdef __linux__
#include <pthread.h>
#endif

#include "batch/session.h"

namespace qm::batch {

std::unique_ptr<Application> OpenAndPreload(const ApplicationFactory& factory, const std::string& path,
                                            const std::function<bool()>& keepGoing) {
    std::unique_ptr<Application> opened = OpenWorkbook(factory, path);
    Workbooks& books = opened->workbooks();
    try {
        Workbook& book = books.item(books.count());
        book.preload();
        if (keepGoing) book.prepareSave(keepGoing);
    } catch (...) {
        // Only a head start: the fault is reported where a composer needs the worksheet.
    }
    return opened;
}

Prefetcher::Prefetcher(ApplicationFactory factory, Wait wait) : factory_(std::move(factory)), wait_(std::move(wait)) {}

Prefetcher::~Prefetcher() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void Prefetcher::work() {
#ifdef __linux__
    // Named for profilers and debuggers.
    pthread_setname_np(pthread_self(), "qm-prefetch");
#endif
    for (;;) {
        // The next workbook usually comes within a fraction of a millisecond: waiting for it
        // awake spares both threads a sleep and a wake-up per workbook, which for small
        // workbooks cost as much as opening one.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
        while (!pending_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        std::packaged_task<std::unique_ptr<Application>()> task;
        std::vector<std::unique_ptr<Application>> disposed;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || hasTask_ || !disposed_.empty(); });
            if (!hasTask_ && disposed_.empty()) return;
            disposed.swap(disposed_);
            if (hasTask_) task = std::move(task_);
            hasTask_ = false;
            pending_.store(false, std::memory_order_relaxed);
        }
        if (task.valid()) task();
        disposed.clear();
    }
}

void Prefetcher::start(const std::string& path) {
    drop();
    // Until the run asks for the workbook, the worker also does what its save will need; from
    // then on the run waits, so the save does the rest itself.
    wanted_.store(false, std::memory_order_relaxed);
    std::packaged_task<std::unique_ptr<Application>()> task([factory = factory_, path, this] {
        return OpenAndPreload(factory, path, [this] { return !wanted_.load(std::memory_order_relaxed); });
    });
    result_ = task.get_future();
    path_ = path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = std::move(task);
        hasTask_ = true;
        pending_.store(true, std::memory_order_release);
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    wake_.notify_one();
}

bool Prefetcher::holds(const std::string& path) const { return result_.valid() && path_ == path; }

std::unique_ptr<Application> Prefetcher::take() {
    wanted_.store(true, std::memory_order_relaxed);
    // Usually done already, or within a fraction of a millisecond: waiting awake for that
    // long spares a sleep and a wake-up, which on a virtual machine can cost more than
    // opening a small workbook. Longer waits go through `wait_` (the window handles its
    // events meanwhile).
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(500);
    while (result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    if (result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) wait_([this] { result_.wait(); });
    auto result = std::move(result_);
    path_.clear();
    return result.get();
}

void Prefetcher::forgetIfSameFile(const std::string& written) {
    if (!result_.valid()) return;
    // The held path now names the file just written (the same path, or another name of it):
    // what was read ahead is out of date.
    struct stat held {}, fresh {};
    if (::stat(path_.c_str(), &held) != 0 || ::stat(written.c_str(), &fresh) != 0 ||
        (held.st_dev == fresh.st_dev && held.st_ino == fresh.st_ino))
        drop();
}

void Prefetcher::dispose(std::unique_ptr<Application> done) {
    if (!done) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        disposed_.push_back(std::move(done));
        pending_.store(true, std::memory_order_release);
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    wake_.notify_one();
}

void Prefetcher::drop() {
    wanted_.store(true, std::memory_order_relaxed);
    if (result_.valid() && result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        wait_([this] { result_.wait(); });
    result_ = {};
    path_.clear();
}

}  // namespace qm::batch
