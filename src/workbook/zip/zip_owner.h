// Owners of libzip's handles, so that every way out of a function closes what it opened.
// Internal to the engine.
#pragma once

#include <zip.h>

#include <memory>

namespace qm::wb {

// An archive given up without writing anything (zip_discard). An archive to be written is
// released from its owner when zip_close succeeds.
struct DiscardZip {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
using ZipOwner = std::unique_ptr<zip_t, DiscardZip>;

// An entry opened for reading.
struct CloseZipFile {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFileOwner = std::unique_ptr<zip_file_t, CloseZipFile>;

}  // namespace qm::wb
