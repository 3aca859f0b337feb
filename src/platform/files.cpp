/*
 * Compares statuses by identity: device and inode name one file; equal size and modification time
 * mean unchanged.
 */
#include "platform/files.h"

namespace qm::platform {

bool sameFile(const FileStatus& a, const FileStatus& b) { return a.device == b.device && a.inode == b.inode; }

bool sameUnchangedFile(const FileStatus& a, const FileStatus& b) {
    return sameFile(a, b) && a.size == b.size && a.modifiedNs == b.modifiedNs;
}

}  // namespace qm::platform
