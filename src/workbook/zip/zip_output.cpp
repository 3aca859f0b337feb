#include "workbook/zip/zip_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "workbook/handoff/handoff.h"

namespace qm::wb {

// The writes libzip hands a FileSink, a few kilobytes each, gathered into large pieces and
// written on a thread of its own (a hand-off to that thread, handoff.h): the kernel's copying
// into the page cache then runs beside libzip's reading of the source entries instead of
// between those reads. Pieces are written in the order they were queued, so a later write over
// an earlier one (libzip filling in a local header) lands last. A failed write is the
// hand-off's failure: the pieces after it are not written.
class BackgroundWriter {
public:
    explicit BackgroundWriter(platform::File& file)
        : file_(file), handoff_(kPieces, kPiece, [this](int piece, char* data) { writeOut(pieces_[piece], data); }) {}
    ~BackgroundWriter() { wait(); }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues `n` bytes for offset `at`. False, with errno set, when an earlier write failed.
    bool write(uint64_t at, const char* data, size_t n) {
        while (n != 0) {
            if (current_ && (current_->at + current_->size != at || current_->size == kPiece)) submit();
            if (!current_) {
                const int piece = handoff_.acquire();
                current_ = &pieces_[piece];
                currentData_ = handoff_.data(piece);
                current_->at = at;
                current_->size = 0;
            }
            const size_t take = std::min(n, kPiece - current_->size);
            std::memcpy(currentData_ + current_->size, data, take);
            current_->size += take;
            at += take, data += take, n -= take;
        }
        return healthy();
    }
    // Waits until everything queued is written. False, with errno set, when any of it failed.
    bool wait() {
        submit();
        try {
            handoff_.flush();
        } catch (const std::system_error& e) {
            errno = e.code().value();
            return false;
        }
        return true;
    }

private:
    static constexpr size_t kPiece = 1 << 20;
    static constexpr int kPieces = 3;
    struct Piece {
        uint64_t at = 0;
        size_t size = 0;
    };

    // Whether every write so far succeeded; errno is set to the failure's otherwise.
    bool healthy() {
        if (!handoff_.failed()) return true;
        try {
            std::rethrow_exception(handoff_.failure());
        } catch (const std::system_error& e) {
            errno = e.code().value();
        }
        return false;
    }
    void submit() {
        if (!current_) return;
        current_ = nullptr;
        handoff_.send();
    }
    // On the writing thread.
    void writeOut(const Piece& p, const char* data) {
        if (Status put = file_.writeAt(p.at, data, p.size); !put)
            throw std::system_error(put.fault().code != 0 ? put.fault().code : EIO, std::generic_category());
    }

