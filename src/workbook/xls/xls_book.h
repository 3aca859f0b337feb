// Legacy Excel workbooks (.xls, .xlt): BIFF8 records in the Workbook stream of a compound file.
// Internal to the engine.
#pragma once

#include <memory>
#include <string>

#include "workbook/book.h"
#include "workbook/compound/cfb.h"
#include "workbook/passwords.h"

namespace qm::wb {

// Opens a compound file as a legacy workbook; throws Error with the sentence for what it is
// when it is not one that can be stamped (another kind of document, a password none of
// `passwords` gives).
std::unique_ptr<Book> openLegacyBook(cfb::CompoundFile file, const Passwords* passwords);

}  // namespace qm::wb
