#include "workbook/zip/deflate_inflate.h"

#include <zlib.h>

// Set by the build where ISA-L is linked in (QUILLMARCH_ISAL).
#ifndef QM_HAVE_ISAL
#define QM_HAVE_ISAL 0
#endif
#if QM_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "workbook/handoff/handoff.h"
#include "workbook/zip/deflate_codec.h"

namespace qm::wb {

namespace {

// ISA-L's refusal of the stream, from deep inside its decoding loop to inflateByBlocks, which
// returns it as `declined`.
struct IsalDeclined {};

}  // namespace

namespace {

// A part up to this size is inflated in one call: libdeflate does that faster than zlib's
// streams, and its state is made once per thread instead of per part.
constexpr uint64_t kWholeInflateLimit = 1 << 18;
// A part from this size on is scanned on a second thread while it is inflated, its input read
// ahead on a third. A part of a package held in memory needs no reading ahead, and below
// kPipelineFromMemory the scanning thread and its buffers cost it more than the scanning they
// take over: a run of three workbooks of 7 MB worksheets took 2 ms less without them.
constexpr uint64_t kPipelineFrom = 1 << 20;
constexpr uint64_t kPipelineFromMemory = 16 << 20;

// Inflated output of a large part goes to its callbacks (the scan, the splice recorder) and its
// CRC on a second thread, a megabyte at a time, so that they run beside the inflating instead
// of after it (a hand-off to that thread, handoff.h). Boundaries travel in the same order, with
// the buffer of the output that follows them, and take the CRC there. What the callbacks throw
// stops them and is rethrown by finish().
class OutputPipeline {
public:
    static constexpr size_t kBuffer = 1 << 20;

    OutputPipeline(const InflateOutput& onOutput, const InflateBoundary& onBoundary)
        : onOutput_(onOutput),
          onBoundary_(onBoundary),
          handoff_(kBuffers, kBuffer, [this](int buffer, const char* data) { consume(events_[buffer], data); }) {}

    // Where the next output goes, and how much room there is.
    char* space(size_t& room) {
        if (current_ < 0) {
            current_ = handoff_.acquire();
            used_ = 0;
        }
        room = kBuffer - used_;
        return handoff_.data(current_) + used_;
    }
    void produced(size_t n) {
        if (n == 0) return;
        pending_.push_back({false, used_, n, {}});
        used_ += n;
        if (used_ == kBuffer) handOver();
    }
    // A boundary; its CRC is filled in on the consumer's side.
    void boundary(const BoundaryMark& mark) { pending_.push_back({true, 0, 0, mark}); }
    // Waits for the callbacks to see everything; rethrows what they threw. Returns the CRC.
    uint32_t finish() {
        if (current_ < 0 && !pending_.empty()) {
            // Boundaries after the last full buffer: they go in an empty one.
            current_ = handoff_.acquire();
            used_ = 0;
        }
        handOver();
        handoff_.flush();
        return crc_;
    }

private:
    static constexpr int kBuffers = 3;
    struct Event {
        bool isBoundary;
        size_t begin, size;
        BoundaryMark mark;
    };

    void handOver() {
        if (current_ < 0) return;
        // The buffer's events, in the list it had last time round (the consumer is done with it).
        events_[current_].swap(pending_);
        pending_.clear();
        current_ = -1;
        handoff_.send();
    }

    // On the consumer's thread.
    void consume(std::vector<Event>& events, const char* base) {
        for (Event& e : events) {
            if (e.isBoundary) {
                e.mark.crc = crc_;
                onBoundary_(e.mark);
            } else {
                crc_ = libdeflate_crc32(crc_, base + e.begin, e.size);
                onOutput_(std::string_view(base + e.begin, e.size));
            }
        }
    }

