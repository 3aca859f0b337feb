// The compound-file layer against the real legacy workbooks of the corpus: every stream read,
// the workbook stream replaced (same bytes, a little longer, much longer) with everything else
// kept, and damaged containers refused with a sentence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "fixtures/compound_writer.h"
#include "fixtures/temp_dir.h"
#include "workbook/compound/cfb.h"
#include "workbook/error.h"

namespace qm::wb::cfb {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;
namespace fs = std::filesystem;

std::vector<fs::path> legacyWorkbooks() {
    std::vector<fs::path> out;
    for (const char* sub : {"calamine/legacy", "legacy-more"}) {
        const fs::path dir = test::corpusDir() / sub;
        if (!fs::exists(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() == ".xls") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> workbookStream(const CompoundFile& f) {
    if (f.find({"Workbook"})) return {"Workbook"};
    if (f.find({"Book"})) return {"Book"};
    return {};
}

// Every stream's bytes, by entry id.
std::map<uint32_t, std::string> allStreams(const CompoundFile& f) {
    std::map<uint32_t, std::string> out;
    for (const Entry& e : f.entries())
        if (e.type == EntryType::Stream) out[e.id] = f.readStream(e.id);
    return out;
}

// The copy holds `replacement` in stream `id` and, in every other entry, what the original holds:
// the tree's shape, names, types, other streams' bytes and (for streams that did not move) their
// places.
void expectOnlyStreamReplaced(const CompoundFile& before, const std::map<uint32_t, std::string>& streams,
                              const std::string& copyPath, uint32_t id, const std::string& replacement) {
    const CompoundFile after = CompoundFile::open(copyPath);
    ASSERT_EQ(after.entries().size(), before.entries().size()) << copyPath;
    for (size_t i = 0; i < before.entries().size(); ++i) {
        const Entry &a = before.entries()[i], &b = after.entries()[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
        EXPECT_EQ(a.child, b.child);
        if (a.type == EntryType::Stream && a.id != id) {
            EXPECT_EQ(a.start, b.start) << a.name;
            EXPECT_EQ(a.size, b.size) << a.name;
        }
    }
    const auto afterStreams = allStreams(after);
    for (const auto& [sid, bytes] : streams) {
        if (sid == id)
            EXPECT_TRUE(afterStreams.at(sid) == replacement) << before.entries()[sid].name;
        else
            EXPECT_TRUE(afterStreams.at(sid) == bytes) << before.entries()[sid].name << " changed in " << copyPath;
    }
}

bool writtenOrRefusedAsCrossed(const CompoundFile& f, const std::string& copy, const std::vector<std::string>& name,
                               const std::string& bytes) {
    try {
        f.writeWithStreamReplaced(copy, name, bytes);
        return true;
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Damaged) << e.what();
        EXPECT_NE(std::string(e.what()).find("shares its sectors"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(f.path()), std::string::npos) << e.what();
        return false;
    }
}

// Every legacy workbook that opens gives a workbook stream starting with a BOF record, and keeps
// everything but that stream when the stream is rewritten.
TEST(CompoundFile, CorpusWorkbookStreamsReplacedWithEverythingElseKept) {
    const auto files = legacyWorkbooks();
    if (files.empty()) GTEST_SKIP() << "no legacy corpus";
    TempDir tmp;
    int opened = 0;
    for (const auto& path : files) {
        std::optional<CompoundFile> f;
        try {
            f = CompoundFile::open(path.string());
        } catch (const Error& e) {
            // A refusal is a sentence naming the file.
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
            continue;
        }
        ++opened;
        const auto name = workbookStream(*f);
        if (name.empty()) continue;
        SCOPED_TRACE(path.string());
        std::map<uint32_t, std::string> streams;
        try {
            streams = allStreams(*f);
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
            continue;
        }
        const uint32_t id = *f->find(name);
        const std::string& original = streams.at(id);
        ASSERT_GE(original.size(), 2u);
        EXPECT_EQ(original.substr(0, 2), std::string("\x09\x08", 2)) << "no BOF record";

        const std::string copy = tmp.file("copy.xls");
        // The same bytes give the same file; a file whose chains cross is refused, since writing
        // the stream would overwrite another.
        if (!writtenOrRefusedAsCrossed(*f, copy, name, original)) continue;
        EXPECT_TRUE(readFile(copy) == readFile(path.string()));
        // A little longer (the last sector's slack or one more sector), much longer (new
        // sectors, perhaps new table sectors; a small stream leaves the mini stream), and cut
        // under the cutoff (a large stream moves into the mini stream).
        std::string plus10000 = original;
        for (size_t i = 0; i < 10000; ++i) plus10000 += static_cast<char>('a' + i % 26);
        const std::string plus100 = plus10000.substr(0, original.size() + 100);
        for (const std::string& bytes : {plus100, plus10000, original.substr(0, 3000)}) {
            SCOPED_TRACE(bytes.size());
            f->writeWithStreamReplaced(copy, name, bytes);
            expectOnlyStreamReplaced(*f, streams, copy, id, bytes);
        }
        // A small stream at the top level (the summary information, mostly) grows inside the mini
        // stream.
        for (const Entry& e : f->entries()) {
            if (e.type != EntryType::Stream || e.size == 0 || e.size > 3000 || f->find({e.name}) != e.id) continue;
            const std::string grown = streams.at(e.id) + std::string(700, 'z');
            if (!writtenOrRefusedAsCrossed(*f, copy, {e.name}, grown)) break;
            expectOnlyStreamReplaced(*f, streams, copy, e.id, grown);
            const std::string shrunk = streams.at(e.id).substr(0, e.size / 2);
            f->writeWithStreamReplaced(copy, {e.name}, shrunk);
            expectOnlyStreamReplaced(*f, streams, copy, e.id, shrunk);
            break;
        }
    }
    EXPECT_GT(opened, 0);
}

// The first corpus workbook of version 3 whose workbook stream is outside the mini stream.
struct Fixture {
    std::string path;
    std::string bytes;
    uint32_t workbookStart = 0;
    uint32_t rootChild = 0;
};
Fixture smallFixture() {
    for (const auto& path : legacyWorkbooks()) {
        try {
            const auto f = CompoundFile::open(path.string());
            const auto name = workbookStream(f);
            if (name.empty() || f.majorVersion() != 3) continue;
            const Entry& w = f.entries()[*f.find(name)];
            const uint32_t child = f.entries()[0].child;
            if (w.size < 4096 || w.start >= 128 || child >= 4) continue;
            f.readStream(w.id);
            return {path.string(), readFile(path.string()), w.start, child};
        } catch (const Error&) {
        }
    }
    return {};
}

void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Damaged containers are refused, on opening or on reading the stream, with a sentence naming
// the file and the fault.
TEST(CompoundFile, DamagedContainersAreRefusedWithASentence) {
    const Fixture fx = smallFixture();
    if (fx.path.empty()) GTEST_SKIP() << "no version-3 workbook in the corpus";
    const auto sectorAt = [](uint32_t s) { return (static_cast<size_t>(s) + 1) * 512; };
    const uint32_t firstFat = get32(fx.bytes, 0x4C), firstDir = get32(fx.bytes, 0x30);
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"header cut short", [](std::string& b) { b.resize(300); }, "header is cut short"},
        {"workbook chain loops",
         [&](std::string& b) { put32(b, sectorAt(firstFat) + 4 * fx.workbookStart, fx.workbookStart); },
         "comes round on itself"},
        {"directory past the end", [](std::string& b) { put32(b, 0x30, 0x00FFFF00); }, "past the end of the file"},
        {"FAT sector past the end", [](std::string& b) { put32(b, 0x4C, 0x00FFFF00); }, "past the end of the file"},
        {"FAT longer than the file", [](std::string& b) { put32(b, 0x2C, 0x7FFFFFFF); },
         "more allocation-table sectors"},
        {"DIFAT missing",
         [](std::string& b) {
             const uint32_t sectors = static_cast<uint32_t>(b.size() / 512 - 1);
             put32(b, 0x2C, std::min<uint32_t>(sectors, 110));
             put32(b, 0x44, 0xFFFFFFFE);
             put32(b, 0x48, 0);
         },
         "DIFAT"},
        {"directory loop",
         [&](std::string& b) { put32(b, sectorAt(firstDir) + 128 * fx.rootChild + 68, fx.rootChild); }, "twice"},
        {"mini stream larger than its chain",
         [&](std::string& b) { put32(b, sectorAt(firstDir) + 128 * 0 + 120, 0x7FFFFFFF); }, "larger than its chain"},
    };
    TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = fx.bytes;
        c.damage(bytes);
        const std::string path = tmp.file("damaged.xls");
        writeFile(path, bytes);
        try {
            const auto f = CompoundFile::open(path);
            allStreams(f);
            ADD_FAILURE() << "read without complaint";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged) << e.what();
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// A workbook stream grown past what 109 allocation-table sectors can map makes the table grow
// into a DIFAT sector; the copy reads back whole.
TEST(CompoundFile, GrowthPastTheHeaderTableSlotsAddsADifatSector) {
    const Fixture fx = smallFixture();
    if (fx.path.empty()) GTEST_SKIP() << "no version-3 workbook in the corpus";
    const auto f = CompoundFile::open(fx.path);
    const auto streams = allStreams(f);
    const auto name = workbookStream(f);
    const uint32_t id = *f.find(name);
    std::string huge = streams.at(id);
    huge.resize(8u << 20);
    for (size_t i = streams.at(id).size(); i < huge.size(); ++i) huge[i] = static_cast<char>(i * 2654435761u >> 24);
    TempDir tmp;
    const std::string copy = tmp.file("huge.xls");
    f.writeWithStreamReplaced(copy, name, huge);
    const std::string bytes = readFile(copy);
    EXPECT_GT(get32(bytes, 0x2C), 109u);
    EXPECT_GE(get32(bytes, 0x48), 1u);
    expectOnlyStreamReplaced(f, streams, copy, id, huge);
    // And it shrinks back, freeing what it no longer needs, still sound.
    const auto grown = CompoundFile::open(copy);
    const std::string copy2 = tmp.file("back.xls");
    grown.writeWithStreamReplaced(copy2, name, streams.at(id));
    expectOnlyStreamReplaced(f, streams, copy2, id, streams.at(id));
}

// `size` bytes of a pattern, the new content of a replaced stream.
std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 >> 3);
    return bytes;
}

// A version-4 file (4096-byte sectors, the header alone in the first) made here: a FAT sector, a
// directory sector, then "Workbook" (10,000 bytes) and "Other" (5,000 bytes), no mini stream.
TEST(CompoundFile, Version4StreamsReadAndReplace) {
    std::string workbook(10000, '\0'), other(5000, '\0');
    for (size_t i = 0; i < workbook.size(); ++i) workbook[i] = static_cast<char>(i * 7);
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<char>(i * 13 + 1);
    TempDir tmp;
    const std::string path = tmp.file("v4.xls");
    writeFile(path, test::version4File(workbook, other));
    const auto f = CompoundFile::open(path);
    EXPECT_EQ(f.sectorSize(), 4096u);
    ASSERT_EQ(f.readStream({"workbook"}), workbook);  // names match without regard to case
    ASSERT_EQ(f.readStream({"Other"}), other);
    const auto streams = allStreams(f);
    // Growing past its three sectors, shrinking to two, and growing past what one FAT sector maps.
    for (size_t size : {size_t{20000}, size_t{4100}, size_t{5u << 20}}) {
        SCOPED_TRACE(size);
        const std::string bytes = patterned(size);
        const std::string copy = tmp.file("copy.xls");
        f.writeWithStreamReplaced(copy, {"Workbook"}, bytes);
        expectOnlyStreamReplaced(f, streams, copy, 1, bytes);
    }
    // An empty mini stream and mini table may be left pointing nowhere (FREESECT), as some
    // writers leave them.
    std::string loose = test::version4File(workbook, other);
    put32(loose, 2 * 4096 + 116, 0xFFFFFFFF);
    put32(loose, 0x3C, 0xFFFFFFFF);
    writeFile(path, loose);
    EXPECT_EQ(CompoundFile::open(path).readStream({"Other"}), other);
}

// A stream owns only the sectors its size needs: a chain whose last needed sector links on into
// the directory's sector (a shape real files have) reads, and is replaced by shorter, equal and
// longer streams without the directory's sector ever being taken or freed.
TEST(CompoundFile, AChainRunningPastTheStreamsSizeIsNotFollowed) {
    std::string workbook(10000, '\0'), other(5000, '\0');
    for (size_t i = 0; i < workbook.size(); ++i) workbook[i] = static_cast<char>(i * 7);
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<char>(i * 13 + 1);
    std::string file = test::version4File(workbook, other);
    // The workbook stream lies in sectors 2 to 4, the directory in sector 1; the FAT is sector 0.
    put32(file, 4096 + 4 * 4, 1);
    TempDir tmp;
    const std::string path = tmp.file("past.xls");
    writeFile(path, file);
    const auto f = CompoundFile::open(path);
    ASSERT_EQ(f.readStream({"Workbook"}), workbook);
    const auto streams = allStreams(f);
    for (size_t size : {size_t{10000}, size_t{4100}, size_t{20000}}) {
        SCOPED_TRACE(size);
        const std::string bytes = patterned(size);
        const std::string copy = tmp.file("copy.xls");
        f.writeWithStreamReplaced(copy, {"Workbook"}, bytes);
        expectOnlyStreamReplaced(f, streams, copy, 1, bytes);
        const std::string written = readFile(copy);
        EXPECT_EQ(get32(written, 4096 + 4 * 1), 0xFFFFFFFEu);  // the directory's sector ends its own chain
        // The copy is sound: it is replaced in turn.
        CompoundFile::open(copy).writeWithStreamReplaced(tmp.file("again.xls"), {"Workbook"}, workbook);
        EXPECT_EQ(CompoundFile::open(tmp.file("again.xls")).readStream({"Workbook"}), workbook);
    }
}

// LibreOffice, an independent reader of the whole format, opens rewritten copies and sees the
// same cells as in the originals.
TEST(CompoundFile, LibreOfficeReadsRewrittenCopies) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "no LibreOffice";
    if (legacyWorkbooks().empty()) GTEST_SKIP() << "no legacy corpus";
    TempDir tmp;
    // One workbook stream outside the mini stream, one inside it that moves out as it grows.
    std::vector<std::string> originals;
    bool haveLarge = false, haveSmall = false;
    for (const auto& path : legacyWorkbooks()) {
        if (haveLarge && haveSmall) break;
        try {
            const auto f = CompoundFile::open(path.string());
            const auto name = workbookStream(f);
            if (name.empty()) continue;
            bool& have = f.readStream(name).size() < 4096 ? haveSmall : haveLarge;
            if (have) continue;
            const std::string stem = "w" + std::to_string(originals.size());
            fs::copy_file(path, tmp.file(stem + ".xls"));
            const std::string bytes = f.readStream(name);
            f.writeWithStreamReplaced(tmp.file(stem + "same.xls"), name, bytes);
            // Bytes after the last record are past every substream's end.
            f.writeWithStreamReplaced(tmp.file(stem + "long.xls"), name, bytes + std::string(10000, '\0'));
            originals.push_back(stem);
            have = true;
        } catch (const Error&) {
        }
    }
    ASSERT_TRUE(haveLarge && haveSmall);
    const std::string out = tmp.file("csv");
    std::string cmd = "cd '" + tmp.path().string() + "' && soffice -env:UserInstallation=file://" +
                      tmp.file("profile") + " --headless --convert-to csv --outdir '" + out + "'";
    for (const auto& s : originals) cmd += " " + s + ".xls " + s + "same.xls " + s + "long.xls";
    cmd += " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const auto& s : originals) {
        const std::string base = readFile(out + "/" + s + ".csv");
        EXPECT_FALSE(base.empty());
        EXPECT_EQ(readFile(out + "/" + s + "same.csv"), base);
        EXPECT_EQ(readFile(out + "/" + s + "long.csv"), base);
    }
}

