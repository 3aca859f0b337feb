#include "workbook/zip/deflate_recorder.h"

#include <algorithm>

namespace qm::wb {

namespace {
constexpr size_t kWindow = 32768;
constexpr size_t kKeptBoundaries = 4;
}  // namespace

void SpliceRecorder::output(std::string_view bytes) {
    const uint64_t from = seen_;
    seen_ += bytes.size();
    // The window is needed only for boundaries that may be kept, and none is after the part's
    // last byte (a boundary there is not recorded): the whole of a small part, inflated in one
    // call, is not copied into it.
    const bool last = expected_ && seen_ == expected_;
    if (last) windowBehind_ = true;
    if (!last && seen_ + kWindow > keepFrom_) {
        size_t skip = from + kWindow >= keepFrom_ ? 0 : static_cast<size_t>(keepFrom_ - kWindow - from);
        // Of a large piece only its last 32 KB can be a window.
        if (bytes.size() > kWindow) {
            skip = std::max(skip, bytes.size() - kWindow);
            if (skip < bytes.size()) window_.clear();
        }
        window_.append(bytes.substr(std::min(skip, bytes.size())));
        if (window_.size() > 2 * kWindow) window_.erase(0, window_.size() - kWindow);
    }
    if (abandoned_ || history_.empty()) return;
    history_.back().after.append(bytes);
    kept_ += bytes.size();
    if (kept_ <= limit_) return;
    if (frozen_) {
        abandon();
        return;
    }
    // Too much since the oldest boundary: forget boundaries until the rest fits again.
    while (!history_.empty() && kept_ > limit_) dropOldest();
}

void SpliceRecorder::abandon() {
    abandoned_ = true;
    history_.clear();
    kept_ = 0;
}

void SpliceRecorder::dropOldest() {
    kept_ -= history_.front().after.size();
    history_.pop_front();
}

void SpliceRecorder::boundary(const BoundaryMark& mark) {
    if (frozen_ || abandoned_ || windowBehind_ || mark.outPos < keepFrom_) return;
    // Several boundaries at one offset (empty stored blocks of a flush): the last one counts.
    if (!history_.empty() && history_.back().outPos == mark.outPos) {
        kept_ -= history_.back().after.size();
        history_.pop_back();
    }
    BlockBoundary b;
    static_cast<BoundaryMark&>(b) = mark;
    b.window = window_.size() > kWindow ? window_.substr(window_.size() - kWindow) : window_;
    // The output after it, up to the recorded end, in one allocation rather than one for
    // every doubling (pages are taken only as they are written).
    if (expected_ > mark.outPos)
        b.after.reserve(static_cast<size_t>(std::min<uint64_t>(expected_ - mark.outPos, limit_ + 1)));
    history_.push_back(std::move(b));
    while (history_.size() > kKeptBoundaries) dropOldest();
}

void SpliceRecorder::freeze(uint64_t editPoint) {
    if (frozen_) return;
    frozen_ = true;
    // The last boundary at or before the edit point, with everything after it in one piece.
    size_t chosen = history_.size();
    for (size_t i = history_.size(); i-- > 0;) {
        if (history_[i].outPos <= editPoint) {
            chosen = i;
            break;
        }
    }
    if (chosen == history_.size()) {
        abandon();
        return;
    }
    for (size_t i = chosen + 1; i < history_.size(); ++i) history_[chosen].after += history_[i].after;
    history_.resize(chosen + 1);
    while (history_.size() > 1) dropOldest();
}

std::optional<Splice> SpliceRecorder::finish() {
    if (!frozen_ || abandoned_ || history_.size() != 1) return std::nullopt;
    Splice s;
    s.boundary = std::move(history_.front());
    s.tail = std::move(s.boundary.after);
    s.boundary.after.clear();
    history_.clear();
    kept_ = 0;
    return s;
}

}  // namespace qm::wb
