/* Writes the benchmark's workbooks with libxlsxwriter. The content depends only on the
 * arguments: every cell comes from a fixed pseudo-random sequence, and the document's dates are
 * fixed, so two runs make the same workbooks.
 *
 * usage: qm-bench-gen small DIR COUNT [ROWS]   COUNT workbooks of three worksheets, ROWS rows each
 *        qm-bench-gen grid FILE ROWS COLUMNS [SEED]
 *                                              one worksheet of ROWS x COLUMNS cells, written
 *                                              row by row (constant memory), for the medium and
 *                                              large workbooks
 *
 * Every worksheet has a header and a footer already, so that "append" has something to append to.
 */
#include <xlsxwriter.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static const char kHeader[] = "&LDraft &P&REastgate Ltd.";
static const char kFooter[] = "&L&F&RPrinted &D";

/* A fixed 64-bit linear congruential sequence. */
static uint64_t g_state;

static void seed(uint64_t s) { g_state = s * 2862933555777941757ULL + 3037000493ULL; }

static uint32_t next_random(void) {
    g_state = g_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (uint32_t)(g_state >> 33);
}

static const char* const kRegions[] = {"North", "South", "East", "West", "Central", "Overseas"};
static const char* const kProducts[] = {"Ledger paper", "Fountain pen", "Ink, blue", "Ink, black",  "Blotter",
                                        "Quill",        "Envelope C5",  "Stamp pad", "Paper clips", "Binder"};

static int check(lxw_error error, const char* what, const char* where) {
    if (error == LXW_NO_ERROR) return 0;
    fprintf(stderr, "qm-bench-gen: %s failed for %s: %s\n", what, where, lxw_strerror(error));
    return 1;
}

static void fix_properties(lxw_workbook* workbook) {
    /* A fixed creation date keeps docProps/core.xml the same from run to run. */
    static lxw_doc_properties properties;
    memset(&properties, 0, sizeof properties);
    properties.title = "Quillmarch benchmark";
    properties.author = "Quillmarch bench";
    properties.created = 1704067200; /* 2024-01-01 00:00:00 UTC */
    workbook_set_properties(workbook, &properties);
}

/* A sales table: a text column, dates as numbers, amounts, a formula-free total. */
static int write_small_sheet(lxw_worksheet* sheet, int rows, lxw_format* money) {
    static const char* const kTitles[] = {"Region", "Product", "Units", "Unit price", "Amount"};
    for (int c = 0; c < 5; ++c) worksheet_write_string(sheet, 0, (lxw_col_t)c, kTitles[c], NULL);
    for (int r = 1; r <= rows; ++r) {
        const uint32_t a = next_random(), b = next_random();
        const int units = (int)(a % 500) + 1;
        const double price = (double)(b % 10000) / 100.0;
        worksheet_write_string(sheet, (lxw_row_t)r, 0, kRegions[a % 6], NULL);
        worksheet_write_string(sheet, (lxw_row_t)r, 1, kProducts[b % 10], NULL);
        worksheet_write_number(sheet, (lxw_row_t)r, 2, units, NULL);
        worksheet_write_number(sheet, (lxw_row_t)r, 3, price, money);
        worksheet_write_number(sheet, (lxw_row_t)r, 4, units * price, money);
    }
    worksheet_set_header(sheet, kHeader);
    worksheet_set_footer(sheet, kFooter);
    return 0;
}

static int make_small(const char* dir, int count, int rows) {
    if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "qm-bench-gen: cannot make the folder %s: %s\n", dir, strerror(errno));
        return 1;
    }
    static const char* const kSheetNames[] = {"Sales", "Returns", "Summary"};
    for (int i = 1; i <= count; ++i) {
        char path[4096];
        snprintf(path, sizeof path, "%s/book%04d.xlsx", dir, i);
        seed((uint64_t)i);
        lxw_workbook* workbook = workbook_new(path);
        if (!workbook) {
            fprintf(stderr, "qm-bench-gen: cannot create %s\n", path);
            return 1;
        }
        fix_properties(workbook);
        lxw_format* money = workbook_add_format(workbook);
        format_set_num_format(money, "#,##0.00");
        for (int s = 0; s < 3; ++s) {
            lxw_worksheet* sheet = workbook_add_worksheet(workbook, kSheetNames[s]);
            write_small_sheet(sheet, rows, money);
        }
        if (check(workbook_close(workbook), "saving", path)) return 1;
    }
    return 0;
}

/* ROWS x COLUMNS: one text column (inline strings in constant-memory mode), the rest numbers. */
static int make_grid(const char* path, long rows, int columns, uint64_t variant) {
    lxw_workbook_options options = {.constant_memory = LXW_TRUE, .tmpdir = NULL, .use_zip64 = LXW_TRUE};
    seed(((uint64_t)rows * 1000 + (uint64_t)columns) * 31 + variant);
    lxw_workbook* workbook = workbook_new_opt(path, &options);
    if (!workbook) {
        fprintf(stderr, "qm-bench-gen: cannot create %s\n", path);
        return 1;
    }
    fix_properties(workbook);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Data");
    worksheet_set_header(sheet, kHeader);
    worksheet_set_footer(sheet, kFooter);
    for (long r = 0; r < rows; ++r) {
        const lxw_row_t row = (lxw_row_t)r;
        if (r == 0) {
            for (int c = 0; c < columns; ++c) {
                char title[32];
                snprintf(title, sizeof title, "Column %d", c + 1);
                worksheet_write_string(sheet, row, (lxw_col_t)c, title, NULL);
            }
            continue;
        }
        for (int c = 0; c < columns; ++c) {
            const uint32_t v = next_random();
            if (c == 1)
                worksheet_write_string(sheet, row, (lxw_col_t)c, kProducts[v % 10], NULL);
            else if (c % 3 == 0)
                worksheet_write_number(sheet, row, (lxw_col_t)c, (double)(v % 100000), NULL);
            else
                worksheet_write_number(sheet, row, (lxw_col_t)c, (double)(v % 1000000) / 100.0, NULL);
        }
    }
    return check(workbook_close(workbook), "saving", path);
}

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "small") == 0) {
        const int count = atoi(argv[3]);
        const int rows = argc >= 5 ? atoi(argv[4]) : 40;
        if (count > 0 && rows > 0) return make_small(argv[2], count, rows);
    } else if ((argc == 5 || argc == 6) && strcmp(argv[1], "grid") == 0) {
        const long rows = atol(argv[3]);
        const int columns = atoi(argv[4]);
        const uint64_t variant = argc == 6 ? strtoull(argv[5], NULL, 10) : 0;
        if (rows > 0 && columns > 1 && columns <= 16384) return make_grid(argv[2], rows, columns, variant);
    }
    fprintf(stderr,
            "usage: qm-bench-gen small DIR COUNT [ROWS]\n"
            "       qm-bench-gen grid FILE ROWS COLUMNS [SEED]\n");
    return 2;
}
