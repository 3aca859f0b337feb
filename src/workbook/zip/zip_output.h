// The output of a save through libzip: into memory, or straight into the output file through
// a libzip source with write support whose writes go to disk on a thread of their own.
// Internal to the engine.
#pragma once

#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/atomic_file.h"
#include "workbook/zip/zip_owner.h"

namespace qm::wb {

class BackgroundWriter;

// What libzip writes a large workbook through: a libzip source with write support over the
// output file (platform/atomic_file.h), which libzip fills and seeks back into, and which is put in
// place only after libzip has finished. libzip's own file output would write to a named
// temporary file, which a killed process leaves behind.
struct FileSink {
    platform::File* file = nullptr;            // the output file's
    uint64_t offset = 0;                       // where the next write goes
    uint64_t size = 0;                         // bytes written so far
    uint64_t readAt = 0;                       // where the next read begins (libzip may read back what it wrote)
    std::unique_ptr<BackgroundWriter> writer;  // from the first write on
    zip_error_t error{};

    FileSink();
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    zip_int64_t fail(int code) {
        zip_error_set(&error, code, errno);
        return -1;
    }

    // The libzip source callback over the sink (`state`).
    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
};

// The archive being written. A small workbook is written into memory, then to disk in one
// write: libzip's file output would spend more time in seeks and small writes than in the
// workbook itself. A large one goes straight to the output file through a FileSink.
struct Output {
    platform::OutputFile file;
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

// Opens the output.
Status openOutput(Output& out, const std::string& target, bool inMemory);
// Opens the output through a libzip source with write support of the caller's (`callback` over
// `state`, which outlives the output), in place of a file or memory.
Status openOutputThrough(Output& out, zip_source_callback callback, void* state);

// The bytes written into memory; nothing when they cannot be read back.
std::optional<std::string> writtenBytes(zip_source_t* memory);

}  // namespace qm::wb
