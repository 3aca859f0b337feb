// Saving a workbook: every entry of the source package copied as it is stored, except the
// changed worksheet parts, which are read from part sources (part_sources.h) with the new
// header and footer put in; the result put in place whole (atomic_file.h). A small package held
// in memory is written by the direct writer (zip_direct.h), which copies the unchanged entries'
// records as they are; libzip writes the rest, and whatever the direct writer declines.

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "workbook/atomic_file.h"
#include "workbook/biff12.h"
#include "workbook/part_sources.h"
#include "workbook/workbook_impl.h"
#include "workbook/xml_string.h"
#include "workbook/zip_direct.h"

namespace qm::wb {

namespace {

// The new header and footer record of a binary workbook's sheet, or "" when it needs none. An
// existing record keeps its flags and every text not given a new one, byte for byte; a new one
// comes with its end record and Excel's flags for a new one. An empty text is stored as a null
// string, as Excel stores a missing one.
std::string renderHeaderFooterRecord(const SheetState& st) {
    biff12::HeaderFooterRecord r;
    if (st.layout.hasHeaderFooter) {
        r = biff12::parseHeaderFooter(st.layout.headerFooterBytes);  // read once already at open
    } else {
        bool any = false;
        for (size_t k = 0; k < kTextSlots; ++k) any = any || (st.set[k] && !st.texts[k].value_or("").empty());
        if (!any) return {};
        r.flags = biff12::kNewHeaderFooterFlags;
        for (auto& stored : r.stored) stored = biff12::nullableWideString(std::nullopt);
    }
    for (size_t k = 0; k < kTextSlots; ++k)
        if (st.set[k]) r.stored[k] = biff12::nullableWideString(st.texts[k]);
    std::string out = biff12::renderHeaderFooter(r);
    if (!st.layout.hasHeaderFooter) out += biff12::recordHeader(biff12::kEndHeaderFooter, 0);
    return out;
}

// The new <headerFooter> element, or "" when the sheet needs none.
std::string renderHeaderFooter(const SheetState& st) {
    if (st.binary) return renderHeaderFooterRecord(st);
    std::string children;
    for (size_t k = 0; k < 6; ++k) {
        const auto& t = st.texts[k];
        if (!t || (k <= kOddFooter && t->empty())) continue;
        std::string name = st.childPrefix + kHfChildren[k];
        children += "<" + name + ">" + xml::encodeXstring(*t) + "</" + name + ">";
    }
    if (children.empty() && !st.layout.hasHeaderFooter) return {};
    if (children.empty()) return "<" + st.qname + st.attributes + "/>";
    return "<" + st.qname + st.attributes + ">" + children + "</" + st.qname + ">";
}

// What replaces the edit range of a spliced part: the new header and footer, and when the
// drawing changes too, the elements between them as they were and the new drawing element.
std::string splicedInsert(const SheetState& state) {
    std::string insert = renderHeaderFooter(state);
    if (!state.drawingHFInsert) return insert;
    const EditRange hf = editRange(state.layout);
    const EditRange drawing = drawingHFRange(state.layout);
    const uint64_t from = hf.cut + hf.skip - state.splice->boundary.outPos;  // canSplice() keeps it in the tail
    insert.append(state.splice->tail, static_cast<size_t>(from), static_cast<size_t>(drawing.cut - (hf.cut + hf.skip)));
    return insert + *state.drawingHFInsert;
}

// A changed part whose stored bytes before the edit are kept (state.canSplice()). Throws what
// compressing the new tail throws.
std::unique_ptr<PartSource> splicedPart(const SheetState& state, const EditRange& edit) {
    auto spliced = std::make_unique<SplicedPart>();
    spliced->prefix = state.splice->boundary.prefixBytes;
    const std::string insert = splicedInsert(state);
    // Best: the block before the edit closed where the edit begins. Otherwise that block is
    // compressed anew from its start.
    std::optional<BlockCut> within;
    if (state.cutPoint && state.cutPoint->cut == edit.cut)
        within = cutInsideBlock(*state.splice, *state.cutPoint, edit.skip, insert);
    SplicedTail tail;
    if (within) {
        spliced->prefix = within->keptBytes;
        spliced->clearBit = within->finalFlagBit;
        tail = std::move(within->tail);
    } else {
        tail = compressTail(*state.splice, edit.cut, edit.skip, insert);
    }
    spliced->tail = std::move(tail.compressed);
    spliced->size = tail.size;
    spliced->crc = tail.crc;
    return spliced;
}

// A changed part without a boundary to splice at (a part in one huge block): compressed anew
// while saving.
std::unique_ptr<PartSource> editedPart(const SheetState& state) {
    auto edited = std::make_unique<EditedPart>();
    const EditRange hf = editRange(state.layout);
    edited->edits.push_back({hf.cut, hf.skip, renderHeaderFooter(state)});
    if (state.drawingHFInsert) {
        const EditRange drawing = drawingHFRange(state.layout);
        edited->edits.push_back({drawing.cut, drawing.skip, *state.drawingHFInsert});
    }
    edited->newSize = state.layout.size;
    for (const auto& e : edited->edits) edited->newSize = edited->newSize - e.skip + e.insert.size();
    return edited;
}

// The writes libzip hands a FileSink, a few kilobytes each, gathered into large pieces and
// written on a thread of its own: the kernel's copying into the page cache then runs beside
// libzip's reading of the source entries instead of between those reads. Pieces are written in
// the order they were queued, so a later write over an earlier one (libzip filling in a local
// header) lands last.
class BackgroundWriter {
public:
    explicit BackgroundWriter(int fd) : fd_(fd) {
        for (auto& p : pieces_) p.data.reset(new char[kPiece]);
        for (auto& p : pieces_) free_.push_back(&p);
        thread_ = std::thread([this] { run(); });
    }
    ~BackgroundWriter() {
        wait();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues `n` bytes for offset `at`. False, with errno set, when an earlier write failed.
    bool write(uint64_t at, const char* data, size_t n) {
        while (n != 0) {
            if (current_ && (current_->at + current_->size != at || current_->size == kPiece)) submit();
            if (!current_) {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !free_.empty(); });
                current_ = free_.front();
                free_.pop_front();
                current_->at = at;
                current_->size = 0;
            }
            const size_t take = std::min(n, kPiece - current_->size);
            std::memcpy(current_->data.get() + current_->size, data, take);
            current_->size += take;
            at += take, data += take, n -= take;
        }
        return healthy();
    }
    // Waits until everything queued is written. False, with errno set, when any of it failed.
    bool wait() {
        submit();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return queued_.empty() && !busy_; });
        lock.unlock();
        return healthy();
    }

