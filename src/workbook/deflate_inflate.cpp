#include "workbook/deflate_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "workbook/deflate_codec.h"

namespace qm::wb {

namespace {

// A part up to this size is inflated in one call: libdeflate does that faster than zlib's
// streams, and its state is made once per thread instead of per part.
constexpr uint64_t kWholeInflateLimit = 1 << 18;
// A part from this size on is scanned on a second thread while it is inflated.
constexpr uint64_t kPipelineFrom = 1 << 20;

// Inflated output of a large part goes to its callbacks (the scan, the splice recorder) and its
// CRC on a second thread, a megabyte at a time, so that they run beside the inflating instead
// of after it. Boundaries travel in the same order, and take the CRC there.
class OutputPipeline {
public:
    static constexpr size_t kBuffer = 1 << 20;

    OutputPipeline(const InflateOutput& onOutput, const InflateBoundary& onBoundary)
        : onOutput_(onOutput), onBoundary_(onBoundary) {
        for (int i = 0; i < kBuffers; ++i) {
            buffers_[i].reset(new char[kBuffer]);
            free_.push_back(i);
        }
        thread_ = std::thread([this] { consume(); });
    }
    ~OutputPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Where the next output goes, and how much room there is.
    char* space(size_t& room) {
        if (current_ < 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !free_.empty(); });
            current_ = free_.front();
            free_.pop_front();
            used_ = 0;
        }
        room = kBuffer - used_;
        return buffers_[current_].get() + used_;
    }
    void produced(size_t n) {
        if (n == 0) return;
        events_.push_back({false, used_, n, {}});
        used_ += n;
        if (used_ == kBuffer) handOver();
    }
    // A boundary; its CRC is filled in on the consumer's side.
    void boundary(const BoundaryMark& mark) { events_.push_back({true, 0, 0, mark}); }
    // Waits for the callbacks to see everything; rethrows what they threw. Returns the CRC.
    uint32_t finish() {
        handOver();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return batches_.empty() && !busy_; });
        if (error_) std::rethrow_exception(error_);
        return crc_;
    }

private:
    static constexpr int kBuffers = 3;
    struct Event {
        bool isBoundary;
        size_t begin, size;
        BoundaryMark mark;
    };
    struct Batch {
        int buffer;  // -1 when it holds boundaries only
        std::vector<Event> events;
    };

    void handOver() {
        if (current_ < 0 && events_.empty()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batches_.push_back({current_, std::move(events_)});
        }
        events_.clear();
        current_ = -1;
        changed_.notify_all();
    }

    void consume() {
        for (;;) {
            Batch batch;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || !batches_.empty(); });
                if (batches_.empty()) return;
                batch = std::move(batches_.front());
                batches_.pop_front();
                busy_ = true;
            }
            if (!error_) {
                try {
                    const char* base = batch.buffer >= 0 ? buffers_[batch.buffer].get() : nullptr;
                    for (Event& e : batch.events) {
                        if (e.isBoundary) {
                            e.mark.crc = crc_;
                            onBoundary_(e.mark);
                        } else {
                            crc_ = libdeflate_crc32(crc_, base + e.begin, e.size);
                            onOutput_(std::string_view(base + e.begin, e.size));
                        }
                    }
                } catch (...) {
                    error_ = std::current_exception();
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (batch.buffer >= 0) free_.push_back(batch.buffer);
                busy_ = false;
            }
            changed_.notify_all();
        }
    }

    const InflateOutput& onOutput_;
    const InflateBoundary& onBoundary_;
    std::unique_ptr<char[]> buffers_[kBuffers];
    // The producer's side.
    int current_ = -1;
    size_t used_ = 0;
    std::vector<Event> events_;
    // Shared, under the mutex.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> free_;
    std::deque<Batch> batches_;
    bool busy_ = false;
    bool stop_ = false;
    // The consumer's side (read by the producer once it has waited for the consumer).
    uint32_t crc_ = 0;
    std::exception_ptr error_;
    std::thread thread_;
};
}  // namespace

