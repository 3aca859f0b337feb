// What libzip reads a changed worksheet part from while it writes the saved workbook: libzip
// source callbacks over the source entry, with the new header and footer put in. Internal to
// the engine.
#pragma once

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "workbook/zip/zip_owner.h"

namespace qm::wb {

// The source entry, read as it streams past. The two kinds differ only in what they hand out.
// Made with `new`; once zip_source_function has taken it, libzip frees it (ZIP_SOURCE_FREE).
struct PartSource {
    zip_t* from = nullptr;
    zip_uint64_t entry = 0;
    time_t mtime = 0;
    ZipFileOwner file;
    zip_error_t error{};

    PartSource() { zip_error_init(&error); }
    virtual ~PartSource() { zip_error_fini(&error); }
    PartSource(const PartSource&) = delete;
    PartSource& operator=(const PartSource&) = delete;

    virtual zip_flags_t openFlags() const = 0;
    virtual void restart() = 0;
    virtual zip_int64_t produce(char* out, uint64_t len) = 0;
    virtual void describe(zip_stat_t& st) const = 0;

    zip_int64_t fail(zip_error_t* e);
    // Reads the source entry; a failure (a CRC mismatch included) becomes this source's error.
    zip_int64_t readSource(char* out, uint64_t n);

    // The zip_source_function callback; `state` is the PartSource.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
};

// The part uncompressed, for libzip to compress: the bytes before the element, the new
// element, the bytes after it; and the same again for a second element further on (the
// header and footer drawing), when there is one.
struct EditedPart : PartSource {
    struct Edit {
        uint64_t cut = 0;    // where the old element begins, or where the new one goes
        uint64_t skip = 0;   // bytes of the old element
        std::string insert;  // the new element
    };
    std::vector<Edit> edits;  // in the order of the part, not overlapping
    uint64_t newSize = 0;
    uint64_t read = 0;    // bytes taken from the source part
    size_t current = 0;   // the edit being worked through
    size_t inserted = 0;  // bytes of its `insert` handed out

    zip_flags_t openFlags() const override { return 0; }
    void restart() override;
    void describe(zip_stat_t& st) const override;
    zip_int64_t produce(char* out, uint64_t len) override;

private:
    zip_int64_t take(char* out, uint64_t n);
};

// The part already compressed: the stored bytes of the source entry up to the splice's
// boundary, then the newly compressed tail.
struct SplicedPart : PartSource {
    uint64_t prefix = 0;    // stored bytes taken from the source entry
    int64_t clearBit = -1;  // a bit of those to clear on the way, or -1
    std::string tail;       // compressed bytes that follow them
    uint64_t size = 0;      // uncompressed size of the new part
    uint32_t crc = 0;
    uint64_t copied = 0;
    size_t tailDone = 0;

    zip_flags_t openFlags() const override { return ZIP_FL_COMPRESSED; }
    void restart() override;
    void describe(zip_stat_t& st) const override;
    zip_int64_t produce(char* out, uint64_t len) override;
};

}  // namespace qm::wb
