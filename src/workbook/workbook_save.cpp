// Saving a workbook: every entry of the source package copied as it is stored, except the
// changed worksheet parts, which are read from part sources (part_sources.h) with the new
// header and footer put in; the result put in place whole (atomic_file.h).

#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "workbook/atomic_file.h"
#include "workbook/part_sources.h"
#include "workbook/workbook_impl.h"
#include "workbook/xml_string.h"

namespace qm::wb {

namespace {

// The new <headerFooter> element, or "" when the sheet needs none.
std::string renderHeaderFooter(const SheetState& st) {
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

// A changed part whose stored bytes before the edit are kept (state.canSplice()). Throws what
// compressing the new tail throws.
std::unique_ptr<PartSource> splicedPart(const SheetState& state, const EditRange& edit) {
    auto spliced = std::make_unique<SplicedPart>();
    spliced->prefix = state.splice->boundary.prefixBytes;
    const std::string insert = renderHeaderFooter(state);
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
std::unique_ptr<PartSource> editedPart(const SheetState& state, const EditRange& edit) {
    auto edited = std::make_unique<EditedPart>();
    edited->cut = edit.cut;
    edited->skip = edit.skip;
    edited->insert = renderHeaderFooter(state);
    edited->newSize = state.layout.size - edit.skip + edited->insert.size();
    return edited;
}

// The archive being written. A small workbook is written into memory, then to disk in one
// write: libzip's file output would spend more time in seeks and small writes than in the
// workbook itself. A large one goes straight to libzip's temporary file beside the target.
struct Output {
    ZipOwner zip;
    zip_source_t* memory = nullptr;  // the buffer written into, held to read it back

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        if (memory) zip_source_free(memory);
    }
};

// Opens the output; returns why it cannot, or "".
std::string openOutput(Output& out, const std::string& target, bool inMemory) {
    if (!inMemory) {
        int err = 0;
        out.zip.reset(zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
        if (out.zip) return "";
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        return why;
    }
    zip_error_t e;
    zip_error_init(&e);
    out.memory = zip_source_buffer_create(nullptr, 0, 0, &e);
    if (out.memory) {
        zip_source_keep(out.memory);
        out.zip.reset(zip_open_from_source(out.memory, ZIP_TRUNCATE, &e));
        if (!out.zip) zip_source_free(out.memory);  // the reference the archive would have held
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

}  // namespace

void Workbook::Impl::save(const std::string& target, const SaveProgress& progress) {
    zip_t* src = package->zip();
    auto saveError = [&](const std::string& why) {
        return Error(ErrorKind::WriteFailed, "Could not save " + quoted(target) + ": " + why + ".");
    };
    // Renaming over a read-only file works, but a folder or an unwritable place is refused here.
    struct stat targetStat {};
    bool existed = ::stat(target.c_str(), &targetStat) == 0;
    if (existed && S_ISDIR(targetStat.st_mode)) throw saveError("a folder of that name is in the way");

    const bool inMemory = package->inMemory();
    Output out;
    if (std::string why = openOutput(out, target, inMemory); !why.empty()) throw saveError(why);
    zip_t* dst = out.zip.get();

    std::vector<Sheet*> byEntry(static_cast<size_t>(zip_get_num_entries(src, 0)), nullptr);
    for (auto& s : sheets)
        if (s.state && s.state->changed) byEntry[s.entry] = &s;

    for (zip_uint64_t i = 0; i < byEntry.size(); ++i) {
        const char* name = zip_get_name(src, i, ZIP_FL_ENC_RAW);
        zip_stat_t st;
        zip_stat_init(&st);
        if (!name || zip_stat_index(src, i, ZIP_FL_ENC_RAW, &st) != 0) throw saveError("the source cannot be read");
        zip_source_t* source = nullptr;
        if (Sheet* sheet = byEntry[i]) {
            findCutPoint(*sheet);
            const SheetState& state = *sheet->state;
            const EditRange edit = state.edit();
            std::unique_ptr<PartSource> part;
            if (state.canSplice()) {
                try {
                    part = splicedPart(state, edit);
                } catch (const std::exception& e) {
                    throw saveError(e.what());
                }
            } else {
                part = editedPart(state, edit);
            }
            part->from = src;
            part->entry = i;
            part->mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : time(nullptr);
            source = zip_source_function(dst, &PartSource::callback, part.get());
            if (source) part.release();  // the source owns it now
        } else {
            // Copied as it is stored: the same compressed bytes.
            source = zip_source_zip(dst, src, i, 0, 0, -1);
        }
        if (!source || !addEntry(dst, src, i, name, st, source)) throw saveError(zip_strerror(dst));
    }
    int commentLength = 0;
    if (const char* comment = zip_get_archive_comment(src, &commentLength, ZIP_FL_ENC_RAW); comment && commentLength > 0)
        zip_set_archive_comment(dst, comment, static_cast<zip_uint16_t>(commentLength));

    ProgressState ps{&progress};
    if (progress) watchProgress(dst, ps);
    // zip_close writes a temporary file beside the target and renames it over the target only
    // when it is complete; on failure it removes the temporary file. In memory, it fills the
    // buffer that writeWhole then puts in place the same way.
    if (zip_close(dst) != 0) {
        zip_error_t* e = zip_get_error(dst);
        if (zip_error_code_zip(e) == ZIP_ER_CANCELLED)
            throw Error(ErrorKind::Cancelled, "Saving " + quoted(target) + " was cancelled.");
        throw saveError(zip_error_strerror(e));
    }
    out.zip.release();  // closed, and freed by the closing
    // The permissions of the file replaced, or those of a new file: libzip makes its temporary
    // file private (0600), so a file written by libzip gets them afterwards.
    const struct stat* replaced = existed ? &targetStat : nullptr;
    if (inMemory) {
        const std::optional<std::string> bytes = writtenBytes(out.memory);
        if (!bytes) throw saveError("the workbook written in memory cannot be read back");
        if (std::string why = writeWhole(target, *bytes, replaced); !why.empty()) throw saveError(why);
        return;
    }
    ::chmod(target.c_str(), replaced ? targetStat.st_mode & 07777 : newFileMode(target));
}

}  // namespace qm::wb
