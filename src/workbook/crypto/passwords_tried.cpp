#include "workbook/crypto/passwords_tried.h"

#include "workbook/error.h"

namespace qm::wb::crypto {

std::string passwordNeeded(const std::string& file) {
    return file + " is password-protected (encrypted). Remove the password in Excel, save it, and try again.";
}

std::string noPasswordFits(const std::string& file) {
    return file + " is password-protected (encrypted), and none of the passwords given opens it.";
}

void unlockWith(const std::string& file, const Passwords* passwords,
                const std::function<bool(const std::string&)>& unlock) {
    // The passwords given first, then Excel's default: a protected workbook a user lists is most
    // often protected with one of theirs, and every try costs a key derivation (100,000 hash
    // rounds under Agile encryption).
    const bool given = passwords && !passwords->empty();
    if (given && passwords->anyOf(unlock)) return;
    if (unlock(kExcelDefaultPassword)) return;
    if (!given) throw Error(ErrorKind::Encrypted, passwordNeeded(file));
    throw Error(ErrorKind::WrongPassword, noPasswordFits(file));
}

}  // namespace qm::wb::crypto