// The replacement of a stream of `f` by `size` bytes: its own bytes as far as they go (read at
// random through the kept file), then a pattern. Every read must lie within the new stream.
char patternAt(uint64_t i) { return static_cast<char>('a' + i % 26); }
NewStream keptThenPattern(const CompoundFile& f, uint32_t id, uint64_t size) {
    const uint64_t keep = std::min(size, f.streamSize(id));
    return {size, [&f, id, keep, size](uint64_t offset, char* out, size_t n) {
                if (offset > size || n > size - offset) throw std::logic_error("a read past the new stream");
                const uint64_t own = offset < keep ? std::min<uint64_t>(n, keep - offset) : 0;
                if (own != 0) f.readStreamAt(id, offset, out, static_cast<size_t>(own));
                for (uint64_t i = own; i < n; ++i) out[i] = patternAt(offset + i);
            }};
}
std::string keptThenPatternBytes(const std::string& original, size_t size) {
    std::string s = original.substr(0, size);
    while (s.size() < size) s += patternAt(s.size());
    return s;
}

// Reads at any offset give what the whole stream holds there: within one sector, across one or
// many sector boundaries, for streams in the mini stream and outside it; a read past the end or
// along a damaged chain is refused with a sentence naming the file.
TEST(CompoundFile, StreamsReadAtAnyOffsetAsWhole) {
    TempDir tmp;
    std::string workbook(10000, '\0'), other(5000, '\0');
    for (size_t i = 0; i < workbook.size(); ++i) workbook[i] = static_cast<char>(i * 7);
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<char>(i * 13 + 1);
    writeFile(tmp.file("v4.xls"), test::version4File(workbook, other));
    std::vector<std::string> paths{tmp.file("v4.xls")};
    for (const auto& p : legacyWorkbooks()) paths.push_back(p.string());
    int streamsRead = 0;
    for (const auto& path : paths) {
        std::optional<CompoundFile> f;
        std::map<uint32_t, std::string> streams;
        try {
            f = CompoundFile::open(path);
            streams = allStreams(*f);
        } catch (const Error&) {
            continue;  // refusals are the other tests' business
        }
        SCOPED_TRACE(path);
        for (const auto& [id, bytes] : streams) {
            ASSERT_EQ(f->streamSize(id), bytes.size());
            const uint64_t size = bytes.size(), unit = size < 4096 ? 64 : f->sectorSize();
            std::vector<std::pair<uint64_t, uint64_t>> slices{{0, size}, {size, 0}};
            if (size > 2) slices.insert(slices.end(), {{1, size - 2}, {size - 1, 1}});
            for (uint64_t k = 1; k <= 4 && (k + 1) * unit + 2 <= size; ++k)
                slices.insert(slices.end(), {{k * unit - 3, 7}, {k * unit, unit}, {k * unit - 1, unit + 2}});
            for (const auto& [offset, n] : slices) {
                std::string got(n, '\x55');
                f->readStreamAt(id, offset, got.data(), n);
                EXPECT_TRUE(got == bytes.substr(offset, n))
                    << f->entries()[id].name << " at " << offset << " for " << n;
            }
            const std::vector<std::pair<uint64_t, uint64_t>> pastTheEnd{
                {size, 1}, {size - std::min<uint64_t>(size, 1), 2}, {~0ull, 2}};
            for (const auto& [offset, n] : pastTheEnd) {
                char sink[2];
                try {
                    f->readStreamAt(id, offset, sink, n);
                    ADD_FAILURE() << "a read past the end at " << offset;
                } catch (const Error& e) {
                    EXPECT_EQ(e.kind(), ErrorKind::Damaged);
                    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
                }
            }
            ++streamsRead;
        }
    }
    EXPECT_GT(streamsRead, 2);

    // A workbook chain that comes round on itself is refused on the first read at random.
    const Fixture fx = smallFixture();
    if (fx.path.empty()) return;
    std::string looped = fx.bytes;
    put32(looped, (get32(looped, 0x4C) + 1) * 512 + 4 * fx.workbookStart, fx.workbookStart);
    writeFile(tmp.file("looped.xls"), looped);
    const auto f = CompoundFile::open(tmp.file("looped.xls"));
    char byte;
    try {
        f.readStreamAt(*f.find(workbookStream(f)), 0, &byte, 1);
        ADD_FAILURE() << "a looped chain read";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Damaged);
        EXPECT_NE(std::string(e.what()).find("comes round on itself"), std::string::npos) << e.what();
    }
}

