// The two passes over a small worksheet part's bits, timed apart from everything else a save
// does: inflating the part while the scanner finds its edit point (the open), and the walk
// over the block's codes to the code that produces the edit's first byte (findBlockCut, on the
// save). Every worksheet part of the workbooks given is read into memory first, as the engine
// reads it; then each pass runs over all of them, again and again, and the best round counts.
//
// usage: qm-bench-walk [--rounds N] WORKBOOK...
// Prints the parts, the nanoseconds a part of each pass, and a checksum of the cut points found,
// which stays the same for as long as the walk finds the same codes. The floor beside them is
// libdeflate's inflate of the same parts and nothing else.
#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "workbook/zip/deflate_inflate.h"
#include "workbook/zip/deflate_recorder.h"
#include "workbook/zip/deflate_walk.h"
#include "workbook/ooxml/sheet_scanner.h"

namespace {

struct Part {
    std::string stored;
    uint64_t size = 0;
    uint32_t crc = 0;
    std::optional<qm::wb::Splice> splice;
    uint64_t cut = 0;
};

bool isWorksheet(const char* name) {
    static const char kFolder[] = "xl/worksheets/";
    const size_t n = std::strlen(name), f = sizeof kFolder - 1;
    return n > f + 4 && std::strncmp(name, kFolder, f) == 0 && !std::strchr(name + f, '/') &&
           std::strcmp(name + n - 4, ".xml") == 0;
}

bool load(const char* path, std::vector<Part>& parts) {
    int err = 0;
    zip_t* z = zip_open(path, ZIP_RDONLY, &err);
    if (!z) {
        std::fprintf(stderr, "qm-bench-walk: %s cannot be opened.\n", path);
        return false;
    }
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !isWorksheet(st.name) ||
            st.comp_method != ZIP_CM_DEFLATE)
            continue;
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        if (!f) continue;
        Part p;
        p.stored.resize(st.comp_size);
        const zip_int64_t got = zip_fread(f, p.stored.data(), p.stored.size());
        zip_fclose(f);
        if (got != static_cast<zip_int64_t>(st.comp_size)) continue;
        p.size = st.size;
        p.crc = st.crc;
        parts.push_back(std::move(p));
    }
    zip_discard(z);
    return true;
}

// The open's pass: the part inflated, scanned and recorded as OoxmlBook::scanDeflated does.
void scan(Part& p) {
    qm::wb::SheetScanner scanner;
    qm::wb::SpliceRecorder recorder(2u << 20, p.size);
    size_t used = 0;
    const qm::wb::InflateResult r = qm::wb::inflateByBlocks(
        [&](char* buf, size_t n) -> int64_t {
            const size_t take = std::min(n, p.stored.size() - used);
            std::memcpy(buf, p.stored.data() + used, take);
            used += take;
            return static_cast<int64_t>(take);
        },
        [&](std::string_view bytes) {
            recorder.output(bytes);
            if (scanner.done()) return;
            scanner.feed(bytes);
            if (auto at = scanner.editPoint()) recorder.freeze(*at);
        },
        [&](const qm::wb::BoundaryMark& mark) { recorder.boundary(mark); }, p.size);
    if (r.crc != p.crc) std::fprintf(stderr, "qm-bench-walk: a part fails its CRC check.\n");
    p.cut = scanner.editPoint().value_or(0);
    p.splice = recorder.finish();
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) {
        rounds = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    std::vector<Part> parts;
    for (int i = first; i < argc; ++i)
        if (!load(argv[i], parts)) return 1;
    if (parts.empty()) {
        std::fprintf(stderr, "usage: qm-bench-walk [--rounds N] WORKBOOK...\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    double bestScan = 1e30, bestWalk = 1e30, bestFloor = 1e30;
    libdeflate_decompressor* floor = libdeflate_alloc_decompressor();
    std::string out;
    uint64_t checksum = 0;
    size_t found = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = Clock::now();
        for (Part& p : parts) scan(p);
        const auto t1 = Clock::now();
        checksum = 0;
        found = 0;
        for (const Part& p : parts) {
            if (!p.splice) continue;
            const size_t prefix = static_cast<size_t>(p.splice->boundary.prefixBytes);
            const auto cut = qm::wb::findBlockCut(*p.splice, std::string_view(p.stored).substr(prefix), p.cut);
            if (!cut) continue;
            ++found;
            checksum = checksum * 31 + cut->codeBit * 7 + cut->kept * 3 + cut->endCode;
        }
        const auto t2 = Clock::now();
        for (const Part& p : parts) {
            out.resize(p.size);
            libdeflate_deflate_decompress(floor, p.stored.data(), p.stored.size(), out.data(), out.size(), nullptr);
        }
        const auto t3 = Clock::now();
        bestFloor = std::min(bestFloor, std::chrono::duration<double, std::nano>(t3 - t2).count());
        bestScan = std::min(bestScan, std::chrono::duration<double, std::nano>(t1 - t0).count());
        bestWalk = std::min(bestWalk, std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    std::printf("parts %zu, cut points %zu, checksum %016llx\n", parts.size(), found,
                static_cast<unsigned long long>(checksum));
    std::printf("open (inflate, scan, record): %.0f ns a part\n", bestScan / static_cast<double>(parts.size()));
    std::printf("walk (findBlockCut):          %.0f ns a part\n", bestWalk / static_cast<double>(parts.size()));
    std::printf("floor (libdeflate alone):     %.0f ns a part\n", bestFloor / static_cast<double>(parts.size()));
    libdeflate_free_decompressor(floor);
    return 0;
}
