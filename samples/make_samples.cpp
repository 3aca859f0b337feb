// Writes the sample workbooks that lie in the folder "Samples" beside the program, so that a
// new user has something to try the program on: an invoice, a quarterly report of several
// worksheets with a chart sheet, a price list that already has a header and a footer, and a
// wide table that prints on several pages. Every figure is worked out here, the same on every
// build, and the files come out the same byte for byte (their creation time is fixed).
//
//   make_samples <output folder>
#include <xlsxwriter.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// 1 September 2021, 09:00 UTC: the time every sample says it was made.
constexpr std::time_t kCreated = 1630486800;

// Excel's day numbers.
constexpr double kFirstOfSeptember2021 = 44440;
// The due date's day number, thirty more than the invoice date's, so the sheet's Date and Due
// cells lie the thirty days apart that the payment note asks for.
constexpr double kFirstOfOctober2021 = 44470;
// Day number of the first week's column heading in the wide table; each later column adds 7, so
// every heading falls on the same weekday.
constexpr double kMonday4January2021 = 44200;

// Paper code passed to worksheet_set_paper for every printable sheet below.
constexpr uint8_t kPaperA4 = 9;

// Figures that look made up by a person: a small linear congruential sequence with a fixed seed.
class Figures {
public:
    // The sequence depends only on the seed, so a given seed yields the same figures on every run
    // and every build.
    explicit Figures(std::uint32_t seed) : state_(seed) {}
    // A whole number from `low` to `high`.
    int between(int low, int high) {
        // Unsigned arithmetic wraps modulo 2^32, so the state stays defined however long the
        // sequence runs.
        state_ = state_ * 1103515245u + 12345u;
        // Keeps bits 8 to 23 of the state, a value from 0 to 65535.
        const std::uint32_t r = (state_ >> 8) & 0xFFFF;
        // Maps r onto the high - low + 1 whole numbers from low up; for between(-2500, 2500) the
        // span is 5001, and r = 7000 gives 7000 % 5001 = 1999, so the result is -501. The caller
        // must pass low <= high.
        return low + static_cast<int>(r % static_cast<std::uint32_t>(high - low + 1));
    }

private:
    std::uint32_t state_;
};

// Rounds to two decimals the way the sheets' ROUND(...,2) formulas do, so cached results agree
// with what a spreadsheet recalculates; 9 * 14.20 may come out a hair under 127.8 as a double and
// is brought back to 127.80 here.
double roundToPence(double value) { return std::round(value * 100.0) / 100.0; }