    const InflateOutput& onOutput_;
    const InflateBoundary& onBoundary_;
    // The producer's side.
    int current_ = -1;
    size_t used_ = 0;
    std::vector<Event> pending_;
    // Each buffer's events, the producer's until it is sent, then the consumer's.
    std::vector<Event> events_[kBuffers];
    // The consumer's side (read by the producer once it has waited for the consumer).
    uint32_t crc_ = 0;
    HandoffToThread handoff_;  // last: its thread stops before the rest goes
};
// Compressed input is read this much at a time.
constexpr size_t kInBuffer = 1 << 16;

// The compressed input of a large part, read ahead on a thread of its own (a hand-off from
// that thread, handoff.h): the reading (the kernel's copy out of the page cache, then libzip's)
// runs beside the decoding instead of between its calls, on the core the pipeline's consumer
// leaves mostly idle. Pieces are handed over in order; the end of the input (0) and a failed
// read (-1) are handed over as they came, and what the reading throws is rethrown in its place.
class InputReadAhead {
public:
    explicit InputReadAhead(const InflateRead& read)
        : read_(read), handoff_(kPieces, kPiece, [this](int piece, char* data) {
              got_[piece] = read_(data, kPiece);
              return got_[piece] > 0;
          }) {}
    InputReadAhead(const InputReadAhead&) = delete;
    InputReadAhead& operator=(const InputReadAhead&) = delete;

    // As InflateRead: up to `n` bytes into `buf`; 0 at the end, -1 when the input cannot be
    // read. Rethrows what the reading threw.
    int64_t next(char* buf, size_t n) {
        const char* at = nullptr;
        const int64_t got = view(&at, n);
        if (got > 0) std::memcpy(buf, at, static_cast<size_t>(got));
        return got;
    }
    // The same without the copy: up to `n` bytes at `*at`, which stay there until the next
    // call. A decoder that takes its input where it lies saves copying all of it once.
    int64_t view(const char** at, size_t n) {
        if (current_ < 0 || (got_[current_] > 0 && taken_ == static_cast<size_t>(got_[current_]))) {
            current_ = handoff_.next();
            taken_ = 0;
            if (current_ < 0) return 0;  // never: the last piece holds 0 or -1 and is kept
        }
        const int64_t got = got_[current_];
        if (got <= 0) return got;
        const size_t take = std::min(n, static_cast<size_t>(got) - taken_);
        *at = handoff_.data(current_) + taken_;
        taken_ += take;
        return static_cast<int64_t>(take);
    }

private:
    static constexpr size_t kPiece = 1 << 18;
    static constexpr int kPieces = 4;

    const InflateRead& read_;
    int64_t got_[kPieces] = {};  // what each piece holds; the reader's until it is handed over
    // The decoder's side.
    int current_ = -1;
    size_t taken_ = 0;
    HandoffFromThread handoff_;  // last: its thread stops before the rest goes
};

// Where a streaming decoder puts its output: the pipeline's buffers for a large part, else one
// buffer of its own, with the CRC-32 and the callbacks run here.
struct OutputTarget {
    OutputPipeline* pipeline;
    char* out;
    size_t outSize;
    const InflateOutput& onOutput;
    const InflateBoundary& onBoundary;

