// The direct writer of small packages (zip_direct.h): packages of every layout it copies are
// saved through it with their unchanged records kept byte for byte, and read back whole by
// libzip; layouts it declines still save, through libzip.
#include "workbook/zip/zip_direct.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/fixtures.h"
#include "fixtures/temp_dir.h"
#include "fixtures/zip_builder.h"
#include "workbook/workbook.h"

namespace qm::wb {
namespace {

using test::rawDeflate;
using test::RawEntry;
using test::TempDir;

uint32_t crcOf(const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

struct ReadEntry {
    std::string name;
    std::string data;
    uint32_t crc = 0;
};

// Every entry of a zip file held in memory, in its order, read through libzip (which checks
// each entry's CRC as it reads it); the CRC recorded is checked against the bytes too.
std::vector<ReadEntry> readBack(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* raw = source ? zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error) : nullptr;
    if (!raw && source) zip_source_free(source);
    zip_error_fini(&error);
    EXPECT_NE(raw, nullptr) << "libzip cannot open the written package";
    if (!raw) return {};
    std::unique_ptr<zip_t, decltype(&zip_discard)> z(raw, zip_discard);
    std::vector<ReadEntry> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z.get(), 0); ++i) {
        zip_stat_t st;
        EXPECT_EQ(zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st), 0);
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0),
                                                             zip_fclose);
        EXPECT_TRUE(f) << st.name;
        if (!f) continue;
        ReadEntry e{st.name, std::string(st.size, '\0'), st.crc};
        if (st.size != 0) {
            EXPECT_EQ(zip_fread(f.get(), e.data.data(), st.size), static_cast<zip_int64_t>(st.size)) << st.name;
        }
        char more;
        EXPECT_EQ(zip_fread(f.get(), &more, 1), 0) << st.name << ": fails its CRC check or runs long";
        EXPECT_EQ(crcOf(e.data), e.crc) << st.name;
        out.push_back(std::move(e));
    }
    return out;
}

// The package of a three-sheet workbook made by libxlsxwriter, as hand-laid entries.
std::vector<RawEntry> threeSheetEntries(const TempDir& dir) {
    test::makeThreeSheets(dir.file("made.xlsx"));
    std::vector<RawEntry> entries;
    for (auto& [name, data] : test::entriesInOrder(dir.file("made.xlsx")))
        entries.push_back({.name = name, .data = data});
    return entries;
}

RawEntry& entryNamed(std::vector<RawEntry>& entries, const std::string& name) {
    for (auto& e : entries)
        if (e.name == name) return e;
    throw std::runtime_error("the fixture has no entry " + name);
}

const std::string kSheet = "xl/worksheets/sheet1.xml";

struct Layout {
    const char* what;
    std::function<void(std::vector<RawEntry>&)> change;
    std::string comment;
    bool reversed = false;  // entries' data in the reverse of their central directory order
    // Who writes the save: the direct writer, or libzip because the reader declines the layout
    // or because the writer declines a part.
    enum Writer { Direct, LayoutDeclined, PartDeclined } writer = Direct;
};

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all = {
        {"as libxlsxwriter lays it out", [](auto&) {}},
        {"every entry with a data descriptor, with and without its signature",
         [](auto& es) {
             for (size_t i = 0; i < es.size(); ++i) es[i].descriptor = true, es[i].descriptorSignature = i % 2 == 0;
         }},
        {"extra fields, entry comments and an archive comment",
         [](auto& es) {
             for (auto& e : es) {
                 e.localExtra = test::extraField(0x5455, std::string("\x01\x10\x20\x30\x40", 5));
                 e.centralExtra =
                     test::extraField(0x5455, std::string("\x01\x10\x20\x30\x40", 5)) + test::extraField(0xcafe, "abc");
                 e.comment = "about " + e.name;
             }
         },
         "Packed by hand \xff"},
        {"a stored part and a name that is not UTF-8",
         [](auto& es) {
             entryNamed(es, "docProps/app.xml").stored = true;
             es.push_back(
                 {.name = "xl/media/caf\xe9.bin", .data = "not referenced", .stored = true, .externalAttributes = 0});
         }},
        {"entries lying in another order than their records", [](auto&) {}, "", true},
        // Declined: the same workbook must still save, through libzip.
        {"zip64 sizes", [](auto& es) { entryNamed(es, "docProps/core.xml").zip64 = true; }, "", false,
         Layout::LayoutDeclined},
        {"a local header whose CRC disagrees with its central record",
         [](auto& es) { entryNamed(es, "docProps/app.xml").localCrcDelta = 1; }, "", false, Layout::LayoutDeclined},
        {"the changed worksheet stored, so compressed anew while saving",
         [](auto& es) { entryNamed(es, kSheet).stored = true; }, "", false, Layout::PartDeclined},
    };
    return all;
}

