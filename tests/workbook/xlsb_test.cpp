// Binary workbooks (.xlsb): the record scanner over hand-made worksheet streams, and whole
// packages, made here and from the corpus, stamped and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "fixtures/xlsb_writer.h"
#include "fixtures/zip_reader.h"
#include "workbook/xlsb/biff12.h"
#include "workbook/error.h"
#include "workbook/workbook.h"

namespace qm::wb {
namespace {

using test::TempDir;
namespace fs = std::filesystem;
namespace b = biff12;
using test::xlsb::hfRecord;
using test::xlsb::kCells;
using test::xlsb::kPageSetup;
using test::xlsb::kView;
using test::xlsb::le32;
using test::xlsb::makeXlsb;
using test::xlsb::rec;
using test::xlsb::SheetDef;
using test::xlsb::sheetPart;

// The outcome of one scan. It holds the layout when the scanner accepts the stream, or else the
// fault's message. editPoint is whatever the scanner reported before finish.
struct Scanned {
    std::optional<SheetLayout> layout;
    std::string error;
    std::optional<uint64_t> editPoint;
};

// Feeds the part to a RecordScanner in slices of `piece` bytes, the last possibly shorter, so that
// a record can start, end or straddle anywhere relative to a feed call. A PartFault from feed or
// finish is caught and its message kept; any other exception passes through.
Scanned scan(const std::string& part, size_t piece) {
    Scanned out;
    try {
        b::RecordScanner s;
        for (size_t i = 0; i < part.size(); i += piece) s.feed(std::string_view(part).substr(i, piece));
        // This is read after every byte has been fed but before finish tells the scanner the
        // stream has ended.
        out.editPoint = s.editPoint();
        out.layout = s.finish();
    } catch (const qm::wb::PartFault& e) {
        out.error = e.what();
    }
    return out;
}

// Each case builds a worksheet stream and states where the edit must go. If a header and footer
// record exists, the edit goes at the record's start. Otherwise it goes after a page setup that
// follows the cell data, else before the drawing, else before the sheet's end record. The expected
// offset is the length of `before`.
TEST(RecordScanner, FindsTheSheetsOwnHeaderFooterOrWhereOneGoes) {
    const std::string hf =
        hfRecord(0x0C, {"&CTop", "&CBottom", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    const std::string head = rec(129) + rec(148, std::string(16, 'd')) + kCells;
    // A drawing record with a count and some UTF-16 text, enough to be a well-formed record after
    // which nothing may be inserted.
    const std::string drawing = rec(b::kDrawing, le32(3) + std::string("r\0I\0d\0", 6));
    struct Case {
        const char* what;
        std::string part;
        std::string before;  // the bytes before the edit point
        bool has;
    };
    const std::vector<Case> cases = {
        {"record after the page setup", head + kView + kPageSetup + hf + rec(b::kEndHeaderFooter) + drawing + rec(130),
         head + kView + kPageSetup, true},
        {"none: after the page setup", head + kView + kPageSetup + drawing + rec(130), head + kView + kPageSetup,
         false},
        {"none and no page setup: before the drawing", head + kView + drawing + rec(130), head + kView, false},
        {"none, nothing after: before the end", head + rec(130), head, false},
        {"records after the sheet's end are not the sheet's", head + kPageSetup + rec(130) + hf, head + kPageSetup,
         false},
        {"no end record: after the page setup", head + kPageSetup + rec(3072, "x"), head + kPageSetup, false},
        {"page setup before the cell data is not the place",
         rec(129) + kPageSetup + rec(b::kFrtBegin) + kCells + drawing + rec(130),
         rec(129) + kPageSetup + rec(b::kFrtBegin) + kCells, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Slices of 1 byte, 7 bytes and the whole part cover record boundaries both inside and
        // across feed calls.
        for (size_t piece : {size_t(1), size_t(7), c.part.size()}) {
            const Scanned s = scan(c.part, piece);
            ASSERT_TRUE(s.layout) << s.error;
            EXPECT_EQ(s.layout->size, c.part.size());
            EXPECT_EQ(s.layout->hasHeaderFooter, c.has);
            // A sheet with a record is edited from headerFooterBegin; a sheet without one gets a
            // new record at insertAt.
            const uint64_t edit = c.has ? s.layout->headerFooterBegin : s.layout->insertAt;
            EXPECT_EQ(edit, c.before.size());
            // The scanner may give no edit point before finish, so the early value is checked only
            // when it has one.
            if (s.editPoint) {
                EXPECT_EQ(*s.editPoint, edit);
            }
            if (c.has) {
                // The kept bytes are the header and footer record alone. headerFooterEnd stops
                // right after it, before the end record that follows.
                EXPECT_EQ(s.layout->headerFooterBytes, hf);
                EXPECT_EQ(s.layout->headerFooterEnd, c.before.size() + hf.size());
            }
        }
    }
}

// Each case breaks the record framing or a sheet-level rule. The message must say what went wrong
// and, where there is one, at which byte offset.
TEST(RecordScanner, RefusesABrokenRecordStreamSayingWhere) {
    const std::string good = rec(129) + rec(148, "dddd");  // 3 + 7 bytes
    struct Case {
        std::string part;
        std::string words;
    };
    const std::vector<Case> cases = {
        {good + "\x81", "ends inside the type of the record at byte 10"},
        {good + "\x01\x80", "ends inside the length of the record at byte 10"},
        {good + "\x01\x05" + "abc", "record at byte 10 runs past the part's end"},
        {good + "\x81\x81\x01\x00", "type longer than two bytes"},
        {good + "\x01\x81\x81\x81\x81\x01", "length longer than four bytes"},
        {"", "no records"},
        // A header and footer before the cells would move the rows the binary index points at.
        {rec(129) + hfRecord(0x0C, {"x", {}, {}, {}, {}, {}}) + kCells + rec(130),
         "the header and footer record at byte 3 comes before the cell data"},
        // Readers differ on which of two counts.
        {rec(129) + kCells + hfRecord(0x0C, {"x", {}, {}, {}, {}, {}}) + hfRecord(0x0C, {"y", {}, {}, {}, {}, {}}) +
             rec(130),
         "the sheet has two header and footer records, at bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        // The stream is fed one byte at a time, and also as a single slice longer than the part.
        for (size_t piece : {size_t(1), c.part.size() + 1}) {
            const Scanned s = scan(c.part, piece);
            EXPECT_FALSE(s.layout);
            EXPECT_NE(s.error.find(c.words), std::string::npos) << s.error;
        }
        // The same broken framing read whole, as the workbook part is, fails too (the framing of
        // the sheet-level faults is sound).
        if (!c.part.empty() && c.words.find("cell data") == std::string::npos &&
            c.words.find("two") == std::string::npos) {
            // nextRecord reads from pos and advances it. Looping until it returns none must
            // instead throw a PartFault for each framing fault tried here.
            uint64_t pos = 0;
            EXPECT_THROW(
                {
                    while (b::nextRecord(c.part, pos)) {
                    }
                },
                qm::wb::PartFault);
        }
    }
}

// Types and sizes sit on both sides of 127/128, 16383/16384 and 2097151/2097152, where each
// further 7-bit group costs another byte of header.
TEST(RecordScanner, RecordHeadersRoundTripAtEveryWidth) {
    for (uint32_t type : {0u, 127u, 128u, 479u, 3072u, 16383u})
        for (uint32_t size : {0u, 127u, 128u, 16383u, 16384u, 2097151u, 2097152u}) {
            // The header is followed by `size` filler bytes, so nextRecord finds a complete record
            // and leaves pos at its end.
            const std::string r = b::recordHeader(type, size) + std::string(size, 'x');
            uint64_t pos = 0;
            const auto got = b::nextRecord(r, pos);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->type, type);
            EXPECT_EQ(got->data.size(), size);
            EXPECT_EQ(pos, r.size());
        }
}

// Sheet 1 holds a header and footer record with flags 0x0003 and six texts, one of them null.
// Sheet 3 has none. The chart sheet and the macro sheet are listed but never read, so worksheet
// positions skip them.
TEST(BinaryWorkbook, StampsTheOddTextsAndKeepsEveryOtherByte) {
    TempDir dir;
    const std::string oldHf =
        hfRecord(0x0003, {"&LOld", std::nullopt, "&CEven", "&CEven foot", "&CFirst", std::string()});
    const std::string sheet1 = sheetPart(oldHf + rec(b::kEndHeaderFooter));
    const std::string sheet3 = sheetPart("");
    makeXlsb(dir.file("in.xlsb"), {{"Данные", "worksheet", sheet1},
                                   {"Chart", "chartsheet", "not read"},
                                   {"Empty", "worksheet", sheet3},
                                   {"Macro", "xlMacrosheet", "not read"}});
    auto wb = Workbook::open(dir.file("in.xlsb"));
    ASSERT_EQ(wb->worksheetCount(), 2);
    EXPECT_EQ(wb->worksheetName(1), "Данные");
    EXPECT_EQ(wb->worksheetName(2), "Empty");
    EXPECT_EQ(wb->oddHeader(1), "&LOld");  // the custom view's "view" is not the sheet's
    EXPECT_EQ(wb->oddFooter(1), "");
    EXPECT_EQ(wb->oddHeader(2), "");

    // The new texts include Cyrillic and an emoji outside the basic plane. Sheet 2 gets a footer
    // although it has no record yet.
    wb->setHeaderFooter(1, HfPart::RightHeader, "Стамп 🙂");
    wb->setHeaderFooter(1, HfPart::CenterFooter, "&P");
    wb->setHeaderFooter(2, HfPart::LeftFooter, "Foot");
    wb->saveAs(dir.file("out.xlsb"));

    auto again = Workbook::open(dir.file("out.xlsb"));
    // A new section joins the stored text in left, centre, right order, so a right header follows
    // the kept "&LOld".
    EXPECT_EQ(again->oddHeader(1), "&LOld&RСтамп 🙂");
    EXPECT_EQ(again->oddFooter(1), "&C&P");
    EXPECT_EQ(again->oddHeader(2), "");
    EXPECT_EQ(again->oddFooter(2), "&LFoot");

    const auto before = test::readZip(dir.file("in.xlsb"));
    const auto after = test::readZip(dir.file("out.xlsb"));
    ASSERT_EQ(before.size(), after.size());
    // Every part except the two edited worksheets must keep its compressed bytes unchanged.
    for (const auto& [name, e] : before) {
        if (name != "xl/worksheets/sheet1.bin" && name != "xl/worksheets/sheet3.bin") {
            EXPECT_EQ(after.at(name).compressed, e.compressed) << name;
        }
    }
    // The old record: its flags and the even and first texts kept as stored, the empty first
    // footer included.
    const std::string newHf =
        hfRecord(0x0003, {"&LOld&RСтамп 🙂", "&C&P", "&CEven", "&CEven foot", "&CFirst", std::string()});
    EXPECT_EQ(after.at("xl/worksheets/sheet1.bin").data, sheetPart(newHf + rec(b::kEndHeaderFooter)));
    // A new pair after the page setup, with Excel's flags for a new one, null where no text.
    const std::string added =
        hfRecord(0x000C, {std::nullopt, "&LFoot", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(after.at("xl/worksheets/sheet3.bin").data, sheetPart(added + rec(b::kEndHeaderFooter)));

    // Clearing a text the sheet had stores a null string, as Excel does; clearing one it never
    // had adds nothing.
    again->setHeaderFooter(1, HfPart::LeftHeader, "");
    again->setHeaderFooter(1, HfPart::RightHeader, "");
    again->setHeaderFooter(2, HfPart::LeftFooter, "");
    again->saveAs(dir.file("cleared.xlsb"));
    const auto cleared = test::readZip(dir.file("cleared.xlsb"));
    // The odd header's only sections were cleared, so it is stored null. The footer and the even
    // and first texts stay as they were.
    const std::string nullHeader =
        hfRecord(0x0003, {std::nullopt, "&C&P", "&CEven", "&CEven foot", "&CFirst", std::string()});
    EXPECT_EQ(cleared.at("xl/worksheets/sheet1.bin").data, sheetPart(nullHeader + rec(b::kEndHeaderFooter)));
    // Sheet 3 keeps the record it got on the earlier save, now with all six texts null.
    EXPECT_EQ(cleared.at("xl/worksheets/sheet3.bin").data,
              sheetPart(hfRecord(0x000C,
                                 {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}) +
                        rec(b::kEndHeaderFooter)));
}

// A lone surrogate in a text kept from the workbook keeps its code unit: a stamp appended to the
// section that holds one, or put into another section, writes the stored units of the rest as
// they were.
TEST(BinaryWorkbook, ALoneSurrogateKeepsItsCodeUnit) {
    // Writes each UTF-16 code unit low byte first, which is how the binary format stores text.
    const auto utf16 = [](const std::u16string& text) {
        std::string units;
        for (char16_t u : text) units += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        return units;
    };
    // Builds a sheet whose header and footer record has flags 0x000C and the header's unit count
    // and units. It is followed by five counts of 0xFFFFFFFF for the other texts.
    const auto record = [&](const std::u16string& header) {
        std::string d = {'\x0C', '\0'};
        d += le32(static_cast<uint32_t>(header.size())) + utf16(header);
        for (int k = 0; k < 5; ++k) d += le32(0xFFFFFFFF);
        return sheetPart(rec(b::kBeginHeaderFooter, d) + rec(b::kEndHeaderFooter));
    };
    // A high surrogate sits unpaired in the left section and a low one in the right section.
    const std::u16string stored =
        u"&LA\xD800"
        u"B&RC\xDC00";
    TempDir dir;
    makeXlsb(dir.file("in.xlsb"), {{"One", "worksheet", record(stored)}});
    auto wb = Workbook::open(dir.file("in.xlsb"));
    // The left header is read and written back with more text. The lone unit must survive, not be
    // replaced.
    wb->setHeaderFooter(1, HfPart::LeftHeader, wb->headerFooter(1, HfPart::LeftHeader) + "&12x");
    wb->setHeaderFooter(1, HfPart::CenterHeader, "y");
    wb->saveAs(dir.file("out.xlsb"));
    EXPECT_EQ(test::readZip(dir.file("out.xlsb")).at("xl/worksheets/sheet1.bin").data, record(u"&LA\xD800"
                                                                                              u"B&12x&Cy&RC\xDC00"));
    // Counted as Excel counts: one unit each.
    const std::string header = Workbook::open(dir.file("out.xlsb"))->oddHeader(1);
    // The header as units is & L A, one lone unit, B & 1 2 x & C y & R C, and one more lone unit:
    // 16 in all, each lone surrogate counted once.
    EXPECT_EQ(headerFooterLength(header), 16u) << header;
}

// A large worksheet is not compressed anew: its stored bytes up to a block boundary close before
// the header and footer are kept as they are.
TEST(BinaryWorkbook, KeepsTheStoredBytesOfALargeSheetBeforeTheEdit) {
    TempDir dir;
    // The sheet has 40,000 rows of three numeric cells each. The values come from a fixed-seed
    // linear congruential generator, so the compressed part stays above 500,000 bytes.
    std::string cells = rec(145);
    uint32_t x = 12345;
    for (uint32_t r = 0; r < 40000; ++r) {
        cells += rec(0, le32(r) + std::string(13, '\0'));
        for (uint32_t c = 0; c < 3; ++c) {
            x = x * 1103515245u + 12345u;
            cells += rec(2, le32(c) + le32(0) + le32(x >> 8));
        }
    }
    cells += rec(146);
    // There is no header and footer record, so the stamp is inserted after the page setup, near
    // the end of the part.
    const std::string part = rec(129) + cells + kPageSetup + rec(b::kLegacyDrawing, le32(0)) + rec(130);
    makeXlsb(dir.file("big.xlsb"), {{"Big", "worksheet", part}});
    auto wb = Workbook::open(dir.file("big.xlsb"));
    wb->setHeaderFooter(1, HfPart::CenterHeader, "Bigstamp");
    wb->saveAs(dir.file("out.xlsb"));
    EXPECT_EQ(Workbook::open(dir.file("out.xlsb"))->oddHeader(1), "&CBigstamp");

    const std::string before = test::readZip(dir.file("big.xlsb")).at("xl/worksheets/sheet1.bin").compressed;
    const test::ZipEntry after = test::readZip(dir.file("out.xlsb")).at("xl/worksheets/sheet1.bin");
    // Counts how many leading compressed bytes the output shares with the input.
    size_t same = 0;
    while (same < std::min(before.size(), after.compressed.size()) && before[same] == after.compressed[same]) ++same;
    ASSERT_GT(before.size(), 500000u);
    // All but the last 100,000 stored bytes must match. That shows the writer kept the compressed
    // stream up to a point shortly before the edit.
    EXPECT_GT(same, before.size() - 100000) << "of " << before.size() << " stored bytes";
    const std::string added = hfRecord(0x000C, {"&CBigstamp", {}, {}, {}, {}, {}}) + rec(b::kEndHeaderFooter);
    // The decompressed part is the input with the new record and its end record placed between the
    // page setup and the legacy drawing.
    EXPECT_EQ(after.data, rec(129) + cells + kPageSetup + added + rec(b::kLegacyDrawing, le32(0)) + rec(130));
}

// Each case builds a package with a damaged workbook part or worksheet. onOpen says whether open
// itself must fail or only the first read of sheet 1. Every message must start with the quoted
// path followed by "is damaged: its ".
TEST(BinaryWorkbook, RefusesDamageWithASentenceNamingTheFileAndPart) {
    TempDir dir;
    const std::string good = sheetPart("");
    struct Case {
        const char* file;
        std::vector<SheetDef> sheets;
        std::string workbookPart;
        bool onOpen;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"cut_book.xlsb",
         {{"A", "worksheet", good}},
         rec(131) + "\x9C\x01\x40" + "short",
         true,
         "its workbook part /xl/workbook.bin is not a valid record stream (the record at byte 3 runs past the part's "
         "end)."},
        {"short_sheet_record.xlsb",
         {{"A", "worksheet", good}},
         rec(143) + rec(b::kBundleSheet, le32(0) + le32(1) + le32(9)),
         true,
         "its workbook part /xl/workbook.bin is not a valid record stream (the sheet record at byte 3 is cut short)."},
        {"unknown_kind.xlsb", {{"A", "mystery", good}}, "", true, "under a relationship of the unknown type"},
        {"no_book.xlsb", {{"A", "worksheet", good}}, "-", true, "its workbook part /xl/workbook.bin is missing."},
        {"cut_sheet.xlsb",
         {{"A", "worksheet", good.substr(0, good.size() - 4)}},
         "",
         false,
         "its part /xl/worksheets/sheet1.bin is not a valid record stream (the record at byte"},
        {"bad_hf.xlsb",
         {{"A", "worksheet", sheetPart(rec(b::kBeginHeaderFooter, std::string("\x0C\x00\x05\x00\x00\x00", 6)))}},
         "",
         false,
         "its part /xl/worksheets/sheet1.bin is not a valid record stream (a text of the header and footer record is "
         "cut short)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        makeXlsb(path, c.sheets, c.workbookPart);
        try {
            auto wb = Workbook::open(path);
            // A case meant to fail on open must not reach this point. The others must fail when
            // sheet 1 is read.
            ASSERT_FALSE(c.onOpen) << "opened";
            wb->oddHeader(1);
            FAIL() << "read";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Damaged) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("\"" + path + "\" is damaged: its ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace qm::wb
