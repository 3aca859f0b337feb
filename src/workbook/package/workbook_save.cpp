// Saving a workbook: every entry of the source package copied as it is stored, except the
// changed worksheet parts, which are read from part sources (save_parts.h) with the new header
// and footer put in; the result put in place whole (atomic_file.h). A small package held in
// memory is written by the direct writer (zip_direct.h), which copies the unchanged entries'
// records as they are; libzip writes the rest (zip_output.h), and whatever the direct writer
// declines.

#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"
#include "workbook/zip/part_sources.h"
#include "workbook/package/save_parts.h"
#include "workbook/package/workbook_impl.h"
#include "workbook/zip/zip_direct.h"
#include "workbook/zip/zip_output.h"

namespace qm::wb {

namespace {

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
// An entry is timed as its source entry is, and an added one as the content types are; `now`
// stands in where the source gives no time.
void writeThroughLibzip(Output& out, const Package& package, const OoxmlBook::PartChanges& parts,
                        std::vector<std::unique_ptr<PartSource>>& changed, const SaveProgress& progress,
                        const std::string& target, std::time_t now) {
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
            part->mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : now;
            source = zip_source_function(dst, &PartSource::callback, part);
            if (source) changed[i].release();  // the source owns it now
        } else {
            // Copied as it is stored: the same compressed bytes.
            source = zip_source_zip(dst, src, i, 0, 0, -1);
        }
        if (!source || !addEntry(dst, src, i, name, st, source)) throw saveError(zip_strerror(dst));
    }
    // New parts (drawings, their relationships, pictures), timed as the content types are.
    time_t addedTime = now;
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

platform::FileStatus OoxmlBook::save(const SaveTarget& requested, const SaveProgress& progress, std::time_t now) {
    const std::string target = platform::saveThroughLink(
        requested.path, requested.link && requested.found ? &requested.status : nullptr, current);
    auto saveError = [&](const std::string& why) { return saveFailure(target, why); };
    auto cancelled = [&] { return Error(ErrorKind::Cancelled, "Saving " + quoted(target) + " was cancelled."); };
    // Renaming over a read-only file works, but a folder or an unwritable place is refused here.
    // Behind a link, what the target names is what the link ends at.
    const bool existed = requested.found;
    if (existed && requested.status.type == platform::FileType::Folder)
        throw saveError("a folder of that name is in the way");
    // Saved over the file it was read from (by the same name or another), the workbook replaces
    // only that file as it was read: another program (or another run) may have saved it since.
    const bool inPlace =
        platform::samePlace(target, package->path()) || (existed && platform::sameFile(requested.status, current));

    // A large package is written straight into its output file, made here; a small one is
    // written in memory (by the direct writer, or by libzip when that declines) and put in place
    // whole at the end.
    const bool inMemory = package->inMemory();
    Output out;
    // A password-protected package is written, encrypted as it goes, into a sink of its own,
    // and the compound file around it is written at the end.
    std::unique_ptr<EncryptedPackage::Sink> sealed = encrypted ? encrypted->startSave(target) : nullptr;
    if (sealed) {
        if (Status opened = openOutputThrough(out, &EncryptedPackage::Sink::callback, sealed.get()); !opened)
            throw saveError(opened.fault().what);
    } else if (!inMemory) {
        if (Status opened = openOutput(out, target, false); !opened) throw saveError(opened.fault().what);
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

    const platform::FileStatus* replaced = existed ? &requested.status : nullptr;  // its permissions are kept
    Status put;
    platform::FileStatus written;  // the file written, kept as the source's when saved in place
    platform::FileStatus* const writtenHere = &written;
    std::optional<std::string> direct;
    if (inMemory) {
        if (progress && !progress(0.0)) throw cancelled();
        direct = writeDirect(*package, parts, changed);
        if (direct && progress && !progress(1.0)) throw cancelled();
    }
    if (sealed) {
        if (direct) {
            out.zip.reset();  // libzip writes nothing into the sink
            sealed->write(0, direct->data(), direct->size());
        } else {
            writeThroughLibzip(out, *package, parts, changed, progress, target, now);
        }
        cfb::WriteOptions options;
        // The compound file's copy can be cancelled too (the window closing during a save).
        options.progress = progress;
        options.expected = inPlace ? &current : nullptr;
        options.written = writtenHere;
        options.target = &requested;
        encrypted->finishSave(*sealed, target, options);
    } else if (direct) {
        put = platform::writeWhole(target, *direct, replaced, inPlace ? &current : nullptr, writtenHere);
    } else {
        if (inMemory) {
            if (Status opened = openOutput(out, target, true); !opened) throw saveError(opened.fault().what);
        }
        writeThroughLibzip(out, *package, parts, changed, progress, target, now);
        if (inMemory) {
            const std::optional<std::string> bytes = writtenBytes(out.memory);
            if (!bytes) throw saveError("the workbook written in memory cannot be read back");
            put = platform::writeWhole(target, *bytes, replaced, inPlace ? &current : nullptr, writtenHere);
        } else {
            put = out.file.commit(replaced, inPlace ? &current : nullptr, writtenHere);
        }
    }
    if (!put && put.fault().kind == Fault::Kind::Changed)
        throw Error(ErrorKind::WriteFailed,
                    quoted(target) + " was changed by another program since it was opened; it is not saved.");
    if (!put) throw saveError(put.fault().what);
    // The file now at the source's place is the one written here.
    if (inPlace) current = written;
    return written;
}

}  // namespace qm::wb
