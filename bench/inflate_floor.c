/* The floor of the benchmark: the least work any tool that edits a worksheet's end must do,
 * which is to inflate every worksheet part once. For each workbook given, the raw deflate data
 * of each worksheet part directly under xl/worksheets/ (XML in a .xlsx, records in a .xlsb; not
 * their _rels, nor a binary workbook's row indexes, binaryIndexN.bin) is read through libzip as
 * stored (ZIP_FL_COMPRESSED) and inflated with plain zlib, or with ISA-L's inflate under
 * --isal; the output is discarded. No CRC check, no writing.
 *
 * usage: qm-inflate-floor [--isal] WORKBOOK...
 * Prints the number of parts and of inflated bytes on stdout. --isal is refused (exit status 2)
 * by a build without ISA-L.
 */
#include <zip.h>
#include <zlib.h>
#if QM_FLOOR_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum { kInSize = 1 << 16, kOutSize = 1 << 18 };

static unsigned char g_in[kInSize];
static unsigned char g_out[kOutSize];
static int g_isal;

static int is_worksheet(const char* name) {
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
static int inflate_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t* st, const char* path, uint64_t* total) {
    zip_file_t* file = zip_fopen_index(archive, index, ZIP_FL_COMPRESSED);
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
#if QM_FLOOR_ISAL
    if (deflated && g_isal) {
        /* ISA-L's plain streaming inflate: no CRC (ISAL_DEFLATE), the same buffers as zlib's. */
        static struct inflate_state state;
        isal_inflate_init(&state);
        int failed = 0;
        while (state.block_state != ISAL_BLOCK_FINISH) {
            const zip_int64_t got = zip_fread(file, g_in, sizeof g_in);
            if (got <= 0) {
                fprintf(stderr, "qm-inflate-floor: %s: cannot read %s\n", path, st->name);
                failed = 1;
                break;
            }
            state.next_in = g_in;
            state.avail_in = (uint32_t)got;
            do {
                state.next_out = g_out;
                state.avail_out = sizeof g_out;
                const int status = isal_inflate(&state);
                if (status < 0) {
                    fprintf(stderr, "qm-inflate-floor: %s: %s does not inflate (ISA-L %d)\n", path, st->name, status);
                    failed = 1;
                    break;
                }
                *total += sizeof g_out - state.avail_out;
            } while ((state.avail_in > 0 || state.avail_out == 0) && state.block_state != ISAL_BLOCK_FINISH);
            if (failed) break;
        }
        zip_fclose(file);
        return failed;
    }
#endif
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

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--isal") == 0) {
#if QM_FLOOR_ISAL
        g_isal = 1;
        first = 2;
#else
        fprintf(stderr, "qm-inflate-floor: this build has no ISA-L\n");
        return 2;
#endif
    }
    if (argc <= first) {
        fprintf(stderr, "usage: qm-inflate-floor [--isal] WORKBOOK...\n");
        return 2;
    }
    uint64_t total = 0, parts = 0;
    int failures = 0;
    for (int i = first; i < argc; ++i) {
        int error = 0;
        zip_t* archive = zip_open(argv[i], ZIP_RDONLY, &error);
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