// A1-style name of a cell (row and column 0-based).
std::string cellName(int row, int col) {
    // Builds the column letters in bijective base 26, right to left: for col 27, c starts at 28,
    // giving 'B' ((28 - 1) % 26 = 1), then c = 27 / 26 = 1 gives 'A', so cellName(0, 27) is "AB1".
    std::string letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

// Owns one libxlsxwriter workbook from construction until close(); there is no destructor, so
// close() is what writes the file, and each writer below calls it on every path out, including
// when the workbook could not be created.
class Book {
public:
    // When workbook_new_opt fails, book_ stays null, no properties are set, and the failure is
    // reported only when close() is called.
    Book(const std::string& path, const char* title, const char* subject) : path_(path) {
        lxw_workbook_options options{};
        // Zeroed options leave every setting at the library's default.
        book_ = workbook_new_opt(path.c_str(), &options);
        if (!book_) return;
        lxw_doc_properties properties{};
        // const_cast only because the properties struct holds non-const char pointers.
        properties.title = const_cast<char*>(title);
        properties.subject = const_cast<char*>(subject);
        properties.author = const_cast<char*>("Varnhold");
        properties.company = const_cast<char*>("Varnhold");
        properties.comments = const_cast<char*>("A sample workbook to try Quillmarch on.");
        // A fixed creation time keeps the document properties, and so the file's bytes, the same
        // from run to run.
        properties.created = kCreated;
        workbook_set_properties(book_, &properties);
    }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    lxw_workbook* get() const { return book_; }
    bool opened() const { return book_ != nullptr; }

    // Each call adds a new format to the workbook; the formats live as long as the workbook and
    // must be added before close().
    lxw_format* format() { return workbook_add_format(book_); }

    // Writes the file; false (with a message) when that fails.
    bool close() {
        // A workbook that was never created is reported here, so callers can simply return close()
        // after a failed open.
        if (!book_) {
            std::fprintf(stderr, "make_samples: cannot create %s\n", path_.c_str());
            return false;
        }
        const lxw_error error = workbook_close(book_);
        // Cleared before the result is examined, so the closed handle is not used again and
        // opened() reports false afterwards.
        book_ = nullptr;
        if (error != LXW_NO_ERROR) {
            std::fprintf(stderr, "make_samples: cannot write %s: %s\n", path_.c_str(), lxw_strerror(error));
            return false;
        }
        return true;
    }

private:
    std::string path_;
    lxw_workbook* book_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Invoice.xlsx: one worksheet, a joinery's invoice to a bakery.

struct InvoiceLine {
    const char* description;
    // May be fractional, as hours of work are.
    double quantity;
    const char* unit;
    double unitPrice;
};

// Lays out the letterhead, invoice number and dates, the addressee, then one row per line item
// with a rounded amount, then subtotal, VAT and total rows, then payment notes, all on one A4 page
// width.
bool writeInvoice(const std::string& folder) {
    Book book(folder + "/Invoice.xlsx", "Invoice INV-2021-0147", "Invoice");
    // close() prints the failure and returns false.
    if (!book.opened()) return book.close();
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), "Invoice");

    lxw_format* company = book.format();
    format_set_bold(company);
    format_set_font_size(company, 16);
    lxw_format* heading = book.format();
    format_set_bold(heading);
    format_set_font_size(heading, 20);
    format_set_align(heading, LXW_ALIGN_RIGHT);
    lxw_format* bold = book.format();
    format_set_bold(bold);
    lxw_format* label = book.format();
    format_set_align(label, LXW_ALIGN_RIGHT);
    format_set_font_color(label, 0x595959);
    lxw_format* right = book.format();
    format_set_align(right, LXW_ALIGN_RIGHT);
    lxw_format* date = book.format();
    format_set_num_format(date, "d mmm yyyy");
    format_set_align(date, LXW_ALIGN_RIGHT);
    lxw_format* columnHead = book.format();
    format_set_bold(columnHead);
    format_set_bg_color(columnHead, 0x1F4E78);
    format_set_font_color(columnHead, LXW_COLOR_WHITE);
    lxw_format* columnHeadRight = book.format();
    format_set_bold(columnHeadRight);
    format_set_bg_color(columnHeadRight, 0x1F4E78);
    format_set_font_color(columnHeadRight, LXW_COLOR_WHITE);
    format_set_align(columnHeadRight, LXW_ALIGN_RIGHT);
    lxw_format* unitHead = book.format();
    format_set_bold(unitHead);
    format_set_bg_color(unitHead, 0x1F4E78);
    format_set_font_color(unitHead, LXW_COLOR_WHITE);
    // The indent matches that of the unit cells below it, so the heading lines up with them.
    format_set_indent(unitHead, 1);
    lxw_format* quantity = book.format();
    format_set_bottom(quantity, LXW_BORDER_HAIR);
    lxw_format* text = book.format();
    format_set_bottom(text, LXW_BORDER_HAIR);
    lxw_format* unit = book.format();
    format_set_bottom(unit, LXW_BORDER_HAIR);
    format_set_indent(unit, 1);
    lxw_format* money = book.format();
    format_set_num_format(money, "\xC2\xA3#,##0.00");
    format_set_bottom(money, LXW_BORDER_HAIR);
    lxw_format* sum = book.format();
    format_set_num_format(sum, "\xC2\xA3#,##0.00");
    lxw_format* total = book.format();
    format_set_num_format(total, "\xC2\xA3#,##0.00");
    format_set_bold(total);
    format_set_top(total, LXW_BORDER_THIN);
    format_set_bottom(total, LXW_BORDER_DOUBLE);
    lxw_format* totalLabel = book.format();
    format_set_bold(totalLabel);
    format_set_align(totalLabel, LXW_ALIGN_RIGHT);
    lxw_format* note = book.format();
    format_set_italic(note);
    format_set_font_color(note, 0x595959);

    // Widths for description, quantity, unit, and the two money columns unit price and amount.
    worksheet_set_column(sheet, 0, 0, 44, nullptr);
    worksheet_set_column(sheet, 1, 1, 8, nullptr);
    worksheet_set_column(sheet, 2, 2, 9, nullptr);
    worksheet_set_column(sheet, 3, 4, 15, nullptr);

    worksheet_write_string(sheet, 0, 0, "Harrowgate Joinery Ltd", company);
    worksheet_write_string(sheet, 1, 0, "14 Millbrook Lane, Ashcombe AB3 7QT", nullptr);
    worksheet_write_string(sheet, 2, 0, "Tel 01632 960418, accounts@harrowgate-joinery.example", nullptr);
    worksheet_write_string(sheet, 0, 4, "INVOICE", heading);
    worksheet_write_string(sheet, 2, 3, "Invoice no.", label);
    worksheet_write_string(sheet, 2, 4, "INV-2021-0147", right);
    worksheet_write_string(sheet, 3, 3, "Date", label);
    // Stored as day numbers; the date format shows them as dates.
    worksheet_write_number(sheet, 3, 4, kFirstOfSeptember2021, date);
    worksheet_write_string(sheet, 4, 3, "Due", label);
    worksheet_write_number(sheet, 4, 4, kFirstOfOctober2021, date);

    worksheet_write_string(sheet, 5, 0, "Bill to", bold);
    worksheet_write_string(sheet, 6, 0, "Ms Eleanor Pryce", nullptr);
    worksheet_write_string(sheet, 7, 0, "Pryce & Daughters Bakery", nullptr);
    worksheet_write_string(sheet, 8, 0, "3 Quayside Row", nullptr);
    worksheet_write_string(sheet, 9, 0, "Ashcombe AB3 9LP", nullptr);

    // Index 11 is sheet row 12; line items start on the row after it.
    const int headRow = 11;
    worksheet_write_string(sheet, headRow, 0, "Description", columnHead);
    worksheet_write_string(sheet, headRow, 1, "Qty", columnHeadRight);
    worksheet_write_string(sheet, headRow, 2, "Unit", unitHead);
    worksheet_write_string(sheet, headRow, 3, "Unit price", columnHeadRight);
    worksheet_write_string(sheet, headRow, 4, "Amount", columnHeadRight);

    const std::vector<InvoiceLine> lines = {
        {"Oak worktop, 3 m, oiled", 2, "each", 289.00},      {"Fitting of worktops", 6.5, "hour", 38.00},
        {"Solid oak shelf, 900 mm", 4, "each", 46.50},       {"Brass shelf brackets", 4, "pair", 12.75},
        {"Skirting board, pine, 2.4 m", 9, "length", 14.20}, {"Delivery within 20 miles", 1, "trip", 35.00},
    };
    double subtotal = 0;
    int row = headRow + 1;
    for (const InvoiceLine& line : lines) {
        // Worked out in C++ exactly as the cell's ROUND formula does, so the cached value matches:
        // 6.5 hours at 38.00 gives 247.00.
        const double amount = roundToPence(line.quantity * line.unitPrice);
        subtotal += amount;
        worksheet_write_string(sheet, row, 0, line.description, text);
        worksheet_write_number(sheet, row, 1, line.quantity, quantity);
        worksheet_write_string(sheet, row, 2, line.unit, unit);
        worksheet_write_number(sheet, row, 3, line.unitPrice, money);
        // For the first line, row 12, this is "=ROUND(B13*D13,2)".
        const std::string formula = "=ROUND(" + cellName(row, 1) + "*" + cellName(row, 3) + ",2)";
        // Writes the formula together with its cached result, so a reader that does not
        // recalculate still shows the amount.
        worksheet_write_formula_num(sheet, row, 4, formula.c_str(), money, amount);
        ++row;
    }
    // After the six lines, firstLine is 12 and lastLine 17, sheet rows 13 to 18.
    const int firstLine = headRow + 1;
    const int lastLine = row - 1;
    // The sum of the already rounded amounts is rounded again to drop floating-point residue:
    // 578.00 + 247.00 + 186.00 + 51.00 + 127.80 + 35.00 = 1224.80, VAT is 244.96 and the total
    // 1469.76.
    subtotal = roundToPence(subtotal);
    const double vat = roundToPence(subtotal * 0.2);

    // Leaves one empty row, so the subtotal sits at index 19, sheet row 20.
    ++row;
    const int subtotalRow = row;
    worksheet_write_string(sheet, row, 3, "Subtotal", label);
    // With the rows above this is "=SUM(E13:E18)".
    worksheet_write_formula_num(
        sheet, row, 4, ("=SUM(" + cellName(firstLine, 4) + ":" + cellName(lastLine, 4) + ")").c_str(), sum, subtotal);
    ++row;
    worksheet_write_string(sheet, row, 3, "VAT at 20%", label);
    // "=ROUND(E20*0.2,2)", the same rounding as vat above.
    worksheet_write_formula_num(sheet, row, 4, ("=ROUND(" + cellName(subtotalRow, 4) + "*0.2,2)").c_str(), sum, vat);
    ++row;
    worksheet_write_string(sheet, row, 3, "Total due", totalLabel);
    // "=E20+E21": subtotal plus the VAT row just written.
    worksheet_write_formula_num(sheet, row, 4,
                                ("=" + cellName(subtotalRow, 4) + "+" + cellName(subtotalRow + 1, 4)).c_str(), total,
                                roundToPence(subtotal + vat));

    // Two empty rows separate the totals from the notes.
    row += 3;
    worksheet_write_string(sheet, row++, 0, "Payment within 30 days by bank transfer, quoting the invoice number.",
                           note);
    worksheet_write_string(sheet, row++, 0, "Sort code 60-70-80, account 12345678.", note);
    worksheet_write_string(sheet, row, 0, "Thank you for your custom.", note);

    worksheet_set_paper(sheet, kPaperA4);
    // One page wide, with 0 leaving the number of pages down to the library.
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_center_horizontally(sheet);
    return book.close();
}

