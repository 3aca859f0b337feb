/*
 * Searches a RowList for exact text, reading the count once and comparing rows 1 through that
 * count.
 */
#include "auxiliary/row_list.h"

namespace qm::aux {

bool ListHasItem(const RowList& list, const std::string& text) {
    bool found = false;
    const int rows = list.rowCount();
    for (int row = 1; row <= rows; ++row)
        if (list.rowText(row) == text) found = true;
    return found;
}

}  // namespace qm::aux