private:
    static constexpr size_t kPiece = 1 << 20;
    static constexpr int kPieces = 3;
    struct Piece {
        std::unique_ptr<char[]> data;
        uint64_t at = 0;
        size_t size = 0;
    };

    // Whether every write so far succeeded; errno is set to the failure's otherwise.
    bool healthy() const {
        const int e = error_.load();
        if (e != 0) errno = e;
        return e == 0;
    }
    void submit() {
        if (!current_) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queued_.push_back(current_);
        }
        current_ = nullptr;
        changed_.notify_all();
    }
    void run() {
        for (;;) {
            Piece* p = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || !queued_.empty(); });
                if (queued_.empty()) return;
                p = queued_.front();
                queued_.pop_front();
                busy_ = true;
            }
            for (size_t done = 0; done < p->size && error_.load() == 0;) {
                const ssize_t n = ::pwrite(fd_, p->data.get() + done, p->size - done, static_cast<off_t>(p->at + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    error_.store(n < 0 ? errno : EIO);
                    break;
                }
                done += static_cast<size_t>(n);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                free_.push_back(p);
                busy_ = false;
            }
            changed_.notify_all();
        }
    }

    const int fd_;
    Piece pieces_[kPieces];
    Piece* current_ = nullptr;  // being filled; the caller's
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece*> free_;
    std::deque<Piece*> queued_;
    bool busy_ = false;
    bool stop_ = false;
    std::atomic<int> error_{0};
    std::thread thread_;
};

// What libzip writes a large workbook through: a libzip source with write support over the
// output file (atomic_file.h), which libzip fills and seeks back into, and which is put in
// place only after libzip has finished. libzip's own file output would write to a named
// temporary file, which a killed process leaves behind.
struct FileSink {
    int fd = -1;
    uint64_t offset = 0;                       // where the next write goes
    uint64_t size = 0;                         // bytes written so far
    uint64_t readAt = 0;                       // where the next read begins (libzip may read back what it wrote)
    std::unique_ptr<BackgroundWriter> writer;  // from the first write on
    zip_error_t error{};

