// The passwords tried on a protected workbook, and the sentences when none opens it: the same
// for a protected package and a protected legacy workbook. Internal to the engine.
#pragma once

#include <functional>
#include <string>

#include "workbook/passwords.h"

namespace qm::wb::crypto {

// The sentences for a protected workbook (`file`, quoted) that no password at hand opens:
// without passwords given, and with passwords none of which fits.
std::string passwordNeeded(const std::string& file);
std::string noPasswordFits(const std::string& file);

// Tries each of `passwords`, then Excel's default password, on `unlock` until one fits;
// throws Error (Encrypted without passwords, WrongPassword with) when none does.
void unlockWith(const std::string& file, const Passwords* passwords,
                const std::function<bool(const std::string&)>& unlock);

}  // namespace qm::wb::crypto