// ---------------------------------------------------------------------------------------------
// Quarterly Report.xlsx: a summary, a chart sheet, then one worksheet per quarter.

const std::vector<const char*> kRegions = {"North", "Midlands", "South East", "South West", "Scotland", "Wales"};
// Indexed as q * 3 + m, the m-th month of quarter q.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Builds a year of monthly figures per region, writes each quarter's sheet with row and column
// totals, then a summary whose cells refer to the quarter sheets, then a column chart over the
// summary.
bool writeQuarterlyReport(const std::string& folder) {
    Book book(folder + "/Quarterly Report.xlsx", "Sales by region, 2021", "Quarterly report");
    if (!book.opened()) return book.close();

    lxw_format* title = book.format();
    format_set_bold(title);
    format_set_font_size(title, 14);
    lxw_format* note = book.format();
    format_set_italic(note);
    format_set_font_color(note, 0x595959);
    lxw_format* head = book.format();
    format_set_bold(head);
    format_set_bottom(head, LXW_BORDER_THIN);
    format_set_bg_color(head, 0xDDEBF7);
    lxw_format* headRight = book.format();
    format_set_bold(headRight);
    format_set_bottom(headRight, LXW_BORDER_THIN);
    format_set_bg_color(headRight, 0xDDEBF7);
    format_set_align(headRight, LXW_ALIGN_RIGHT);
    lxw_format* amount = book.format();
    format_set_num_format(amount, "#,##0");
    lxw_format* totalLabel = book.format();
    format_set_bold(totalLabel);
    format_set_top(totalLabel, LXW_BORDER_THIN);
    lxw_format* totalAmount = book.format();
    format_set_bold(totalAmount);
    format_set_num_format(totalAmount, "#,##0");
    format_set_top(totalAmount, LXW_BORDER_THIN);

    // Sheets appear in the order they are added: Summary, the chart sheet, then Q1 to Q4.
    lxw_worksheet* summary = workbook_add_worksheet(book.get(), "Summary");
    lxw_chartsheet* chartSheet = workbook_add_chartsheet(book.get(), "Revenue Chart");
    lxw_worksheet* quarters[4];
    for (int q = 0; q < 4; ++q) quarters[q] = workbook_add_worksheet(book.get(), ("Q" + std::to_string(q + 1)).c_str());

    // Monthly sales per region, in pounds: a base per region that grows through the year, with
    // some month-to-month wobble.
    const int base[] = {41000, 36500, 58200, 29800, 33400, 21700};
    const int regions = static_cast<int>(kRegions.size());
    // Drawn in a fixed order, region by region and month by month, so the figures are the same on
    // every run.
    Figures figures(2021);
    std::vector<std::vector<double>> monthly(regions, std::vector<double>(12));
    for (int r = 0; r < regions; ++r)
        for (int m = 0; m < 12; ++m)
            monthly[r][m] = std::round(base[r] * (1.0 + 0.012 * m) + figures.between(-2500, 2500));

    const int firstDataRow = 3;  // row 4 in the sheet
    // Per region, the sum of each quarter's three months, kept for the summary's cached values.
    std::vector<std::vector<double>> quarterTotals(regions, std::vector<double>(4));
    for (int q = 0; q < 4; ++q) {
        lxw_worksheet* sheet = quarters[q];
        const std::string heading = "Q" + std::to_string(q + 1) + " 2021: sales by region (GBP)";
        worksheet_write_string(sheet, 0, 0, heading.c_str(), title);
        worksheet_write_string(sheet, 1, 0, "Invoiced sales, excluding VAT.", note);
        worksheet_set_column(sheet, 0, 0, 16, nullptr);
        worksheet_set_column(sheet, 1, 4, 12, nullptr);
        worksheet_write_string(sheet, 2, 0, "Region", head);
        for (int m = 0; m < 3; ++m) worksheet_write_string(sheet, 2, 1 + m, kMonths[q * 3 + m], headRight);
        worksheet_write_string(sheet, 2, 4, "Quarter", headRight);
        std::vector<double> columnTotals(4, 0.0);
        for (int r = 0; r < regions; ++r) {
            const int row = firstDataRow + r;
            worksheet_write_string(sheet, row, 0, kRegions[r], nullptr);
            // Row sums feed the Quarter column; columnTotals collects the three month columns and
            // the quarter column for the total row.
            double sumOfQuarter = 0;
            for (int m = 0; m < 3; ++m) {
                const double value = monthly[r][q * 3 + m];
                worksheet_write_number(sheet, row, 1 + m, value, amount);
                sumOfQuarter += value;
                columnTotals[m] += value;
            }
            quarterTotals[r][q] = sumOfQuarter;
            columnTotals[3] += sumOfQuarter;
            // For the first region this is "=SUM(B4:D4)".
            const std::string formula = "=SUM(" + cellName(row, 1) + ":" + cellName(row, 3) + ")";
            worksheet_write_formula_num(sheet, row, 4, formula.c_str(), amount, sumOfQuarter);
        }
        // Index 9, sheet row 10, just below the last region.
        const int totalRow = firstDataRow + regions;
        worksheet_write_string(sheet, totalRow, 0, "Total", totalLabel);
        for (int c = 0; c < 4; ++c) {
            const std::string formula =
                "=SUM(" + cellName(firstDataRow, 1 + c) + ":" + cellName(totalRow - 1, 1 + c) + ")";
            worksheet_write_formula_num(sheet, totalRow, 1 + c, formula.c_str(), totalAmount, columnTotals[c]);
        }
        worksheet_set_paper(sheet, kPaperA4);
    }

    // The summary lays its regions in the same rows as the quarter sheets, which its cross-sheet
    // formulas rely on.
    worksheet_write_string(summary, 0, 0, "Sales by region, 2021 (GBP)", title);
    worksheet_write_string(summary, 1, 0, "Each quarter's figures come from its own worksheet.", note);
    worksheet_set_column(summary, 0, 0, 16, nullptr);
    worksheet_set_column(summary, 1, 5, 12, nullptr);
    worksheet_write_string(summary, 2, 0, "Region", head);
    for (int q = 0; q < 4; ++q)
        worksheet_write_string(summary, 2, 1 + q, ("Q" + std::to_string(q + 1)).c_str(), headRight);
    worksheet_write_string(summary, 2, 5, "Year", headRight);
    std::vector<double> summaryTotals(5, 0.0);
    for (int r = 0; r < regions; ++r) {
        const int row = firstDataRow + r;
        worksheet_write_string(summary, row, 0, kRegions[r], nullptr);
        double year = 0;
        for (int q = 0; q < 4; ++q) {
            // For the first region and Q1 this is "='Q1'!E4", that quarter's Quarter column in the
            // same row, so changing firstDataRow on one side alone breaks the links.
            const std::string formula = "='Q" + std::to_string(q + 1) + "'!" + cellName(row, 4);
            worksheet_write_formula_num(summary, row, 1 + q, formula.c_str(), amount, quarterTotals[r][q]);
            year += quarterTotals[r][q];
            summaryTotals[q] += quarterTotals[r][q];
        }
        // The five totals are Q1 to Q4 and then the year.
        summaryTotals[4] += year;
        const std::string formula = "=SUM(" + cellName(row, 1) + ":" + cellName(row, 4) + ")";
        worksheet_write_formula_num(summary, row, 5, formula.c_str(), amount, year);
    }
    const int totalRow = firstDataRow + regions;
    worksheet_write_string(summary, totalRow, 0, "Total", totalLabel);
    for (int c = 0; c < 5; ++c) {
        // For the Year column F this is "=SUM(F4:F9)".
        const std::string formula = "=SUM(" + cellName(firstDataRow, 1 + c) + ":" + cellName(totalRow - 1, 1 + c) + ")";
        worksheet_write_formula_num(summary, totalRow, 1 + c, formula.c_str(), totalAmount, summaryTotals[c]);
    }
    worksheet_set_paper(summary, kPaperA4);
    worksheet_set_landscape(summary);

    lxw_chart* chart = workbook_add_chart(book.get(), LXW_CHART_COLUMN);
    // The last region sits at index 3 + 5 = 8, which is sheet row 9.
    const int lastRegionRow = firstDataRow + regions;  // 1-based row of the last region
    // "=Summary!$A$4:$A$9": the region names label the columns' categories.
    const std::string categories =
        "=Summary!$A$" + std::to_string(firstDataRow + 1) + ":$A$" + std::to_string(lastRegionRow);
    for (int q = 0; q < 4; ++q) {
        // Quarters q = 0 to 3 take summary columns B to E, one series each.
        const char column = static_cast<char>('B' + q);
        const std::string values = std::string("=Summary!$") + column + "$" + std::to_string(firstDataRow + 1) + ":$" +
                                   column + "$" + std::to_string(lastRegionRow);
        lxw_chart_series* series = chart_add_series(chart, categories.c_str(), values.c_str());
        // Row 3 is the summary's header row, so each series is named after its quarter heading.
        const std::string name = std::string("=Summary!$") + column + "$3";
        chart_series_set_name(series, name.c_str());
    }
    chart_title_set_name(chart, "Sales by region and quarter, 2021");
    chart_axis_set_name(chart->y_axis, "GBP");
    chart_axis_set_num_format(chart->y_axis, "#,##0");
    chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
    // The chart fills the chart sheet rather than sitting on a worksheet.
    chartsheet_set_chart(chartSheet, chart);

    // The summary is the sheet shown on opening, though the quarter sheets were filled first.
    worksheet_activate(summary);
    return book.close();
}