    FileSink() { zip_error_init(&error); }
    ~FileSink() { zip_error_fini(&error); }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    zip_int64_t fail(int code) {
        zip_error_set(&error, code, errno);
        return -1;
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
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
            const ssize_t got = ::pread(sink->fd, data, n, static_cast<off_t>(sink->readAt));
            if (got < 0) return sink->fail(ZIP_ER_READ);
            sink->readAt += static_cast<uint64_t>(got);
            return got;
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
            struct stat st = {};
            if (sink->writer && !sink->writer->wait()) return sink->fail(ZIP_ER_WRITE);
            if (::fstat(sink->fd, &st) != 0) return sink->fail(ZIP_ER_WRITE);
            if (st.st_size != 0 && ::ftruncate(sink->fd, 0) != 0) return sink->fail(ZIP_ER_WRITE);
            sink->offset = sink->size = 0;
            return 0;
        }
        case ZIP_SOURCE_WRITE: {
            if (!sink->writer) sink->writer = std::make_unique<BackgroundWriter>(sink->fd);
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
            if (::ftruncate(sink->fd, static_cast<off_t>(sink->size)) != 0) return sink->fail(ZIP_ER_WRITE);
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:  // the unfinished file is discarded by the save
            if (sink->writer) sink->writer->wait();
            return 0;
        case ZIP_SOURCE_REMOVE: return 0;
        default: zip_error_set(&sink->error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }
};

// The archive being written. A small workbook is written into memory, then to disk in one
// write: libzip's file output would spend more time in seeks and small writes than in the
// workbook itself. A large one goes straight to the output file through a FileSink.
struct Output {
    OutputFile file;
    FileSink sink;
    ZipOwner zip;                    // last: given up before the sink it writes to
    zip_source_t* memory = nullptr;  // the buffer written into, held to read it back

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        zip.reset();
        if (memory) zip_source_free(memory);
    }
};

