// A stamped copy of a corpus workbook held against its source in its format's own form: only
// the stamped worksheets' headers and footers may differ, and what the engine did not touch
// stays byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "corpus/stamp_check.h"

namespace qm::test::corpus {

// A package (.xlsx, .xlsm): the same entries, the stored bytes unchanged but in the worksheets
// written (`expected.touched`), and there only the <headerFooter> replaced or added. Returns the
// worksheet entries, in worksheet order (empty when the package cannot be inspected).
std::vector<std::string> expectPackageChangedOnlyInHeaders(const std::string& source, const std::string& copy,
                                                           const Snapshot& before, const Expected& expected);

// A binary workbook (.xlsb): only worksheet parts differ, and there only the sheet's own header
// and footer record, whose flags and even and first-page texts are kept.
void expectBinaryChangedOnlyInHeaders(const std::string& source, const std::string& copy);

// A legacy workbook (.xls, .xlt): every stream but the Workbook stream as it was, and the Workbook
// stream the source's record for record but for the worksheets' own headers and footers
// (changed, or new) and the stream positions that moved with them.
void expectLegacyChangedOnlyInPageTexts(const std::string& source, const std::string& copy);

// Whether a file holds an Excel 5.0/95 workbook, as its container shows it: a Book stream and no
// Workbook stream, or a Workbook stream whose BOF record names BIFF5.
bool holdsBiff5(const std::filesystem::path& path);

}  // namespace qm::test::corpus