// ---------------------------------------------------------------------------------------------
// Price List.xlsx: two worksheets of a garden centre's prices, each already carrying a page
// header and footer.

// The header and footer both price sheets carry (Excel's header/footer codes).
constexpr const char* kPriceListHeader = "&L&\"Calibri,Bold\"Fenwick Garden Supplies&C&A&RValid from 1 March 2021";
// &L, &C and &R open the left, centre and right sections; &P and &N give the page number and the
// page count, &F the file name, and &A in the header the sheet name.
constexpr const char* kPriceListFooter = "&LPrices include VAT at 20%&CPage &P of &N&R&F";

struct PriceLine {
    const char* code;
    const char* description;
    const char* unit;
    double priceExVat;
};

// Adds one sheet of prices with a wrapped, coloured header row, banded rows and a VAT-inclusive
// column, set up to print with the header row repeated; returns false only when the page header or
// footer is refused.
bool writePriceSheet(Book& book, const char* name, const std::vector<PriceLine>& lines) {
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), name);
    lxw_format* head = book.format();
    format_set_bold(head);
    format_set_bg_color(head, 0x375623);
    format_set_font_color(head, LXW_COLOR_WHITE);
    format_set_text_wrap(head);
    lxw_format* headRight = book.format();
    format_set_bold(headRight);
    format_set_bg_color(headRight, 0x375623);
    format_set_font_color(headRight, LXW_COLOR_WHITE);
    format_set_align(headRight, LXW_ALIGN_RIGHT);
    format_set_text_wrap(headRight);
    lxw_format* money = book.format();
    format_set_num_format(money, "\xC2\xA3#,##0.00");
    lxw_format* banded = book.format();
    format_set_bg_color(banded, 0xE2EFDA);
    lxw_format* bandedMoney = book.format();
    format_set_num_format(bandedMoney, "\xC2\xA3#,##0.00");
    format_set_bg_color(bandedMoney, 0xE2EFDA);

    worksheet_set_column(sheet, 0, 0, 10, nullptr);
    worksheet_set_column(sheet, 1, 1, 40, nullptr);
    worksheet_set_column(sheet, 2, 2, 10, nullptr);
    worksheet_set_column(sheet, 3, 4, 13, nullptr);
    worksheet_write_string(sheet, 0, 0, "Code", head);
    worksheet_write_string(sheet, 0, 1, "Item", head);
    worksheet_write_string(sheet, 0, 2, "Sold by", head);
    worksheet_write_string(sheet, 0, 3, "Price ex VAT", headRight);
    worksheet_write_string(sheet, 0, 4, "Price inc VAT", headRight);
    int row = 1;
    for (const PriceLine& line : lines) {
        // Even rows are shaded, so the first data row (row 1) is plain and shading alternates from
        // the second.
        const bool band = row % 2 == 0;
        lxw_format* plain = band ? banded : nullptr;
        lxw_format* price = band ? bandedMoney : money;
        worksheet_write_string(sheet, row, 0, line.code, plain);
        worksheet_write_string(sheet, row, 1, line.description, plain);
        worksheet_write_string(sheet, row, 2, line.unit, plain);
        worksheet_write_number(sheet, row, 3, line.priceExVat, price);
        // For row 1 this is "=ROUND(D2*1.2,2)"; the cached value is rounded the same way, 27.46 *
        // 1.2 giving 32.95.
        const std::string formula = "=ROUND(" + cellName(row, 3) + "*1.2,2)";
        worksheet_write_formula_num(sheet, row, 4, formula.c_str(), price, roundToPence(line.priceExVat * 1.2));
        ++row;
    }
    // Freezes the header row on screen; repeat_rows prints it at the top of every page.
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_repeat_rows(sheet, 0, 0);
    worksheet_set_paper(sheet, kPaperA4);
    worksheet_fit_to_pages(sheet, 1, 0);
    // The footer is set only when the header was accepted.
    return worksheet_set_header(sheet, kPriceListHeader) == LXW_NO_ERROR &&
           worksheet_set_footer(sheet, kPriceListFooter) == LXW_NO_ERROR;
}

