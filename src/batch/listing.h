// What `quillmarch-batch --list` prints: the page setup of every worksheet of the workbooks, read
// and never written, as tab-separated text, CSV or JSON.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "workbook/workbook.h"

namespace qm::batch {

enum class ListFormat { Text, Csv, Json };

// One worksheet of a listed workbook.
struct ListedSheet {
    std::string file;    // as given
    std::string format;  // the file's extension, lower case: xlsx, xlsm, xltx, xltm, xlsb, xls, xlt
    int position = 0;    // 1-based, among the worksheets
    std::string name;
    wb::PageTexts texts;
};

// Every worksheet of the workbook at `path`, read as a run opens it (every worksheet read, the
// first fault thrown as the run would report it).
std::vector<ListedSheet> listWorkbook(const std::string& path, const wb::Passwords* passwords = nullptr);

// A listed workbook, or the fault that kept it from being read.
struct ListedWorkbook {
    std::string path;
    std::vector<ListedSheet> sheets;
    std::optional<std::string> failure;  // what the run would report; then no sheets
};

// listWorkbook() with its fault caught: the headless listing and the window's listing go on
// with the next workbook.
ListedWorkbook readListedWorkbook(const std::string& path, const wb::Passwords* passwords = nullptr);

// The column names of the header row, and a sheet's values as the text and CSV forms carry
// them before escaping: a missing text or an unstated flag is empty.
std::vector<std::string> listingColumnNames();
std::vector<std::string> listingValues(const ListedSheet& sheet);

// The whole listing of these workbooks in one text, as `--list` writes it to its output: the
// sheets of the workbooks that were read; an unread workbook has no row.
std::string listingText(const std::vector<ListedWorkbook>& workbooks, ListFormat format);

// Writes the rows of a listing. The header row (text and CSV) or the opening bracket (JSON)
// goes out with the first call to begin(); finish() closes what begin() opened.
class ListingWriter {
public:
    ListingWriter(std::ostream& out, ListFormat format) : out_(out), format_(format) {}
    void begin();
    void write(const ListedSheet& sheet);
    void finish();

private:
    std::ostream& out_;
    ListFormat format_;
    bool begun_ = false;
    bool first_ = true;  // no row written yet
};

}  // namespace qm::batch
