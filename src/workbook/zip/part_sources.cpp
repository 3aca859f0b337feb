/*
 * Feeds libzip, as a readable source, a part built from an entry of another open archive.
 * PartSource's callback answers libzip's commands: it opens the entry on OPEN and hands each READ
 * to the subclass's produce. EditedPart streams the entry's bytes with its edits applied in order.
 * SplicedPart passes on the entry's first `prefix` bytes, with one bit cleared, then its `tail`,
 * and reports them as deflate data with the given size and CRC.
 */
#include "workbook/zip/part_sources.h"

#include <algorithm>
#include <cstring>

namespace qm::wb {

// Copies libzip's error codes into this source's own error, which ZIP_SOURCE_ERROR later reports,
// and returns libzip's failure value.
zip_int64_t PartSource::fail(zip_error_t* e) {
    zip_error_set(&error, zip_error_code_zip(e), zip_error_code_system(e));
    return -1;
}

zip_int64_t PartSource::readSource(char* out, uint64_t n) {
    zip_int64_t got = zip_fread(file.get(), out, n);
    return got < 0 ? fail(zip_file_get_error(file.get())) : got;
}

zip_int64_t PartSource::callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* self = static_cast<PartSource*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // The entry is reopened and the counters rewound on every OPEN, so libzip can read the
        // source more than once.
        self->file.reset(zip_fopen_index(self->from, self->entry, self->openFlags()));
        if (!self->file) return self->fail(zip_get_error(self->from));
        self->restart();
        return 0;
    case ZIP_SOURCE_READ: return self->produce(static_cast<char*>(data), len);
    case ZIP_SOURCE_CLOSE: self->file.reset(); return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error);
        if (!st) return -1;
        zip_stat_init(st);
        self->describe(*st);
        st->valid |= ZIP_STAT_MTIME;
        st->mtime = self->mtime;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->error, data, len);
    // The state frees itself when libzip frees the source, so it must come from new and not be
    // used afterwards.
    case ZIP_SOURCE_FREE: delete self; return 0;
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_READABLE;
    default: zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

void EditedPart::restart() {
    read = 0;
    current = 0;
    inserted = 0;
}

void EditedPart::describe(zip_stat_t& st) const {
    st.valid = ZIP_STAT_SIZE;
    st.size = newSize;
}

zip_int64_t EditedPart::take(char* out, uint64_t n) {
    zip_int64_t got = readSource(out, n);
    if (got > 0) read += static_cast<uint64_t>(got);
    return got;
}

// For each edit: copy up to its cut, emit its insert, then drop `skip` bytes. For example, an edit
// with cut 10, skip 4 and insert "ab" on a 20-byte entry gives bytes 0–9, then "ab", then bytes
// 14–19: 18 bytes.
zip_int64_t EditedPart::produce(char* out, uint64_t len) {
    while (current < edits.size()) {
        const Edit& e = edits[current];
        if (read < e.cut) return take(out, std::min<uint64_t>(len, e.cut - read));
        if (inserted < e.insert.size()) {
            size_t n = std::min<size_t>(len, e.insert.size() - inserted);
            std::memcpy(out, e.insert.data() + inserted, n);
            inserted += n;
            return static_cast<zip_int64_t>(n);
        }
        // A short entry (read gives 0) ends the skip early instead of looping.
        while (read < e.cut + e.skip) {
            char sink[1 << 14];
            zip_int64_t got = take(sink, std::min<uint64_t>(sizeof sink, e.cut + e.skip - read));
            if (got < 0) return got;
            if (got == 0) break;
        }
        ++current;
        inserted = 0;
    }
    return take(out, len);
}

void SplicedPart::restart() {
    copied = 0;
    tailDone = 0;
}

void SplicedPart::describe(zip_stat_t& st) const {
    st.valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    st.size = size;
    st.comp_size = prefix + tail.size();
    st.crc = crc;
    st.comp_method = ZIP_CM_DEFLATE;
}

zip_int64_t SplicedPart::produce(char* out, uint64_t len) {
    if (copied < prefix) {
        zip_int64_t got = readSource(out, std::min<uint64_t>(len, prefix - copied));
        // The entry ending before `prefix` stored bytes is reported as an inconsistency.
        if (got == 0) {
            zip_error_set(&error, ZIP_ER_INCONS, 0);
            return -1;
        }
        if (got > 0) {
            // A negative clearBit clears nothing. Otherwise, clearBit 83 masks bit 3 of byte 10,
            // but only during the read that covers that byte.
            const uint64_t at = clearBit >= 0 ? static_cast<uint64_t>(clearBit) / 8 : UINT64_MAX;
            if (at >= copied && at < copied + static_cast<uint64_t>(got))
                out[at - copied] = static_cast<char>(out[at - copied] & ~(1 << (clearBit % 8)));
            copied += static_cast<uint64_t>(got);
        }
        return got;
    }
    // Once the prefix is copied, the tail follows; 0 after it ends the stream.
    size_t n = std::min<size_t>(len, tail.size() - tailDone);
    std::memcpy(out, tail.data() + tailDone, n);
    tailDone += n;
    return static_cast<zip_int64_t>(n);
}

}  // namespace qm::wb
