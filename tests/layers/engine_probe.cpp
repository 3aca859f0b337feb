// Built only by the layers test: a legacy workbook's format reaches the compound file it lives
// in, but not the zip container, which it does not link.
#include "workbook/xls/xls_book.h"
#include "workbook/zip/package.h"
