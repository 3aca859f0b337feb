// JSON strings for the command's JSON output (the listing, the run's JSON lines). The names and
// texts it writes are bytes, usually UTF-8; a file name need not be, and the output must stay
// valid JSON whatever it holds.
#pragma once

#include <string>
#include <string_view>

namespace qm::batch {

// `s` as a quoted JSON string: quotes, backslashes and control characters escaped. Each byte
// that is not part of a well-formed UTF-8 sequence is written as the escape "\udcXX", XX the
// byte in hex (the lone low surrogate Python's "surrogateescape" gives it), so the original
// bytes can be had back and no two names are written alike.
std::string jsonString(std::string_view s);

}  // namespace qm::batch