// Opens the output; returns why it cannot, or "".
std::string openOutput(Output& out, const std::string& target, bool inMemory) {
    zip_error_t e;
    zip_error_init(&e);
    if (!inMemory) {
        if (std::string why = out.file.create(target); !why.empty()) return why;
        out.sink.fd = out.file.fd();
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
    std::string why = out.zip ? "" : zip_error_strerror(&e);
    zip_error_fini(&e);
    return why;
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

// Adds `source` as entry `name` of `dst`, with the stored-or-not choice, time and attributes of
// entry `i` of `src` (`st` its stat). Returns false, having freed the source, when libzip refuses.
bool addEntry(zip_t* dst, zip_t* src, zip_uint64_t i, const char* name, const zip_stat_t& st, zip_source_t* source) {
    zip_int64_t added = zip_file_add(dst, name, source, ZIP_FL_ENC_GUESS);
    if (added < 0) {
        zip_source_free(source);
        return false;
    }
    if (st.valid & ZIP_STAT_MTIME) zip_file_set_mtime(dst, static_cast<zip_uint64_t>(added), st.mtime, 0);
    // libzip deflates every new entry by default: an entry stored uncompressed stays so.
    if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE)
        zip_set_file_compression(dst, static_cast<zip_uint64_t>(added), ZIP_CM_STORE, 0);
    zip_uint8_t opsys;
    zip_uint32_t attributes;
    if (zip_file_get_external_attributes(src, i, 0, &opsys, &attributes) == 0)
        zip_file_set_external_attributes(dst, static_cast<zip_uint64_t>(added), 0, opsys, attributes);
    return true;
}

struct ProgressState {
    const SaveProgress* progress;
    bool stop = false;
};

// Reports libzip's progress while it writes, and cancels the writing when told to.
void watchProgress(zip_t* dst, ProgressState& ps) {
    zip_register_cancel_callback_with_state(
        dst, [](zip_t*, void* ud) -> int { return static_cast<ProgressState*>(ud)->stop ? 1 : 0; }, nullptr, &ps);
    zip_register_progress_callback_with_state(
        dst, 0.01,
        [](zip_t*, double done, void* ud) {
            auto* p = static_cast<ProgressState*>(ud);
            if (!(*p->progress)(done)) p->stop = true;
        },
        nullptr, &ps);
}

Error saveFailure(const std::string& target, const std::string& why) {
    return Error(ErrorKind::WriteFailed, "Could not save " + quoted(target) + ": " + why + ".");
}

// The save of a package read from its own layout (Package::layout), written by the direct
// writer (zip_direct.h): nothing when any of it is beyond that writer, and libzip then writes
// the whole save. Pictures added and parts compressed anew while saving (EditedPart) are left
// to libzip. The engine's entry numbers are the layout's.
std::optional<std::string> writeDirect(const Package& package, const OoxmlBook::PartChanges& parts,
                                       const std::vector<std::unique_ptr<PartSource>>& changed) {
    const ZipLayout* layout = package.layout();
    if (!parts.added.empty() || !layout || changed.size() != layout->entries.size()) return std::nullopt;
    DirectZipWriter writer(package.bytes(), *layout);
    for (size_t i = 0; i < layout->entries.size(); ++i) {
        bool written = false;
        if (const auto part = parts.replaced.find(i); part != parts.replaced.end()) {
            if (!part->second) continue;  // removed
            written = writer.replace(i, *part->second);
        } else if (changed[i]) {
            const auto* spliced = dynamic_cast<const SplicedPart*>(changed[i].get());
            written = spliced &&
                      writer.splice(i, spliced->prefix, spliced->clearBit, spliced->tail, spliced->size, spliced->crc);
        } else {
            written = writer.copy(i);
        }
        if (!written) return std::nullopt;
    }
    return writer.finish();
}

// Writes the save through libzip into `out` (opened): every entry of the source package copied
// as it is stored, the changed worksheet parts read from their part sources (which libzip takes
// over), the rewritten and added parts from `parts`, which lives until the archive is closed.
void writeThroughLibzip(Output& out, const Package& package, const OoxmlBook::PartChanges& parts,
                        std::vector<std::unique_ptr<PartSource>>& changed, const SaveProgress& progress,
                        const std::string& target) {
    zip_t* src = package.zip();
    zip_t* dst = out.zip.get();
    auto saveError = [&](const std::string& why) { return saveFailure(target, why); };
    for (zip_uint64_t i = 0; i < changed.size(); ++i) {
        const char* name = zip_get_name(src, i, ZIP_FL_ENC_RAW);
        zip_stat_t st;
        zip_stat_init(&st);
        if (!name || zip_stat_index(src, i, ZIP_FL_ENC_RAW, &st) != 0) throw saveError("the source cannot be read");
        zip_source_t* source = nullptr;
        if (const auto part = parts.replaced.find(i); part != parts.replaced.end()) {
            if (!part->second) continue;  // removed
            // A small part rewritten (relationships, content types, a drawing).
            source = zip_source_buffer(dst, part->second->data(), part->second->size(), 0);
        } else if (PartSource* part = changed[i].get()) {
            part->from = src;
            part->entry = i;
            part->mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : time(nullptr);
            source = zip_source_function(dst, &PartSource::callback, part);
            if (source) changed[i].release();  // the source owns it now
        } else {
            // Copied as it is stored: the same compressed bytes.
            source = zip_source_zip(dst, src, i, 0, 0, -1);
        }
        if (!source || !addEntry(dst, src, i, name, st, source)) throw saveError(zip_strerror(dst));
    }
    // New parts (drawings, their relationships, pictures), timed as the content types are.
    time_t addedTime = time(nullptr);
    if (auto types = package.entryOf("/[Content_Types].xml")) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(src, *types, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) addedTime = st.mtime;
    }
    for (const auto& [name, bytes] : parts.added) {
        zip_source_t* source = zip_source_buffer(dst, bytes.data(), bytes.size(), 0);
        if (!source) throw saveError(zip_strerror(dst));
        const zip_int64_t added = zip_file_add(dst, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (added < 0) {
            zip_source_free(source);
            throw saveError(zip_strerror(dst));
        }
        zip_file_set_mtime(dst, static_cast<zip_uint64_t>(added), addedTime, 0);
    }
    int commentLength = 0;
    if (const char* comment = zip_get_archive_comment(src, &commentLength, ZIP_FL_ENC_RAW);
        comment && commentLength > 0)
        zip_set_archive_comment(dst, comment, static_cast<zip_uint16_t>(commentLength));

    ProgressState ps{&progress};
    if (progress) watchProgress(dst, ps);
    // zip_close fills the output file (or, in memory, the buffer that writeWhole then writes to
    // one), which is put in place only when complete; on failure it is discarded.
    if (zip_close(dst) != 0) {
        zip_error_t* e = zip_get_error(dst);
        if (zip_error_code_zip(e) == ZIP_ER_CANCELLED)
            throw Error(ErrorKind::Cancelled, "Saving " + quoted(target) + " was cancelled.");
        throw saveError(zip_error_strerror(e));
    }
    out.zip.release();  // closed, and freed by the closing
}

}  // namespace