// Writing from a reader of the new bytes gives the file that writing from the whole new bytes
// gives, for the same, shorter and longer streams (longer by more than one piece of the copy),
// with progress rising to the end; the same bytes read back through the kept file give the
// original file itself.
TEST(CompoundFile, StreamedReplacementEqualsTheWholeOne) {
    const auto files = legacyWorkbooks();
    if (files.empty()) GTEST_SKIP() << "no legacy corpus";
    TempDir tmp;
    int compared = 0, large = 0;
    for (const auto& path : files) {
        std::optional<CompoundFile> f;
        std::vector<std::string> name;
        std::string original;
        try {
            f = CompoundFile::open(path.string());
            name = workbookStream(*f);
            if (name.empty()) continue;
            original = f->readStream(name);
        } catch (const Error&) {
            continue;
        }
        SCOPED_TRACE(path.string());
        const uint32_t id = *f->find(name);
        const size_t n = original.size();
        std::vector<size_t> sizes{n, n + 100, n + 10000, n / 2, 3000};
        // A few files also grow past several pieces of the copy, perhaps into DIFAT sectors.
        if (large < 3) sizes.push_back(n + (5u << 20) + 77), ++large;
        for (size_t size : sizes) {
            SCOPED_TRACE(size);
            const std::string whole = tmp.file("whole.xls"), streamed = tmp.file("streamed.xls");
            std::vector<double> shares;
            WriteOptions options;
            options.progress = [&](double share) {
                shares.push_back(share);
                return true;
            };
            try {
                f->writeWithStreamReplaced(whole, name, keptThenPatternBytes(original, size));
            } catch (const Error& e) {
                // A file whose chains cross is refused either way, with the same sentence.
                try {
                    f->writeWithStreamReplaced(streamed, name, keptThenPattern(*f, id, size), options);
                    ADD_FAILURE() << "written from a reader but refused whole: " << e.what();
                } catch (const Error& again) {
                    EXPECT_STREQ(again.what(), e.what());
                }
                break;
            }
            f->writeWithStreamReplaced(streamed, name, keptThenPattern(*f, id, size), options);
            const std::string bytes = readFile(streamed);
            EXPECT_TRUE(bytes == readFile(whole));
            if (size == original.size()) {
                EXPECT_TRUE(bytes == readFile(path.string()));
            }
            ASSERT_FALSE(shares.empty());
            EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
            EXPECT_EQ(shares.back(), 1.0);
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

// Puts the file `from` at `path`, whose file is open: the old file is renamed aside and deleted,
// as a program that saves in place does (Windows renames over no file that is open).
void replaceWhileOpen(const std::string& from, const std::string& path) {
    fs::rename(path, path + ".old");
    fs::rename(from, path);
    fs::remove(path + ".old");
}

// Once opened, the file is read and saved as it was opened, whether its path is then deleted,
// names another file or a folder.
TEST(CompoundFile, SavesFromTheFileAsOpenedWhateverBecomesOfItsPath) {
    const Fixture fx = smallFixture();
    if (fx.path.empty()) GTEST_SKIP() << "no version-3 workbook in the corpus";
    const auto reference = CompoundFile::open(fx.path);
    const auto streams = allStreams(reference);
    const auto name = workbookStream(reference);
    const uint32_t id = *reference.find(name);
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> fates = {
        {"deleted", [](const std::string& p) { ASSERT_TRUE(fs::remove(p)); }},
        {"replaced by another file",
         [](const std::string& p) {
             writeFile(p + ".new", std::string(4096, 'x'));
             replaceWhileOpen(p + ".new", p);
         }},
        {"replaced by a folder",
         [](const std::string& p) {
             // Renamed aside first: Windows keeps a deleted file's name while the file is open.
             fs::rename(p, p + ".old");
             ASSERT_TRUE(fs::remove(p + ".old"));
             fs::create_directory(p);
         }},
    };
    for (const auto& [fate, happen] : fates) {
        SCOPED_TRACE(fate);
        TempDir tmp;
        const std::string source = tmp.file("book.xls");
        writeFile(source, fx.bytes);
        const auto f = CompoundFile::open(source);
        happen(source);
        EXPECT_TRUE(allStreams(f) == streams);
        const uint64_t size = streams.at(id).size() + 20000;
        const std::string copy = tmp.file("copy.xls");
        f.writeWithStreamReplaced(copy, name, keptThenPattern(f, id, size), {});
        expectOnlyStreamReplaced(reference, streams, copy, id, keptThenPatternBytes(streams.at(id), size));
    }
}

// A save that cannot or must not finish leaves the target as it was and nothing beside it: a
// source changed since it was opened, a cancel, a reader of the new bytes that fails, a folder
// in the way. Saved over an unchanged source, it goes through and says what it put in place.
TEST(CompoundFile, SavesThatStopLeaveNothingBehind) {
    const Fixture fx = smallFixture();
    if (fx.path.empty()) GTEST_SKIP() << "no version-3 workbook in the corpus";
    struct Case {
        const char* name;
        bool overSource;    // the target is the source itself, else "copy.xls"
        bool targetExists;  // for a copy: an earlier one is there
        std::function<void(const std::string& source)> meanwhile;
        std::function<void(NewStream&, WriteOptions&)> setUp;
        const char* says;  // empty: the reader's own error
        std::optional<ErrorKind> kind;
    };
    const std::vector<Case> cases = {
        {"source changed since", true, true,
         [](const std::string& p) {
             writeFile(p + ".new", "another program's file");
             replaceWhileOpen(p + ".new", p);
         },
         nullptr, "was changed by another program since it was opened; it is not saved.", ErrorKind::WriteFailed},
        {"cancelled", false, false, nullptr,
         [](NewStream&, WriteOptions& o) { o.progress = [](double) { return false; }; }, "was cancelled.",
         ErrorKind::Cancelled},
        {"cancelled half way over an earlier copy", false, true, nullptr,
         [](NewStream&, WriteOptions& o) { o.progress = [](double share) { return share < 0.5; }; }, "was cancelled.",
         ErrorKind::Cancelled},
        {"reader fails", false, true, nullptr,
         [](NewStream& s, WriteOptions&) {
             s.read = [read = s.read](uint64_t offset, char* out, size_t n) {
                 if (offset >= (2u << 20)) throw std::runtime_error("the new bytes cannot be made");
                 read(offset, out, n);
             };
         },
         "", std::nullopt},
        {"folder in the way", false, false,
         [](const std::string& p) { fs::create_directory(fs::path(p).parent_path() / "copy.xls"); }, nullptr,
         "a folder of that name is in the way", ErrorKind::WriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string source = tmp.file("book.xls");
        writeFile(source, fx.bytes);
        const std::string target = c.overSource ? source : tmp.file("copy.xls");
        if (!c.overSource && c.targetExists) writeFile(target, "an earlier copy");
        const auto f = CompoundFile::open(source);
        const uint32_t id = *f.find(workbookStream(f));
        NewStream stream = keptThenPattern(f, id, 4u << 20);
        WriteOptions options;
        options.expected = &f.opened();
        if (c.setUp) c.setUp(stream, options);
        if (c.meanwhile) c.meanwhile(source);
        std::set<std::string> before;
        for (const auto& e : fs::directory_iterator(tmp.path())) before.insert(e.path().filename().string());
        const std::string targetBefore = fs::is_regular_file(target) ? readFile(target) : "";
        try {
            f.writeWithStreamReplaced(target, workbookStream(f), stream, options);
            ADD_FAILURE() << "saved";
        } catch (const Error& e) {
            ASSERT_TRUE(c.kind.has_value()) << e.what();
            EXPECT_EQ(e.kind(), *c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.kind.has_value()) << e.what();
            EXPECT_STREQ(e.what(), "the new bytes cannot be made");
        }
        std::set<std::string> after;
        for (const auto& e : fs::directory_iterator(tmp.path())) after.insert(e.path().filename().string());
        EXPECT_EQ(after, before);
        if (fs::is_regular_file(target)) {
            EXPECT_TRUE(readFile(target) == targetBefore);
        }
    }

    // Over the unchanged source, the save goes through and reports the file it put there.
    TempDir tmp;
    const std::string source = tmp.file("book.xls");
    writeFile(source, fx.bytes);
    const auto f = CompoundFile::open(source);
    const auto streams = allStreams(f);
    const uint32_t id = *f.find(workbookStream(f));
    qm::platform::FileStatus written;
    WriteOptions options;
    options.expected = &f.opened();
    options.written = &written;
    f.writeWithStreamReplaced(source, workbookStream(f), keptThenPattern(f, id, 9000), options);
    const Result<qm::platform::FileStatus> there = qm::platform::statusOf(source);
    ASSERT_TRUE(there);
    EXPECT_EQ(written.inode, there->inode);
    EXPECT_NE(there->inode, f.opened().inode);
    expectOnlyStreamReplaced(f, streams, source, id, keptThenPatternBytes(streams.at(id), 9000));
}

// A folder is not read (a named pipe neither: cfb_posix_test.cpp).
TEST(CompoundFile, AFolderIsNotOpened) {
    TempDir tmp;
    const std::string folder = tmp.file("folder.xls");
    fs::create_directory(folder);
    try {
        CompoundFile::open(folder);
        ADD_FAILURE() << folder << " opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Missing);
        EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("folder"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qm::wb::cfb
