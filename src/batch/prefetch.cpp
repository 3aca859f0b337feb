#include "batch/prefetch.h"

#include <filesystem>

#include "batch/session.h"

namespace qm::batch {

std::unique_ptr<Application> OpenAndPreload(const ApplicationFactory& factory, const std::string& path) {
    std::unique_ptr<Application> opened = OpenWorkbook(factory, path);
    Workbooks& books = opened->workbooks();
    try {
        books.item(books.count()).preload();
    } catch (...) {
        // Only a head start: the fault is reported where a composer needs the worksheet.
    }
    return opened;
}

Prefetcher::Prefetcher(ApplicationFactory factory, Wait wait) : factory_(std::move(factory)), wait_(std::move(wait)) {}

Prefetcher::~Prefetcher() {
    if (thread_.joinable()) thread_.join();
}

void Prefetcher::start(const std::string& path) {
    drop();
    std::packaged_task<std::unique_ptr<Application>()> task(
        [factory = factory_, path] { return OpenAndPreload(factory, path); });
    result_ = task.get_future();
    path_ = path;
    thread_ = std::thread(std::move(task));
}

bool Prefetcher::holds(const std::string& path) const { return result_.valid() && path_ == path; }

std::unique_ptr<Application> Prefetcher::take() {
    wait_([this] { thread_.join(); });
    auto result = std::move(result_);
    path_.clear();
    return result.get();
}

void Prefetcher::forgetIfSameFile(const std::string& written) {
    if (!result_.valid()) return;
    std::error_code a, b;
    auto held = std::filesystem::weakly_canonical(path_, a);
    auto fresh = std::filesystem::weakly_canonical(written, b);
    if (a || b || held == fresh) drop();
}

void Prefetcher::drop() {
    if (thread_.joinable()) wait_([this] { thread_.join(); });
    result_ = {};
    path_.clear();
}

}  // namespace qm::batch