void OoxmlBook::save(const std::string& requested, const SaveProgress& progress) {
    const std::string target = saveThroughLink(requested, current);
    auto saveError = [&](const std::string& why) { return saveFailure(target, why); };
    auto cancelled = [&] { return Error(ErrorKind::Cancelled, "Saving " + quoted(target) + " was cancelled."); };
    // Renaming over a read-only file works, but a folder or an unwritable place is refused here.
    struct stat targetStat = {};
    bool existed = ::stat(target.c_str(), &targetStat) == 0;
    if (existed && S_ISDIR(targetStat.st_mode)) throw saveError("a folder of that name is in the way");
    // Saved over the file it was read from (by the same name or another), the workbook replaces
    // only that file as it was read: another program (or another run) may have saved it since.
    const bool inPlace = samePlace(target, package->path()) ||
                         (existed && targetStat.st_dev == current.st_dev && targetStat.st_ino == current.st_ino);

    // A large package is written straight into its output file, made here; a small one is
    // written in memory (by the direct writer, or by libzip when that declines) and put in place
    // whole at the end.
    const bool inMemory = package->inMemory();
    Output out;
    if (!inMemory) {
        if (std::string why = openOutput(out, target, false); !why.empty()) throw saveError(why);
    }

    // The header and footer drawings first: they settle which parts change and how each
    // worksheet's drawing element does.
    const PartChanges parts = planPictures();

    // The changed worksheet parts, made once for whichever writer writes the save.
    const size_t entries = static_cast<size_t>(package->entryCount());
    std::vector<std::unique_ptr<PartSource>> changed(entries);
    {
        std::vector<Sheet*> byEntry(entries, nullptr);
        for (auto& s : sheets)
            if (s.state && s.state->changed) byEntry[s.entry] = &s;
        for (size_t i = 0; i < entries; ++i) {
            Sheet* sheet = byEntry[i];
            if (!sheet || parts.replaced.count(i)) continue;
            findCutPoint(*sheet);
            const SheetState& state = *sheet->state;
            if (state.canSplice()) {
                try {
                    changed[i] = splicedPart(state, state.edit());
                } catch (const std::exception& e) {
                    throw saveError(e.what());
                }
            } else {
                changed[i] = editedPart(state);
            }
        }
    }

    const struct stat* replaced = existed ? &targetStat : nullptr;  // its permissions are kept
    OutputFile::Result put;
    struct stat written = {};  // the file written, kept as the source's when saved in place
    struct stat* writtenHere = inPlace ? &written : nullptr;
    std::optional<std::string> direct;
    if (inMemory) {
        if (progress && !progress(0.0)) throw cancelled();
        direct = writeDirect(*package, parts, changed);
        if (direct && progress && !progress(1.0)) throw cancelled();
    }
    if (direct) {
        put = writeWhole(target, *direct, replaced, inPlace ? &current : nullptr, writtenHere);
    } else {
        if (inMemory) {
            if (std::string why = openOutput(out, target, true); !why.empty()) throw saveError(why);
        }
        writeThroughLibzip(out, *package, parts, changed, progress, target);
        if (inMemory) {
            const std::optional<std::string> bytes = writtenBytes(out.memory);
            if (!bytes) throw saveError("the workbook written in memory cannot be read back");
            put = writeWhole(target, *bytes, replaced, inPlace ? &current : nullptr, writtenHere);
        } else {
            put = out.file.commit(replaced, inPlace ? &current : nullptr, writtenHere);
        }
    }
    if (put.outcome == OutputFile::Outcome::ChangedMeanwhile)
        throw Error(ErrorKind::WriteFailed,
                    quoted(target) + " was changed by another program since it was opened; it is not saved.");
    if (put.outcome == OutputFile::Outcome::Failed) throw saveError(put.why);
    // The file now at the source's place is the one written here.
    if (inPlace) current = written;
}

}  // namespace qm::wb