TEST(DirectZipWriter, SavesSmallPackagesOfEveryLayoutKeepingUnchangedRecordsAsTheyWere) {
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.what);
        TempDir dir;
        std::vector<RawEntry> entries = threeSheetEntries(dir);
        layout.change(entries);
        std::vector<size_t> order;
        if (layout.reversed)
            for (size_t i = entries.size(); i-- > 0;) order.push_back(i);
        const std::string source = test::buildZip(entries, layout.comment, order);
        test::writeFile(dir.file("in.xlsx"), source);

        auto wb = Workbook::open(dir.file("in.xlsx"));
        wb->setHeaderFooter(1, HfPart::LeftHeader, "new");
        wb->saveAs(dir.file("out.xlsx"));
        const std::string saved = test::readFile(dir.file("out.xlsx"));

        // Every entry, in order, with its content (the changed worksheet's read back below).
        const std::vector<ReadEntry> back = readBack(saved);
        ASSERT_EQ(back.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(back[i].name, entries[i].name);
            if (entries[i].name != kSheet) {
                EXPECT_TRUE(back[i].data == entries[i].data) << entries[i].name;
            }
        }
        auto again = Workbook::open(dir.file("out.xlsx"));
        EXPECT_EQ(again->headerFooter(1, HfPart::LeftHeader), "new");
        EXPECT_EQ(again->headerFooter(2, HfPart::LeftHeader), "");

        const std::optional<ZipLayout> in = readZipLayout(source);
        EXPECT_EQ(in.has_value(), layout.writer != Layout::LayoutDeclined)
            << "the reader takes what it should decline, or the reverse";
        if (layout.writer != Layout::Direct) continue;
        const std::optional<ZipLayout> out = readZipLayout(saved);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->entries.size(), in->entries.size());
        EXPECT_EQ(out->comment, layout.comment);
        for (size_t i = 0; i < in->entries.size(); ++i) {
            const ZipRecord& a = in->entries[i];
            const ZipRecord& b = out->entries[i];
            const std::string central = source.substr(a.central, a.centralSize);
            std::string written = saved.substr(b.central, b.centralSize);
            if (a.name == kSheet) {
                // Made from the source's records: all but the descriptor flag, CRC, sizes and offset
                // as they were (name, version, method, time, attributes, extra fields, comment).
                EXPECT_EQ(b.flags, a.flags & ~8);
                EXPECT_EQ(b.crc, crcOf(back[i].data));
                EXPECT_EQ(b.end, b.data + b.compressedSize) << "a data descriptor was written";
                for (const auto& [from, to] : std::initializer_list<std::pair<int, int>>{{4, 8}, {10, 16}, {28, 42}})
                    EXPECT_EQ(written.substr(from, to - from), central.substr(from, to - from)) << "bytes " << from;
                EXPECT_EQ(written.substr(46), central.substr(46));
                EXPECT_EQ(saved.substr(b.local + 26, b.data - b.local - 26),
                          source.substr(a.local + 26, a.data - a.local - 26));
                continue;
            }
            // Copied: the local header, data and descriptor as they were; the central record too
            // but for where it points.
            EXPECT_TRUE(saved.substr(b.local, b.end - b.local) == source.substr(a.local, a.end - a.local)) << a.name;
            written.replace(42, 4, central, 42, 4);
            EXPECT_TRUE(written == central) << a.name;
        }
    }
}

