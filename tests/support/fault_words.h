// A Status as the words of its fault, nothing when it holds none: for comparing what a call
// refused with the sentence expected, or two calls' refusals with each other.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"

namespace qm::test {

inline std::optional<std::string> faultWords(const qm::Status& status) {
    if (status.ok()) return std::nullopt;
    return status.fault().what;
}

}  // namespace qm::test
