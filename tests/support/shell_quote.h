// A word for the shell: single-quoted, so that spaces, quotes and non-ASCII names pass as they are.
#pragma once

#include <string>

namespace qm::test {

inline std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace qm::test