// An entry flagged as encrypted is not copied blindly: the save goes to libzip, which refuses
// it without a password, as it always has, and nothing is written.
TEST(DirectZipWriter, APackageWithAnEncryptedEntryIsLeftToLibzip) {
    TempDir dir;
    std::vector<RawEntry> entries = threeSheetEntries(dir);
    entryNamed(entries, "docProps/core.xml").flags = 1;
    test::writeFile(dir.file("in.xlsx"), test::buildZip(entries));
    auto wb = Workbook::open(dir.file("in.xlsx"));
    wb->setHeaderFooter(1, HfPart::LeftHeader, "new");
    try {
        wb->saveAs(dir.file("out.xlsx"));
        ADD_FAILURE() << "the encrypted entry was copied";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::WriteFailed);
        EXPECT_NE(std::string(e.what()).find("out.xlsx"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.xlsx")));
}

// Layouts the reader refuses: whatever it cannot copy with certainty, or hostile bytes.
TEST(DirectZipWriter, ReaderDeclinesLayoutsItCannotCopyWithCertainty) {
    const std::vector<RawEntry> two = {{.name = "a.xml", .data = std::string(300, 'a')},
                                       {.name = "b.xml", .data = "bbbb", .stored = true}};
    const std::string good = test::buildZip(two, "note");
    ASSERT_TRUE(readZipLayout(good));
    const size_t end = good.size() - 22 - 4;
    const size_t central = good.find(std::string("PK\x01\x02", 4));
    const size_t secondCentral = good.find(std::string("PK\x01\x02", 4), central + 4);
    auto patched = [&](size_t at, const std::string& bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    auto flagged = [&](uint16_t flags) {
        std::vector<RawEntry> es = two;
        es[1].flags = flags;
        return test::buildZip(es);
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"cut short", good.substr(0, good.size() - 30)},
        {"an archive comment longer than what follows", patched(end + 20, std::string("\x05\x00", 2))},
        {"trailing bytes after the comment", good + "x"},
        {"zip64 sizes",
         [] {
             std::vector<RawEntry> es = {{.name = "a.xml", .data = "aaaa", .zip64 = true}};
             return test::buildZip(es);
         }()},
        {"an encrypted entry", flagged(1)},
        {"strong encryption", flagged(1 << 6)},
        {"a masked central directory", flagged(1 << 13)},
        {"a method other than store and deflate", patched(secondCentral + 10, std::string("\x0c\x00", 2))},
        {"more entries counted than recorded", patched(end + 8, std::string("\x03\x00\x03\x00", 4))},
        {"a central directory that does not end at the end record", patched(end + 12, std::string("\x01", 1))},
        {"two records pointing at one local header", patched(secondCentral + 42, std::string("\x00\x00\x00\x00", 4))},
        {"a local header past the central directory", patched(secondCentral + 42, std::string("\xff\xff\x00\x00", 4))},
        {"a local name that differs from the central one", patched(30, "x")},
        {"a stored entry whose sizes differ", patched(secondCentral + 20, std::string("\x05", 1))},
        {"a data descriptor that disagrees",
         [&] {
             std::vector<RawEntry> es = two;
             es[0].descriptor = true;
             std::string b = test::buildZip(es);
             const size_t descriptor = b.find(std::string("PK\x07\x08", 4));
             b[descriptor + 4] ^= 1;
             return b;
         }()},
        {"an extra field running past its block",
         [&] {
             std::vector<RawEntry> es = two;
             es[0].centralExtra = std::string("\x55\x54\x09\x00\x01", 5);
             return test::buildZip(es);
         }()},
        {"a name with a NUL in it",
         [&] {
             std::vector<RawEntry> es = two;
             es[0].name = std::string("a\0.xml", 6);
             return test::buildZip(es);
         }()},
    };
    for (const Case& c : cases) EXPECT_FALSE(readZipLayout(c.bytes)) << c.what;
}

// Parts rewritten whole, stored or deflated as their source entry was, and a spliced part whose
// kept bytes have their final block's last-block bit cleared.
TEST(DirectZipWriter, ReplacedAndSplicedEntriesReadBackWithTheirNewContent) {
    // The spliced entry: one stored deflate block, final (its first bit), then the new tail.
    const std::string first(5000, 'x');
    const std::string firstStream = rawDeflate(first, 0);
    ASSERT_EQ(firstStream[0] & 1, 1);
    const std::string added = "and what follows";
    const std::string tail = rawDeflate(added, 0);
    const std::string whole = first + added;
    const std::vector<RawEntry> entries = {
        {.name = "stored.rels", .data = "old", .stored = true, .descriptor = true, .comment = "kept"},
        {.name = "deflated.xml", .data = "<old/>", .centralExtra = test::extraField(0xcafe, "xyz")},
        {.name = "spliced.xml", .data = first, .deflated = firstStream, .descriptor = true},
        {.name = "kept.xml", .data = "unchanged"},
    };
    const std::string source = test::buildZip(entries, "comment");
    const std::optional<ZipLayout> in = readZipLayout(source);
    ASSERT_TRUE(in);

    DirectZipWriter writer(source, *in);
    ASSERT_TRUE(writer.replace(0, "new relationships"));
    ASSERT_TRUE(writer.replace(1, std::string(2000, 'n')));
    EXPECT_FALSE(writer.splice(0, 1, -1, tail, 1, 0)) << "a stored entry cannot be spliced";
    EXPECT_FALSE(writer.splice(2, firstStream.size() + 1, -1, tail, 1, 0)) << "a prefix longer than the entry";
    ASSERT_TRUE(writer.splice(2, firstStream.size(), 0, tail, whole.size(), crcOf(whole)));
    ASSERT_TRUE(writer.copy(3));
    const std::optional<std::string> written = writer.finish();
    ASSERT_TRUE(written);

    const std::vector<ReadEntry> back = readBack(*written);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0].data, "new relationships");
    EXPECT_EQ(back[1].data, std::string(2000, 'n'));
    EXPECT_TRUE(back[2].data == whole);
    EXPECT_EQ(back[3].data, "unchanged");
    const std::optional<ZipLayout> out = readZipLayout(*written);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->comment, "comment");
    EXPECT_EQ(out->entries[0].method, 0) << "a stored entry stays stored";
    EXPECT_EQ(out->entries[1].method, 8);
    EXPECT_LT(out->entries[1].compressedSize, 100u);
    for (size_t i = 0; i < 3; ++i) {
        const ZipRecord& a = in->entries[i];
        const ZipRecord& b = out->entries[i];
        EXPECT_EQ(b.flags, a.flags & ~8) << "no data descriptor is written";
        EXPECT_EQ(b.end, b.data + b.compressedSize);
        // The records keep the source's name, extra fields, comment, time and attributes.
        EXPECT_EQ(written->substr(b.central + 46, b.centralSize - 46),
                  source.substr(a.central + 46, a.centralSize - 46));
        EXPECT_EQ(written->substr(b.central + 10, 6), source.substr(a.central + 10, 6));
        EXPECT_EQ(written->substr(b.central + 34, 8), source.substr(a.central + 34, 8));
    }
}

// libzip refuses to write a name twice; so does the direct writer, so that the save then says so.
TEST(DirectZipWriter, DeclinesToWriteANameTwice) {
    const std::string zip = test::buildZip({{.name = "a.xml", .data = "1"}, {.name = "a.xml", .data = "2"}});
    const std::optional<ZipLayout> layout = readZipLayout(zip);
    ASSERT_TRUE(layout);
    DirectZipWriter writer(zip, *layout);
    ASSERT_TRUE(writer.copy(0));
    ASSERT_TRUE(writer.copy(1));
    EXPECT_FALSE(writer.finish());
}

}  // namespace
}  // namespace qm::wb
