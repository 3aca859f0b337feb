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
    if (unlock(kExcelDefaultPassword)) return;
    if (!passwords || passwords->empty()) throw Error(ErrorKind::Encrypted, passwordNeeded(file));
    if (!passwords->anyOf(unlock)) throw Error(ErrorKind::WrongPassword, noPasswordFits(file));
}

}  // namespace qm::wb::crypto
