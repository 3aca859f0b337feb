#include "batch/prefetch.h"

#include <algorithm>
#include <iterator>

#include "platform/files.h"
#include "platform/process.h"
#include "batch/spreadsheet_session.h"

namespace qm::batch {

std::unique_ptr<xl::Application> OpenAndPreload(const ApplicationFactory& factory, const std::string& path,
                                                const std::function<bool()>& keepGoing) {
    // Opening reads every worksheet's header and footer (Workbooks::Open), and refuses the
    // workbook when one of them is at fault: that goes to the caller as the open's failure.
    std::unique_ptr<xl::Application> opened = OpenWorkbook(factory, path);
    xl::Workbooks& books = opened->workbooks();
    xl::Workbook& book = books.item(books.count());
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
    for (Held& h : held_) h.preparation->dropped.store(true);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.clear();
        unprepared_.clear();
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

void Prefetcher::work() {
    platform::nameThisThread("qm-prefetch");  // for profilers and debuggers
    for (;;) {
        std::packaged_task<std::unique_ptr<xl::Application>()> task;
        std::vector<std::unique_ptr<xl::Application>> disposed;
        std::shared_ptr<Preparation> later;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock,
                       [this] { return closing_ || !tasks_.empty() || !disposed_.empty() || !unprepared_.empty(); });
            if (tasks_.empty() && disposed_.empty() && (closing_ || unprepared_.empty())) return;
            disposed.swap(disposed_);
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            } else if (!unprepared_.empty()) {
                // Nothing waits to be opened: the save of the latest workbook held, the last
                // the run will come to, is prepared instead of waiting idle.
                later = std::move(unprepared_.back());
                unprepared_.pop_back();
                later->busy.store(true);
            }
        }
        if (task.valid()) {
            task();
            waits_.wake();
        }
        if (later) {
            prepareLater(*later);
            later->busy.store(false);
            waits_.wake();
        }
        disposed.clear();
    }
}

void Prefetcher::wakeWorker() {
    // A second worker once two sizeable workbooks wait (see `expect`): each is read on a
    // thread of its own, so the one after next does not wait for the next to be read.
    size_t wanted = 1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (together_ && tasks_.size() > 1) wanted = 2;
    }
    for (size_t k = 0; k < std::size(threads_) && k < wanted; ++k)
        if (!threads_[k].joinable()) threads_[k] = std::thread([this] { work(); });
    wake_.notify_all();
}

void Prefetcher::prepareLater(Preparation& p) {
    // Sequentially consistent with the run's side: either the run, storing the number it takes
    // before it reads `busy`, finds this preparation under way and waits for it, or this finds
    // the workbook taken and leaves it alone.
    const auto aheadOfRun = [this, &p] { return !p.dropped.load() && p.number > taken_.load(); };
    try {
        if (aheadOfRun()) p.book->prepareSave(aheadOfRun);
    } catch (...) {
        // Only a head start: whatever it could not do, the save does (or reports).
    }
}

void Prefetcher::enqueue(const std::string& path) {
    auto preparation = std::make_shared<Preparation>();
    preparation->number = ++numbered_;
    std::packaged_task<std::unique_ptr<xl::Application>()> task([this, factory = factory_, path, preparation] {
        Preparation& p = *preparation;
        bool deferred = false;  // the save was not (wholly) prepared at the open
        std::unique_ptr<xl::Application> opened = OpenAndPreload(factory, path, [this, &p, &deferred] {
            const bool ahead =
                !p.dropped.load(std::memory_order_relaxed) && p.number > taken_.load(std::memory_order_relaxed) + 1;
            deferred = deferred || !ahead;
            return ahead;
        });
        // Offered unless the run has taken it already (the run waits for this open).
        if (deferred && !p.dropped.load(std::memory_order_relaxed) && p.number > taken_.load()) {
            xl::Workbooks& books = opened->workbooks();
            p.book = &books.item(books.count());
            std::lock_guard<std::mutex> lock(mutex_);
            unprepared_.push_back(preparation);
        }
        return opened;
    });
    held_.push_back({path, task.get_future(), preparation});
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wakeWorker();
}

