// Inside the platform layer's POSIX sources: a system error number as a fault, and a status as
// a FileStatus.
#pragma once

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/result.h"

namespace qm::platform {

Fault faultOf(int error);
Fault lastFault();  // of errno
FileStatus statusFrom(const struct stat& st);

}  // namespace qm::platform
