/*
 * On glibc only, names the local zone file in TZ when TZ is unset.
 */
#include "platform/time_zone.h"

#include <cstdlib>

namespace qm::platform {

void readTimeZoneOnce() {
#if defined(__GLIBC__)
    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
#endif
}

}  // namespace qm::platform
