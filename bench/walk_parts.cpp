// The passes over a small worksheet part's bits, timed apart from everything else a batch
// does. Every worksheet part of the workbooks given is read into memory first, as the engine
// reads it; then each pass runs over all of them, again and again, and the best round counts:
//
//   open     libdeflate's inflate as the engine ran it for a small part before it had a decoder
//            of its own, with the scan and the splice recorder (inflateByBlocks, no CRC given);
//   walk     the walk from the block's start to the code that produces the edit's first byte
//            (findBlockCut without marks);
//   floor    libdeflate's inflate of the same parts and nothing else;
//   marking  the engine's own inflate with its marks, and its output's CRC, then the walk from
//            the marks, a workbook's parts at a time as the program goes.
//
// usage: qm-bench-walk [--rounds N] [--spacing BYTES] WORKBOOK...
// Prints the nanoseconds a part of each pass, and checksums of the cut points found, which are
// the same for as long as both walks find the same codes. --spacing sets the output between
// marks (the engine's is 128).
#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "workbook/deflate_inflate.h"
#include "workbook/deflate_recorder.h"
#include "workbook/deflate_walk.h"
#include "workbook/sheet_scanner.h"

namespace {

struct Part {
    size_t book = 0;  // which workbook it came from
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

bool load(const char* path, size_t book, std::vector<Part>& parts) {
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
        p.book = book;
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
    size_t spacing = 128;
    int first = 1;
    for (; first + 1 < argc && std::strncmp(argv[first], "--", 2) == 0; first += 2) {
        if (std::strcmp(argv[first], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[first + 1]));
        else if (std::strcmp(argv[first], "--spacing") == 0) spacing = std::max(1, std::atoi(argv[first + 1]));
        else break;
    }
    std::vector<Part> parts;
    for (int i = first; i < argc; ++i)
        if (!load(argv[i], static_cast<size_t>(i), parts)) return 1;
    if (parts.empty()) {
        std::fprintf(stderr, "usage: qm-bench-walk [--rounds N] [--spacing BYTES] WORKBOOK...\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    double bestScan = 1e30, bestWalk = 1e30, bestFloor = 1e30, bestMarking = 1e30, bestMarkedWalk = 1e30;
    std::vector<qm::wb::WalkMarks> marks(parts.size());
    uint64_t markedChecksum = 0;
    size_t wrong = 0;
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
        // As the program goes: a workbook's parts are inflated, then their cut points found
        // (when the marks are let go).
        wrong = 0;
        markedChecksum = 0;
        double marking = 0, markedWalk = 0;
        for (size_t first = 0; first < parts.size();) {
            size_t end = first;
            while (end < parts.size() && parts[end].book == parts[first].book) ++end;
            const auto m0 = Clock::now();
            for (size_t i = first; i < end; ++i) {
                const Part& p = parts[i];
                out.resize(p.size);
                const auto r = qm::wb::inflateMarking(p.stored, out.data(), out.size(), marks[i], spacing);
                if (!r || r->size != p.size || libdeflate_crc32(0, out.data(), r->size) != p.crc) ++wrong;
            }
            const auto m1 = Clock::now();
            for (size_t i = first; i < end; ++i) {
                const Part& p = parts[i];
                if (!p.splice) continue;
                const size_t prefix = static_cast<size_t>(p.splice->boundary.prefixBytes);
                const auto cut = qm::wb::findBlockCut(*p.splice, std::string_view(p.stored).substr(prefix), p.cut, &marks[i]);
                marks[i] = {};
                if (!cut) continue;
                markedChecksum = markedChecksum * 31 + cut->codeBit * 7 + cut->kept * 3 + cut->endCode;
            }
            const auto m2 = Clock::now();
            marking += std::chrono::duration<double, std::nano>(m1 - m0).count();
            markedWalk += std::chrono::duration<double, std::nano>(m2 - m1).count();
            first = end;
        }
        bestMarking = std::min(bestMarking, marking);
        bestMarkedWalk = std::min(bestMarkedWalk, markedWalk);
        bestScan = std::min(bestScan, std::chrono::duration<double, std::nano>(t1 - t0).count());
        bestWalk = std::min(bestWalk, std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    std::printf("parts %zu, cut points %zu, checksum %016llx\n", parts.size(), found,
                static_cast<unsigned long long>(checksum));
    std::printf("open (inflate, scan, record): %.0f ns a part\n", bestScan / static_cast<double>(parts.size()));
    std::printf("walk (findBlockCut):          %.0f ns a part\n", bestWalk / static_cast<double>(parts.size()));
    std::printf("floor (libdeflate alone):     %.0f ns a part\n", bestFloor / static_cast<double>(parts.size()));
    std::printf("marking inflate (CRC checked):%.0f ns a part, %zu wrong\n", bestMarking / static_cast<double>(parts.size()), wrong);
    std::printf("walk from marks:              %.0f ns a part, checksum %016llx\n", bestMarkedWalk / static_cast<double>(parts.size()),
                static_cast<unsigned long long>(markedChecksum));
    libdeflate_free_decompressor(floor);
    return 0;
}
