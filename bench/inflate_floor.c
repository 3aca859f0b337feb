/* The floor of the benchmark: the least work any tool that edits a worksheet's end must do,
 * which is to inflate every worksheet part once. For each workbook given, the raw deflate data
 * of each worksheet part directly under xl/worksheets/ (XML in a .xlsx, records in a .xlsb; not
 * their _rels, nor a binary workbook's row indexes, binaryIndexN.bin) is read through libzip as
 * stored (ZIP_FL_COMPRESSED) and inflated with plain zlib; the output is discarded. No CRC
 * check, no writing.
 *
 * usage: qm-inflate-floor WORKBOOK...
 * Prints the number of parts and of inflated bytes on stdout.
 */
#include <zip.h>
#include <zlib.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum { kInSize = 1 << 16, kOutSize = 1 << 18 };

static unsigned char g_in[kInSize];
static unsigned char g_out[kOutSize];

static int is_worksheet(const char *name) {
    static const char kFolder[] = "xl/worksheets/";
    const size_t n = strlen(name), f = sizeof kFolder - 1;
    if (n <= f + 4 || strncmp(name, kFolder, f) != 0) return 0;
    if (strchr(name + f, '/')) return 0; /* xl/worksheets/_rels/... */
    if (strcmp(name + n - 4, ".xml") == 0) return 1;
    /* A binary workbook's index of row offsets sits beside its worksheets, and no tool that
     * edits a sheet's end needs to read it. */
    static const char kIndex[] = "binaryIndex";
    return strcmp(name + n - 4, ".bin") == 0 && strncmp(name + f, kIndex, sizeof kIndex - 1) != 0;
}

/* Inflates one entry; adds its inflated size to *total. Returns 0 on success. */
static int inflate_entry(zip_t *archive, zip_uint64_t index, const zip_stat_t *st, const char *path,
                         uint64_t *total) {
    zip_file_t *file = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
    if (!file) {
        fprintf(stderr, "qm-inflate-floor: %s: cannot open %s: %s\n", path, st->name, zip_strerror(archive));
        return 1;
    }
    const int deflated = st->comp_method == ZIP_CM_DEFLATE;
    if (!deflated && st->comp_method != ZIP_CM_STORE) {
        fprintf(stderr, "qm-inflate-floor: %s: %s is neither stored nor deflated\n", path, st->name);
        zip_fclose(file);
        return 1;
    }
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        zip_fclose(file);
        return 1;
    }
    int status = Z_OK, failed = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file, g_in, sizeof g_in);
        if (got < 0) {
            fprintf(stderr, "qm-inflate-floor: %s: cannot read %s\n", path, st->name);
            failed = 1;
            break;
        }
        if (got == 0) break;
        if (!deflated) {
            *total += (uint64_t)got;
            continue;
        }
        z.next_in = g_in;
        z.avail_in = (uInt)got;
        while (z.avail_in > 0 && status != Z_STREAM_END) {
            z.next_out = g_out;
            z.avail_out = sizeof g_out;
            status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                fprintf(stderr, "qm-inflate-floor: %s: %s does not inflate (%d)\n", path, st->name, status);
                failed = 1;
                break;
            }
            *total += sizeof g_out - z.avail_out;
        }
        if (failed || status == Z_STREAM_END) break;
    }
    if (deflated) inflateEnd(&z);
    zip_fclose(file);
    return failed;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: qm-inflate-floor WORKBOOK...\n");
        return 2;
    }
    uint64_t total = 0, parts = 0;
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        int error = 0;
        zip_t *archive = zip_open(argv[i], ZIP_RDONLY, &error);
        if (!archive) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, error);
            fprintf(stderr, "qm-inflate-floor: cannot open %s: %s\n", argv[i], zip_error_strerror(&ze));
            zip_error_fini(&ze);
            ++failures;
            continue;
        }
        const zip_int64_t entries = zip_get_num_entries(archive, 0);
        for (zip_int64_t e = 0; e < entries; ++e) {
            zip_stat_t st;
            if (zip_stat_index(archive, (zip_uint64_t)e, 0, &st) != 0 || !is_worksheet(st.name)) continue;
            failures += inflate_entry(archive, (zip_uint64_t)e, &st, argv[i], &total);
            ++parts;
        }
        zip_discard(archive);
    }
    printf("%llu worksheet parts, %llu bytes inflated\n", (unsigned long long)parts, (unsigned long long)total);
    return failures ? 1 : 0;
}
