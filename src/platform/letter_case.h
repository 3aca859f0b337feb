// Letter case as the system's Unicode tables have it.
#pragma once

namespace qm::platform {

// The lower case of a code point (the C.UTF-8 locale's table; ASCII only where the system lacks
// it); the code point itself when it has none.
char32_t lowerCase(char32_t c);

}  // namespace qm::platform