namespace {
// The size of the regular file at `path`, or nothing.
std::optional<uint64_t> fileSize(const std::string& path) {
    const Result<platform::FileStatus> st = platform::statusOf(path);
    if (!st || st->type != platform::FileType::Regular) return std::nullopt;
    return st->size;
}
// Small enough to be read whole into memory, and so to be read ahead two deep.
bool small(std::optional<uint64_t> size) { return size && *size <= (8 << 20); }
// Large enough that reading it takes milliseconds: two such workbooks are read on two threads
// at once. Smaller ones are read one after the other on one thread, since a second thread
// costs those more in switching than it gains.
bool sizeable(std::optional<uint64_t> size) { return size && *size >= (1 << 20); }
}  // namespace

void Prefetcher::expect(const std::vector<std::string>& paths) {
    // Without threads nothing is read ahead: each workbook is opened at its own row.
    if (!platform::threadsAvailable()) return;
    // Each path is sized once, when it first comes up: the rows move on by one a workbook.
    std::vector<std::optional<uint64_t>> sizes;
    for (size_t k = 0; k < std::min(paths.size(), kDeepest); ++k) {
        const auto known =
            std::find_if(sized_.begin(), sized_.end(), [&](const auto& s) { return s.first == paths[k]; });
        sizes.push_back(known != sized_.end() ? known->second : fileSize(paths[k]));
    }
    sized_.clear();
    for (size_t k = 0; k < sizes.size(); ++k) sized_.emplace_back(paths[k], sizes[k]);
    // Small workbooks two deep, others one.
    size_t wanted = std::min<size_t>(sizes.size(), 1);
    if (sizes.size() >= 2 && small(sizes[0]) && small(sizes[1])) wanted = 2;
    const bool together = wanted == 2 && sizeable(sizes[0]) && sizeable(sizes[1]);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        together_ = together;
    }
    size_t keep = 0;
    while (keep < held_.size() && keep < wanted && held_[keep].path == paths[keep]) ++keep;
    dropFrom(keep);
    for (size_t k = keep; k < wanted; ++k) enqueue(paths[k]);
}

bool Prefetcher::holds(const std::string& path) const { return !held_.empty() && held_.front().path == path; }

std::unique_ptr<xl::Application> Prefetcher::take() {
    Held next = std::move(held_.front());
    held_.pop_front();
    taken_.store(next.preparation->number);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(unprepared_, next.preparation);
    }
    waitFor(next);
    return next.result.get();
}

void Prefetcher::waitFor(Held& held) {
    if (!held.result.valid()) return;  // never started: get() reports the broken promise
    std::future<std::unique_ptr<xl::Application>>& result = held.result;
    const Preparation& p = *held.preparation;
    waits_.waitUntil([&result, &p] {
        return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready && !p.busy.load();
    });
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

void Prefetcher::dispose(std::unique_ptr<xl::Application> done) {
    // Without threads it is freed here and now.
    if (!done || !platform::threadsAvailable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        disposed_.push_back(std::move(done));
    }
    wakeWorker();
}

void Prefetcher::drop() { dropFrom(0); }

void Prefetcher::dropFrom(size_t first) {
    if (first >= held_.size()) return;
    for (size_t k = first; k < held_.size(); ++k) held_[k].preparation->dropped.store(true);
    {
        // Those not started yet are not started at all (their futures are left broken).
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t queued = std::min(tasks_.size(), held_.size() - first);
        tasks_.erase(tasks_.end() - static_cast<std::ptrdiff_t>(queued), tasks_.end());
        for (size_t k = first; k < held_.size(); ++k) std::erase(unprepared_, held_[k].preparation);
    }
    // The one under way, if any, is waited for: it may be reading a file the run is about to
    // replace, or preparing the save of one about to be freed.
    for (size_t k = first; k < held_.size(); ++k) waitFor(held_[k]);
    held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(first), held_.end());
    numbered_ = held_.empty() ? taken_.load(std::memory_order_relaxed) : held_.back().preparation->number;
}

}  // namespace qm::batch