    platform::File& file_;
    Piece pieces_[kPieces];     // where each buffer of the hand-off goes
    Piece* current_ = nullptr;  // being filled; the caller's
    char* currentData_ = nullptr;
    HandoffToThread handoff_;  // last: its thread stops before the rest goes
};

FileSink::FileSink() { zip_error_init(&error); }
FileSink::~FileSink() { zip_error_fini(&error); }

zip_int64_t FileSink::callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* sink = static_cast<FileSink*>(state);
    switch (cmd) {
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
        // An empty archive, truncated before it is written.
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = sink->size;
        st->comp_size = sink->size;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&sink->error, data, len);
    case ZIP_SOURCE_FREE: return 0;  // the save owns the sink
    case ZIP_SOURCE_OPEN: sink->readAt = 0; return 0;
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_READ: {
        // What libzip reads back must be on disk first.
        if (sink->writer && !sink->writer->wait()) return sink->fail(ZIP_ER_WRITE);
        const uint64_t n = std::min<uint64_t>(len, sink->size - std::min(sink->readAt, sink->size));
        const Result<size_t> got = sink->file->readAt(sink->readAt, static_cast<char*>(data), n);
        if (!got) return sink->fail(ZIP_ER_READ);
        sink->readAt += *got;
        return static_cast<zip_int64_t>(*got);
    }
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(sink->readAt, sink->size, data, len, &sink->error);
        if (to < 0) return -1;
        sink->readAt = static_cast<uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(sink->readAt);
    case ZIP_SOURCE_BEGIN_WRITE: {
        // The output file is new and empty; it is truncated only when it is not. On ext4 a
        // truncation to zero, even of an empty file, makes its close write back the whole
        // workbook there and then (auto_da_alloc), which takes as long as the rest of the save.
        if (sink->writer && !sink->writer->wait()) return sink->fail(ZIP_ER_WRITE);
        const Result<platform::FileStatus> st = sink->file->status();
        if (!st) return sink->fail(ZIP_ER_WRITE);
        if (st->size != 0 && !sink->file->resize(0)) return sink->fail(ZIP_ER_WRITE);
        sink->offset = sink->size = 0;
        return 0;
    }
    case ZIP_SOURCE_WRITE: {
        if (!sink->writer) sink->writer = std::make_unique<BackgroundWriter>(*sink->file);
        if (!sink->writer->write(sink->offset, static_cast<const char*>(data), static_cast<size_t>(len)))
            return sink->fail(ZIP_ER_WRITE);
        sink->offset += len;
        sink->size = std::max(sink->size, sink->offset);
        return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t to = zip_source_seek_compute_offset(sink->offset, sink->size, data, len, &sink->error);
        if (to < 0) return -1;
        sink->offset = static_cast<uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(sink->offset);
    case ZIP_SOURCE_COMMIT_WRITE:
        // The file is put in place by the save, after libzip has let go of it.
        if (sink->writer && !sink->writer->wait()) return sink->fail(ZIP_ER_WRITE);
        if (!sink->file->resize(sink->size)) return sink->fail(ZIP_ER_WRITE);
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:  // the unfinished file is discarded by the save
        if (sink->writer) sink->writer->wait();
        return 0;
    case ZIP_SOURCE_REMOVE: return 0;
    default: zip_error_set(&sink->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

Status openOutput(Output& out, const std::string& target, bool inMemory) {
    zip_error_t e;
    zip_error_init(&e);
    if (!inMemory) {
        if (Status made = out.file.create(target); !made) return made;
        out.sink.file = &out.file.file();
        zip_source_t* source = zip_source_function_create(&FileSink::callback, &out.sink, &e);
        if (source) {
            out.zip.reset(zip_open_from_source(source, ZIP_TRUNCATE, &e));
            if (!out.zip) zip_source_free(source);
        }
    } else {
        out.memory = zip_source_buffer_create(nullptr, 0, 0, &e);
        if (out.memory) {
            zip_source_keep(out.memory);
            out.zip.reset(zip_open_from_source(out.memory, ZIP_TRUNCATE, &e));
            if (!out.zip) zip_source_free(out.memory);  // the reference the archive would have held
        }
    }
    Status opened = out.zip ? Status() : Status(Fault{Fault::Kind::Other, zip_error_strerror(&e)});
    zip_error_fini(&e);
    return opened;
}

Status openOutputThrough(Output& out, zip_source_callback callback, void* state) {
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* source = zip_source_function_create(callback, state, &e);
    if (source) {
        out.zip.reset(zip_open_from_source(source, ZIP_TRUNCATE, &e));
        if (!out.zip) zip_source_free(source);
    }
    Status opened = out.zip ? Status() : Status(Fault{Fault::Kind::Other, zip_error_strerror(&e)});
    zip_error_fini(&e);
    return opened;
}

// The bytes written into memory; nothing when they cannot be read back.
std::optional<std::string> writtenBytes(zip_source_t* memory) {
    zip_stat_t written;
    zip_stat_init(&written);
    if (zip_source_stat(memory, &written) != 0 || !(written.valid & ZIP_STAT_SIZE) || zip_source_open(memory) != 0)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(written.size), '\0');
    const bool read = zip_source_read(memory, bytes.data(), bytes.size()) == static_cast<zip_int64_t>(bytes.size());
    zip_source_close(memory);
    if (!read) return std::nullopt;
    return bytes;
}

}  // namespace qm::wb