// Writes the two price sheets into one workbook; a refused header or footer is reported but the
// file is still written.
bool writePriceList(const std::string& folder) {
    Book book(folder + "/Price List.xlsx", "Price list from 1 March 2021", "Price list");
    if (!book.opened()) return book.close();
    const std::vector<PriceLine> tools = {
        {"GT-101", "Border spade, stainless steel", "each", 27.46},
        {"GT-102", "Border fork, stainless steel", "each", 26.63},
        {"GT-105", "Digging spade, ash handle", "each", 33.29},
        {"GT-110", "Hand trowel", "each", 7.46},
        {"GT-111", "Hand fork", "each", 7.46},
        {"GT-120", "Bypass secateurs", "each", 18.29},
        {"GT-121", "Anvil loppers, 70 cm", "each", 29.96},
        {"GT-125", "Shears, wavy blade", "each", 22.46},
        {"GT-130", "Leaf rake, 22 tines", "each", 12.46},
        {"GT-131", "Soil rake, 14 teeth", "each", 16.63},
        {"GT-140", "Dutch hoe", "each", 15.79},
        {"GT-150", "Watering can, 10 litres", "each", 10.83},
        {"GT-151", "Hose, 30 m, with fittings", "each", 28.29},
        {"GT-152", "Hose reel, wall mounted", "each", 41.63},
        {"GT-160", "Wheelbarrow, 85 litres", "each", 62.46},
        {"GT-170", "Garden gloves, leather", "pair", 8.29},
        {"GT-171", "Kneeling pad", "each", 5.79},
        {"GT-180", "Plant labels, white", "pack of 100", 3.29},
        {"GT-181", "Garden twine, jute, 150 m", "roll", 3.96},
        {"GT-190", "Bamboo canes, 1.8 m", "bundle of 20", 7.46},
    };
    const std::vector<PriceLine> plants = {
        {"PS-201", "Lavender 'Hidcote', 9 cm pot", "each", 3.75},
        {"PS-202", "Rosemary, 1 litre pot", "each", 5.38},
        {"PS-210", "Climbing rose 'New Dawn', 4 litre pot", "each", 15.79},
        {"PS-215", "Hydrangea, 3 litre pot", "each", 12.46},
        {"PS-220", "Box ball, 30 cm", "each", 20.79},
        {"PS-230", "Strawberry plants", "tray of 6", 7.46},
        {"PS-231", "Raspberry canes, summer fruiting", "bundle of 5", 9.96},
        {"PS-240", "Seed potatoes, first early", "2 kg bag", 4.58},
        {"PS-241", "Onion sets", "500 g bag", 2.46},
        {"PS-250", "Tomato seed 'Gardener's Delight'", "packet", 1.66},
        {"PS-251", "Runner bean seed", "packet", 1.83},
        {"PS-252", "Sweet pea seed, mixed", "packet", 2.08},
        {"PS-253", "Wildflower meadow mix", "100 g", 6.63},
        {"PS-260", "Lawn seed, hard wearing", "1 kg box", 9.13},
        {"PS-270", "Multi-purpose compost", "50 litre bag", 5.42},
        {"PS-271", "Farmyard manure", "50 litre bag", 4.58},
        {"PS-272", "Bark mulch", "70 litre bag", 5.83},
        {"PS-280", "Terracotta pot, 30 cm", "each", 9.96},
    };
    // Short-circuits: if the first sheet's header or footer is refused, the second sheet is not
    // added at all.
    const bool written =
        writePriceSheet(book, "Garden Tools", tools) && writePriceSheet(book, "Plants and Seeds", plants);
    if (!written) std::fprintf(stderr, "make_samples: the price list's header or footer was refused\n");
    // close() runs first so the workbook is written and released even when a sheet was refused;
    // the result is still false then.
    return book.close() && written;
}