InflateResult inflateByBlocks(const InflateRead& read, const InflateOutput& onOutput, const InflateBoundary& onBoundary,
                              uint64_t expectedSize) {
    // A small part: all of its compressed bytes, then one call. Whatever that call declines
    // (damaged data, a size other than the recorded one) goes through zlib below, which
    // reports it as it would have anyway.
    std::string pending;
    size_t pendingUsed = 0;
    if (expectedSize > 0 && expectedSize <= kWholeInflateLimit) {
        pending.resize(static_cast<size_t>(expectedSize / 2 + 1024));
        size_t have = 0;
        for (;;) {
            if (have == pending.size()) pending.resize(pending.size() * 2);
            int64_t got = read(pending.data() + have, pending.size() - have);
            if (got < 0) throw std::runtime_error("its compressed data cannot be read");
            if (got == 0) break;
            have += static_cast<size_t>(got);
        }
        pending.resize(have);
        std::unique_ptr<char[]> whole(new char[expectedSize]);
        size_t inUsed = 0, outUsed = 0;
        if (libdeflate_deflate_decompress_ex(threadDecompressor(), pending.data(), pending.size(), whole.get(),
                                             static_cast<size_t>(expectedSize), &inUsed, &outUsed) == LIBDEFLATE_SUCCESS) {
            onBoundary(BoundaryMark{});
            InflateResult r;
            r.compressedSize = inUsed;
            r.size = outUsed;
            r.crc = libdeflate_crc32(0, whole.get(), outUsed);
            if (outUsed) onOutput(std::string_view(whole.get(), outUsed));
            return r;
        }
    }
    auto next = [&](char* buf, size_t n) -> int64_t {
        if (pendingUsed == pending.size()) return pending.empty() ? read(buf, n) : 0;
        const size_t take = std::min(n, pending.size() - pendingUsed);
        std::memcpy(buf, pending.data() + pendingUsed, take);
        pendingUsed += take;
        return static_cast<int64_t>(take);
    };

    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("the decompressor cannot start");
    struct Guard {
        z_stream* z;
        ~Guard() { inflateEnd(z); }
    } guard{&z};

    // Buffers left uninitialised: clearing them would cost more than inflating a small part.
    // The output buffer is large because zlib copies the last 32 KB of every call's output into
    // its own window; a small buffer would double the copying. A part known to be small gets
    // a buffer its size.
    constexpr size_t kInBuffer = 1 << 16;
    const size_t kBuffer = static_cast<size_t>(std::clamp<uint64_t>(expectedSize ? expectedSize + 1 : UINT64_MAX, 4096, 1 << 20));
    std::unique_ptr<char[]> inBuf(new char[kInBuffer]), outBuf(expectedSize >= kPipelineFrom ? nullptr : new char[kBuffer]);
    char* const in = inBuf.get();
    char* const out = outBuf.get();
    InflateResult r;
    uint8_t lastByte = 0;
    bool eof = false;
    // The start of the stream is a boundary too: a part too small for a second block is
    // compressed anew from there, by the same means.
    onBoundary(BoundaryMark{});
    std::optional<OutputPipeline> pipeline;
    if (expectedSize >= kPipelineFrom) pipeline.emplace(onOutput, onBoundary);
    for (;;) {
        if (z.avail_in == 0 && !eof) {
            int64_t got = next(in, kInBuffer);
            if (got < 0) throw std::runtime_error("its compressed data cannot be read");
            if (got == 0) eof = true;
            z.next_in = reinterpret_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(got);
        }
        size_t room = kBuffer;
        char* const to = pipeline ? pipeline->space(room) : out;
        z.next_out = reinterpret_cast<Bytef*>(to);
        z.avail_out = static_cast<uInt>(room);
        const Bytef* before = z.next_in;
        int ret = inflate(&z, Z_BLOCK);
        if (z.next_in != before) lastByte = z.next_in[-1];
        size_t produced = room - z.avail_out;
        if (pipeline) {
            pipeline->produced(produced);
        } else if (produced) {
            r.crc = libdeflate_crc32(r.crc, out, produced);
            onOutput(std::string_view(out, produced));
        }
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK && ret != Z_BUF_ERROR) throw std::runtime_error("its compressed data is damaged");
        if (ret == Z_BUF_ERROR && eof && z.avail_in == 0) throw std::runtime_error("its compressed data ends too early");
        // At a block's end (bit 7), not inside the last block (bit 6), and not before the first.
        if ((z.data_type & 128) && !(z.data_type & 64) && z.total_in > 0) {
            const int unused = z.data_type & 7;
            BoundaryMark mark;
            mark.prefixBytes = unused ? z.total_in - 1 : z.total_in;
            mark.partialBits = unused ? 8 - unused : 0;
            mark.partialByte = unused ? lastByte : 0;
            mark.outPos = z.total_out;
            if (pipeline) {
                pipeline->boundary(mark);
            } else {
                mark.crc = r.crc;
                onBoundary(mark);
            }
        }
    }
    if (pipeline) r.crc = pipeline->finish();
    r.compressedSize = z.total_in;
    r.size = z.total_out;
    return r;
}

}  // namespace qm::wb
