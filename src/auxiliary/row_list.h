// A list of text rows addressed by 1-based position, as the file list presents itself to the
// helpers that only read it.
#pragma once

#include <string>

namespace qm::aux {

class RowList {
public:
    virtual ~RowList() = default;
    virtual int rowCount() const = 0;
    // The text of row `row` (1-based); may throw for a row the list does not have.
    virtual std::string rowText(int row) const = 0;
};

// True when some row's text equals `text` exactly (letter case counts). The row count is read
// once and every row is compared, also after a match. Failures of the list reach the caller.
bool ListHasItem(const RowList& list, const std::string& text);

}  // namespace qm::aux