// ---------------------------------------------------------------------------------------------
// Wide Table.xlsx: a stationery warehouse's weekly stock counts, a year wide, so that a
// printout runs over several pages across and down; the codes, names and dates are repeated
// on every page.

bool writeWideTable(const std::string& folder) {
    // Writes 36 items across 52 weekly columns, with counts that fall week by week and jump back
    // when restocked; low counts are shown bold red.
    Book book(folder + "/Wide Table.xlsx", "Weekly stock counts, 2021", "Stock counts");
    if (!book.opened()) return book.close();
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), "Stock by Week");

    lxw_format* title = book.format();
    format_set_bold(title);
    format_set_font_size(title, 14);
    lxw_format* head = book.format();
    format_set_bold(head);
    format_set_bg_color(head, 0xFCE4D6);
    format_set_bottom(head, LXW_BORDER_THIN);
    lxw_format* week = book.format();
    format_set_bold(week);
    format_set_bg_color(week, 0xFCE4D6);
    format_set_bottom(week, LXW_BORDER_THIN);
    format_set_num_format(week, "d mmm");
    format_set_align(week, LXW_ALIGN_CENTER);
    lxw_format* count = book.format();
    format_set_num_format(count, "#,##0");
    lxw_format* low = book.format();
    format_set_num_format(low, "#,##0");
    format_set_font_color(low, 0xC00000);
    format_set_bold(low);

    const std::vector<const char*> items = {
        "Copy paper A4, 80 gsm (ream)",
        "Copy paper A3, 80 gsm (ream)",
        "Card A4, 160 gsm, white (pack)",
        "Ballpoint pens, blue (box of 50)",
        "Ballpoint pens, black (box of 50)",
        "Gel pens, assorted (pack of 10)",
        "Pencils HB (box of 12)",
        "Highlighters, yellow (pack of 4)",
        "Permanent markers (pack of 4)",
        "Whiteboard markers (pack of 4)",
        "Staples 26/6 (box of 5000)",
        "Stapler, desktop",
        "Paper clips, 33 mm (box of 100)",
        "Bulldog clips, 51 mm (box of 10)",
        "Lever arch files, A4",
        "Ring binders, A4, 2 ring",
        "Suspension files (box of 50)",
        "Punched pockets (pack of 100)",
        "Envelopes DL, self seal (box of 500)",
        "Envelopes C4, manilla (box of 250)",
        "Padded envelopes, size D",
        "Sticky notes 76 x 76 (pack of 12)",
        "Notebooks A4, ruled",
        "Notebooks A5, ruled",
        "Desk diary 2021",
        "Correction tape",
        "Glue sticks, 40 g",
        "Sellotape, 24 mm x 66 m",
        "Parcel tape, brown",
        "Scissors, 21 cm",
        "Calculator, desktop",
        "Laminating pouches A4 (pack of 100)",
        "Label rolls, 89 x 36 mm",
        "Printer toner, black",
        "Printer toner, colour set",
        "Archive boxes (pack of 10)",
    };
    const int weeks = 52;
    // Index 2 is sheet row 3; items start on the row below.
    const int headRow = 2;

    worksheet_write_string(sheet, 0, 0, "Weekly stock counts, 2021 (units on the shelf each Monday)", title);
    worksheet_set_column(sheet, 0, 0, 9, nullptr);
    worksheet_set_column(sheet, 1, 1, 36, nullptr);
    // Columns 2 to 53, one per week.
    worksheet_set_column(sheet, 2, 2 + weeks - 1, 8, nullptr);
    worksheet_write_string(sheet, headRow, 0, "Code", head);
    worksheet_write_string(sheet, headRow, 1, "Item", head);
    for (int w = 0; w < weeks; ++w) worksheet_write_number(sheet, headRow, 2 + w, kMonday4January2021 + 7.0 * w, week);

    // A fixed seed of its own keeps these counts independent of the report's figures and the same
    // on every run.
    Figures figures(52);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int row = headRow + 1 + static_cast<int>(i);
        char code[16];
        // Codes step by 5: item 0 gets ST-100 and item 35 ST-275.
        std::snprintf(code, sizeof code, "ST-%03d", 100 + static_cast<int>(i) * 5);
        worksheet_write_string(sheet, row, 0, code, nullptr);
        worksheet_write_string(sheet, row, 1, items[i], nullptr);
        // Each item is used up week by week and restocked when it runs low.
        const int full = figures.between(6, 40) * 10;
        // The first week starts up to a quarter short of full; for full = 200 that is 150 to 200.
        int onShelf = full - figures.between(0, full / 4);
        for (int w = 0; w < weeks; ++w) {
            // Below a fifth of full, 40 units for full = 200, the count is shown in the bold red
            // format.
            worksheet_write_number(sheet, row, 2 + w, onShelf, onShelf < full / 5 ? low : count);
            // Integer division sets weekly use: for full = 200, 8 to 25 units; for full = 60, 2 to
            // 7.
            onShelf -= figures.between(full / 25, full / 8);
            // Below a tenth of full the shelf is refilled to within a twentieth of full, so a
            // count never stays low for more than the week it is shown.
            if (onShelf < full / 10) onShelf = full - figures.between(0, full / 20);
        }
    }

    // Freezes everything above the first item row and left of the first week column, keeping the
    // title, headings, codes and names in view.
    worksheet_freeze_panes(sheet, headRow + 1, 2);
    worksheet_repeat_rows(sheet, headRow, headRow);
    // Printing repeats the heading row and the code and item columns on every page across and
    // down.
    worksheet_repeat_columns(sheet, 0, 1);
    worksheet_set_paper(sheet, kPaperA4);
    worksheet_set_landscape(sheet);
    return book.close();
}

}  // namespace

// Exits 2 on wrong usage, 1 when any sample could not be written, 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    // Each writer is called before ok is tested, so every sample is attempted even after an
    // earlier one fails.
    ok = writeInvoice(folder) && ok;
    ok = writeQuarterlyReport(folder) && ok;
    ok = writePriceList(folder) && ok;
    ok = writeWideTable(folder) && ok;
    return ok ? 0 : 1;
}