    char* space(size_t& room) {
        if (pipeline) return pipeline->space(room);
        room = outSize;
        return out;
    }
};

InflateResult inflateWithZlib(const InflateRead& next, OutputTarget& target) {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::runtime_error("the decompressor cannot start");
    struct Guard {
        z_stream* z;
        ~Guard() { inflateEnd(z); }
    } guard{&z};

    std::unique_ptr<char[]> inBuf(new char[kInBuffer]);
    char* const in = inBuf.get();
    InflateResult r;
    uint8_t lastByte = 0;
    bool eof = false;
    for (;;) {
        if (z.avail_in == 0 && !eof) {
            int64_t got = next(in, kInBuffer);
            if (got < 0) throw std::runtime_error("its compressed data cannot be read");
            if (got == 0) eof = true;
            z.next_in = reinterpret_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(got);
        }
        size_t room = 0;
        char* const to = target.space(room);
        z.next_out = reinterpret_cast<Bytef*>(to);
        z.avail_out = static_cast<uInt>(room);
        const Bytef* before = z.next_in;
        int ret = inflate(&z, Z_BLOCK);
        if (z.next_in != before) lastByte = z.next_in[-1];
        size_t produced = room - z.avail_out;
        if (target.pipeline) {
            target.pipeline->produced(produced);
        } else if (produced) {
            r.crc = libdeflate_crc32(r.crc, to, produced);
            target.onOutput(std::string_view(to, produced));
        }
        if (ret == Z_STREAM_END) break;
        if (ret != Z_OK && ret != Z_BUF_ERROR) throw std::runtime_error("its compressed data is damaged");
        if (ret == Z_BUF_ERROR && eof && z.avail_in == 0)
            throw std::runtime_error("its compressed data ends too early");
        // At a block's end (bit 7), not inside the last block (bit 6), and not before the first.
        if ((z.data_type & 128) && !(z.data_type & 64) && z.total_in > 0) {
            const int unused = z.data_type & 7;
            BoundaryMark mark;
            mark.prefixBytes = unused ? z.total_in - 1 : z.total_in;
            mark.partialBits = unused ? 8 - unused : 0;
            mark.partialByte = unused ? lastByte : 0;
            mark.outPos = z.total_out;
            if (target.pipeline) {
                target.pipeline->boundary(mark);
            } else {
                mark.crc = r.crc;
                target.onBoundary(mark);
            }
        }
    }
    if (target.pipeline) r.crc = target.pipeline->finish();
    r.compressedSize = z.total_in;
    r.size = z.total_out;
    return r;
}

#if QM_HAVE_ISAL

// ISA-L decodes as many blocks as its input and output allow in one call and tells nothing of
// the boundaries it passes. But a call that runs out of input between two blocks, or inside a
// block's header, leaves its state at the header (ISAL_BLOCK_NEW_HDR or ISAL_BLOCK_HDR), with
// the bits it has read of it in read_in and tmp_in_buffer: the block begins that many bits
// before the end of the input taken. Fed a few bytes a call, ISA-L ends most calls that reach a
// dynamic block's header inside it (the headers of the blocks zlib and libdeflate write are
// longer than that); stored blocks are fed to their end. Fed so, it decodes at about half its
// speed, so it is fed so only from a few search points on, until it has stopped at a boundary.
// Near the end it is fed fewer bytes still, half a search piece: a dynamic header is still
// longer than that and what ISA-L holds back together, and each call costs about as much as
// decoding a few hundred bytes. The bits ISA-L holds back from earlier pieces can
// cover a short header whole: those of blocks with fixed codes (three bits) and of the stored
// blocks of a flush or a stored tail (five bytes) are often missed. The walk (deflate_walk.h)
// then starts a block or two earlier.
constexpr size_t kSearchPiece = 32;
constexpr size_t kNearEndPiece = 16;
// The search points: every kSearchSpacing from kFarthestSearch before the recorded end (the
// engine keeps no boundary farther from the end: workbook_open.cpp), then a quarter of that
// before it, a sixteenth, and from kNearEnd before it on, every boundary. The recorder keeps
// the output after the last few boundaries it saw (deflate_recorder.h): points spaced more
// widely would cost that much more memory. Without a recorded end (or past it) they lie
// kSearchSpacing apart.
constexpr uint64_t kNearEnd = 64 << 10;
constexpr uint64_t kFarthestSearch = 512 << 10;
constexpr uint64_t kSearchSpacing = 1 << 20;
// Input bytes kept from before the current buffer, for the byte a boundary falls inside: the
// bits ISA-L holds back (read_in) and a block header's bytes (tmp_in_buffer) come after it.
constexpr size_t kKeptInput = 512;

uint64_t nextSearchPoint(uint64_t from, uint64_t expected) {
    if (expected <= from) return from + kSearchSpacing;
    const uint64_t left = expected - from;
    if (left <= kNearEnd) return from;
    if (left > kFarthestSearch) return expected - kFarthestSearch;
    if (left > kSearchSpacing) return expected - left / kSearchSpacing * kSearchSpacing;
    return expected - (left >= kSearchSpacing / 4 ? kSearchSpacing / 4 : kNearEnd);
}

InflateResult inflateWithIsal(const InflateRead& next, InputReadAhead* readAhead, OutputTarget& target,
                              uint64_t expectedSize) {
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    // The CRC-32 of the output is checked against the package's, so every byte is hashed
    // anyway, and the running value at a boundary is the CRC of its prefix. A large part's is
    // computed on the pipeline's thread, beside the decoding; a smaller part's by ISA-L as it
    // writes.
    state->crc_flag = target.pipeline ? ISAL_DEFLATE : ISAL_GZIP_NO_HDR;

    // The input: the read-ahead's pieces where they lie, else a buffer of its own. The last
    // bytes before the current input are kept aside, for the byte a boundary falls inside.
    std::unique_ptr<uint8_t[]> inBuf(readAhead ? nullptr : new uint8_t[kInBuffer]);
    uint8_t keptBuf[kKeptInput];
    const uint8_t* in = inBuf.get();
    size_t have = 0;        // bytes at `in`
    size_t used = 0;        // of them, taken by ISA-L
    size_t kept = 0;        // bytes at the end of keptBuf that precede them in the stream
    uint64_t inStart = 0;   // the stream offset of in[0]
    uint64_t produced = 0;  // output so far (ISA-L's total_out has 32 bits)
    uint64_t lastBoundary = 0;
    uint64_t search = nextSearchPoint(0, expectedSize);
    bool eof = false;
    for (;;) {
        if (used == have && !eof) {
            // The last kKeptInput bytes of what was kept and what was taken.
            const size_t keep = std::min(kept + have, kKeptInput);
            const size_t fromIn = std::min(have, keep);
            const size_t fromKept = keep - fromIn;
            std::memmove(keptBuf + kKeptInput - keep, keptBuf + kKeptInput - fromKept, fromKept);
            if (fromIn) std::memcpy(keptBuf + kKeptInput - fromIn, in + have - fromIn, fromIn);
            kept = keep;
            inStart += have;
            have = used = 0;
            int64_t got;
            if (readAhead) {
                const char* at = nullptr;
                got = readAhead->view(&at, kInBuffer);
                if (got > 0) in = reinterpret_cast<const uint8_t*>(at);
            } else {
                got = next(reinterpret_cast<char*>(inBuf.get()), kInBuffer);
            }
            if (got < 0) throw std::runtime_error("its compressed data cannot be read");
            if (got == 0) eof = true;
            have = static_cast<size_t>(got);
        }
        const bool searching = produced >= search;
        size_t room = 0;
        char* const to = target.space(room);
        if (!searching) room = static_cast<size_t>(std::min<uint64_t>(room, search - produced));
        room = std::min<size_t>(room, UINT32_MAX);
        size_t give = have - used;
        if (searching) {
            // A stored block is fed to its last byte, so that the call ends at its boundary.
            const bool stored = state->block_state == ISAL_BLOCK_TYPE0 && state->type0_block_len > 0;
            const bool nearEnd = expectedSize > produced && expectedSize - produced <= kNearEnd;
            give = std::min<size_t>(give, stored    ? static_cast<size_t>(state->type0_block_len)
                                          : nearEnd ? kNearEndPiece
                                                    : kSearchPiece);
        }
        state->next_in = const_cast<uint8_t*>(in + used);  // ISA-L only reads it
        state->avail_in = static_cast<uint32_t>(give);
        state->next_out = reinterpret_cast<uint8_t*>(to);
        state->avail_out = static_cast<uint32_t>(room);
        const int ret = isal_inflate(state.get());
        const size_t took = give - state->avail_in;
        const size_t made = room - state->avail_out;
        used += took;
        produced += made;
        if (target.pipeline) {
            target.pipeline->produced(made);
        } else if (made) {
            target.onOutput(std::string_view(to, made));
        }
        if (ret < 0) throw IsalDeclined();
        if (state->block_state == ISAL_BLOCK_FINISH) break;
        if (searching && state->avail_in == 0 && state->avail_out > 0 &&
            (state->block_state == ISAL_BLOCK_NEW_HDR || state->block_state == ISAL_BLOCK_HDR) &&
            state->tmp_out_processed == state->tmp_out_valid && state->copy_overflow_length == 0 &&
            state->write_overflow_len == 0) {
            // Between two blocks: where the next one begins.
            const uint64_t bit = (inStart + used - static_cast<uint64_t>(state->tmp_in_size)) * 8 -
                                 static_cast<uint64_t>(state->read_in_length);
            const uint64_t at = bit / 8;
            // The byte the boundary falls inside lies before the header's bits; where it is no
            // longer at hand (a stream read a byte or two at a time) the search goes on.
            const bool byteAtHand = bit % 8 == 0 || at + kept >= inStart;
            if (bit > 0 && produced > lastBoundary && byteAtHand) {
                BoundaryMark mark;
                mark.prefixBytes = at;
                mark.partialBits = static_cast<int>(bit % 8);
                mark.partialByte = !mark.partialBits ? 0
                                   : at >= inStart   ? in[at - inStart]
                                                     : keptBuf[kKeptInput - static_cast<size_t>(inStart - at)];
                mark.outPos = produced;
                mark.crc = state->crc;
                if (target.pipeline)
                    target.pipeline->boundary(mark);
                else
                    target.onBoundary(mark);
                lastBoundary = produced;
                search = nextSearchPoint(produced + 1, expectedSize);
            }
        }
        if (eof && used == have && took == 0 && made == 0)
            throw std::runtime_error("its compressed data ends too early");
    }
    InflateResult r;
    r.crc = target.pipeline ? target.pipeline->finish() : state->crc;
    // ISA-L may have read a few bytes past the stream's end into read_in.
    r.compressedSize = inStart + used - static_cast<uint64_t>(state->read_in_length / 8);
    r.size = produced;
    return r;
}

#endif

}  // namespace

Inflater bestInflater() {
#if QM_HAVE_ISAL
    return Inflater::Isal;
#else
    return Inflater::Zlib;
#endif
}

bool inflaterAvailable(Inflater inflater) { return inflater == Inflater::Zlib || QM_HAVE_ISAL; }

InflateResult inflateByBlocks(const InflateRead& read, const InflateOutput& onOutput, const InflateBoundary& onBoundary,
                              uint64_t expectedSize, Inflater inflater, bool readIsCheap) {
    // A small part: all of its compressed bytes, then one call. Whatever that call declines
    // (damaged data, a size other than the recorded one) goes through a streaming decoder
    // below, which reports it as it would have anyway.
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
                                             static_cast<size_t>(expectedSize), &inUsed,
                                             &outUsed) == LIBDEFLATE_SUCCESS) {
            onBoundary(BoundaryMark{});
            InflateResult r;
            r.compressedSize = inUsed;
            r.size = outUsed;
            r.crc = libdeflate_crc32(0, whole.get(), outUsed);
            if (outUsed) onOutput(std::string_view(whole.get(), outUsed));
            return r;
        }
    }
    // A large part's input is read ahead beside the decoding, unless it is in memory already.
    const bool pipelined = expectedSize >= (readIsCheap ? kPipelineFromMemory : kPipelineFrom);
    std::optional<InputReadAhead> readAhead;
    if (pipelined && !readIsCheap) readAhead.emplace(read);
    auto next = [&](char* buf, size_t n) -> int64_t {
        if (readAhead) return readAhead->next(buf, n);
        if (pendingUsed == pending.size()) return pending.empty() ? read(buf, n) : 0;
        const size_t take = std::min(n, pending.size() - pendingUsed);
        std::memcpy(buf, pending.data() + pendingUsed, take);
        pendingUsed += take;
        return static_cast<int64_t>(take);
    };

    // The output buffer is large because zlib copies the last 32 KB of every call's output into
    // its own window (and ISA-L into its own); a small buffer would double the copying. A part
    // known to be small gets a buffer its size. Buffers are left uninitialised: clearing them
    // would cost more than inflating a small part.
    const size_t outSize =
        static_cast<size_t>(std::clamp<uint64_t>(expectedSize ? expectedSize + 1 : UINT64_MAX, 4096, 1 << 20));
    std::unique_ptr<char[]> outBuf(pipelined ? nullptr : new char[outSize]);
    // The start of the stream is a boundary too: a part too small for a second block is
    // compressed anew from there, by the same means.
    onBoundary(BoundaryMark{});
    [[maybe_unused]] const bool isal = inflater == Inflater::Isal && inflaterAvailable(Inflater::Isal);
    std::optional<OutputPipeline> pipeline;
    if (pipelined) pipeline.emplace(onOutput, onBoundary);
#if !QM_HAVE_ISAL
    (void)inflater;  // zlib's is the one decoder there is
#endif
    OutputTarget target{pipeline ? &*pipeline : nullptr, outBuf.get(), outSize, onOutput, onBoundary};
#if QM_HAVE_ISAL
    if (inflater == Inflater::Isal && inflaterAvailable(Inflater::Isal)) {
        try {
            return inflateWithIsal(next, readAhead ? &*readAhead : nullptr, target, expectedSize);
        } catch (const IsalDeclined&) {
            InflateResult declined;
            declined.declined = true;
            return declined;
        }
    }
#endif
    return inflateWithZlib(next, target);
}

}  // namespace qm::wb
