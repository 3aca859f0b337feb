// The BIFF8 record layer: worksheets and their header and footer read from written streams and
// from the real legacy workbooks of the corpus; edits read back through EditedStream, with every
// record but the edited ones (and the positions that point past them) kept byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>

#include "fixtures/biff8_records.h"
#include "fixtures/biff8_writer.h"
#include "fixtures/temp_dir.h"
#include "workbook/xls/biff8.h"
#include "workbook/compound/cfb.h"
#include "workbook/error.h"

namespace qm::wb::biff8 {
namespace {

namespace fs = std::filesystem;
using test::biff8::EditCheck;
using test::biff8::expectOnlyTextsAndPositionsChanged;
using test::biff8::get16;
using test::biff8::get32;
using test::biff8::latin1Text;
using test::biff8::Rec;
using test::biff8::record;
using test::biff8::records;
using test::biff8::SheetSpec;
using test::biff8::utf16Text;
using test::biff8::workbookStream;

const std::string kFile = "\"book.xls\"";

using Texts = Book::Texts;

// Edits, reads the edited stream back and checks it.
struct Edited {
    std::string bytes;
    Book book;
    EditCheck check;
};
Edited editAndReparse(const std::string& stream, const Texts& texts, const Book::PageTexts& pages = {}) {
    const StringReader old(stream);
    const Book book = Book::parse(old, kFile);
    const EditedStream edited(old, book.edit(texts, pages));
    std::string bytes = readAll(edited);
    const StringReader again(bytes);
    Book reread = Book::parse(again, kFile);
    const EditCheck check = expectOnlyTextsAndPositionsChanged(stream, bytes, book);
    return {std::move(bytes), std::move(reread), check};
}

std::vector<std::string> names(const Book& book) {
    std::vector<std::string> out;
    for (const Sheet& s : book.sheets()) out.push_back(s.name);
    return out;
}

// A workbook with one sheet of every kind, and worksheets with and without texts.
std::vector<SheetSpec> mixedSheets() {
    std::vector<SheetSpec> sheets(7);
    sheets[0] = {.name = "Data",
                 .header = latin1Text("&LLeft &P&R\xE9t\xE9"),
                 .footer = utf16Text(u"&C\u03A9 \U0001F600 \xD800x"),
                 .rows = 5};
    sheets[1] = {.name = "Dialog", .dialog = true, .header = latin1Text("dialog")};
    sheets[2] = {.name = "Chart", .listedType = 2, .bofType = 0x0020};
    sheets[3] = {.name = "Bare", .setup = false, .dimensions = false, .rows = 0};
    sheets[4] = {.name = "Nested", .footer = latin1Text("&Cfoot"), .chartBeforeDimensions = true};
    sheets[5] = {.name = "Macro", .listedType = 1, .bofType = 0x0040};
    sheets[6] = {.name = "Cleared", .header = std::string(), .footer = latin1Text(""), .rows = 4};
    return sheets;
}

TEST(Biff8, ReadsWorksheetsWithTheirTexts) {
    const StringReader s(workbookStream(mixedSheets()));
    const Book book = Book::parse(s, kFile);
    // Dialog, chart and macro sheets are not worksheets.
    EXPECT_EQ(names(book), (std::vector<std::string>{"Data", "Bare", "Nested", "Cleared"}));
    const auto& sh = book.sheets();
    EXPECT_EQ(sh[0].header, "&LLeft &P&R\xC3\xA9t\xC3\xA9");  // Latin-1 read as UTF-8
    // A pair joined; a lone surrogate keeps its code unit, in the three bytes that would encode it.
    EXPECT_EQ(sh[0].footer, "&C\xCE\xA9 \xF0\x9F\x98\x80 \xED\xA0\x80x");
    EXPECT_EQ(sh[1].header, std::nullopt);
    EXPECT_EQ(sh[1].footer, std::nullopt);
    // The embedded chart before DIMENSIONS keeps its own texts.
    EXPECT_EQ(sh[2].header, std::nullopt);
    EXPECT_EQ(sh[2].footer, "&Cfoot");
    // A record of length 0 and a text of no characters are both none.
    EXPECT_TRUE(sh[3].headerRecord && sh[3].footerRecord);
    EXPECT_EQ(sh[3].header, std::nullopt);
    EXPECT_EQ(sh[3].footer, std::nullopt);
}

// Every kind of edit on every kind of worksheet, read back: replaced, inserted, cleared, kept,
// in Latin-1 and in UTF-16, with the streams compared record by record.
TEST(Biff8, EditsReadBackWithEverythingElseKept) {
    const std::string stream = workbookStream(mixedSheets());
    const std::string longer = "&L" + std::string(200, 'x') + "&R\xE2\x82\xAC";  // needs UTF-16
    struct Case {
        const char* what;
        Texts texts;
        int inserted, rewritten;
    };
    const std::vector<Case> cases = {
        {"nothing", {{}, {}, {}, {}}, 0, 0},
        {"same length", {{"&LLeft &P&R\xC3\xA9t\xC3\xA9", std::nullopt}, {}, {}, {}}, 0, 0},
        {"replace and grow",
         {{"&LQM &P&CX&RY", longer}, {std::nullopt, "f"}, {"h", "&Cfoot"}, {"", "\xF0\x9F\x98\x80"}},
         2,
         3},
        {"insert both where there is no page setup", {{}, {"&LA", "&RB"}, {}, {}}, 2, 0},
        {"insert a header before a footer", {{}, {}, {"&CHead", std::nullopt}, {}}, 1, 0},
        {"clear", {{"", ""}, {"", ""}, {"", ""}, {"", ""}}, 0, 4},
        {"shrink", {{"a", "b"}, {}, {}, {"c", "d"}}, 0, 4},
    };
    const StringReader old(stream);
    const Book book = Book::parse(old, kFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Edited e = editAndReparse(stream, c.texts);
        EXPECT_EQ(e.check.inserted, c.inserted);
        EXPECT_EQ(e.check.rewritten, c.rewritten);
        ASSERT_EQ(names(e.book), names(book));
        for (size_t i = 0; i < c.texts.size(); ++i) {
            const auto expected = [](const std::optional<std::string>& set, const std::optional<std::string>& was) {
                return !set ? was : set->empty() ? std::nullopt : set;
            };
            EXPECT_EQ(e.book.sheets()[i].header, expected(c.texts[i].first, book.sheets()[i].header)) << i;
            EXPECT_EQ(e.book.sheets()[i].footer, expected(c.texts[i].second, book.sheets()[i].footer)) << i;
        }
        // Every sheet (charts, dialogs and macro sheets too), the DefColWidth of each of the five
        // INDEX records and each of their row blocks (3, 2, 0, 2 and 2) still found.
        EXPECT_EQ(e.check.positions, 7 + 5 + 9);
        EXPECT_EQ(e.check.dbcellPositions, 9);
        if (c.inserted == 0 && c.rewritten == 0) {
            EXPECT_TRUE(e.bytes == stream);
        }
    }
}

// An INDEX position that points past the stream's end points at nothing: it stays as it is,
// however near the top of its 32 bits, while the positions beside it move.
TEST(Biff8, PositionsPastTheStreamStayAsTheyAre) {
    std::string stream = workbookStream({{.name = "S", .rows = 4}});
    const auto recs = records(stream);
    const auto index = std::find_if(recs.begin(), recs.end(), [](const Rec& r) { return r.type == 0x020B; });
    ASSERT_NE(index, recs.end());
    const uint64_t field = index->at + 4 + 16;  // the first DBCELL position
    for (const uint32_t wild : {0xFFFFFFF0u, static_cast<uint32_t>(stream.size())}) {
        stream.replace(field, 4, test::biff8::le32(wild));
        const Edited e = editAndReparse(stream, {{"&CNew header", "&CNew footer"}});
        EXPECT_EQ(e.check.inserted, 2);
        EXPECT_EQ(get32(e.bytes, field), wild);
        EXPECT_EQ(e.check.dbcellPositions, 1) << "the other DBCELL position follows its record";
    }
}

// A missing HEADER or FOOTER goes into the page-setup block: HEADER before FOOTER, both before
// HCENTER and the rest of the block, or, in a sheet without them, before HeaderFooter.
TEST(Biff8, InsertedTextsGoWhereExcelPutsThem) {
    struct Case {
        const char* what;
        SheetSpec sheet;
        Texts texts;
        std::vector<uint16_t> expected;  // the records from WsBool to DefColWidth
    };
    const std::vector<Case> cases = {
        {"both, before HCENTER",
         {.name = "S"},
         {{"h", "f"}},
         {0x0081, 0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0027, 0x0028, 0x0029, 0x00A1, 0x089C, 0x0055}},
        {"footer after the header",
         {.name = "S", .header = latin1Text("h")},
         {{std::nullopt, "f"}},
         {0x0081, 0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0027, 0x0028, 0x0029, 0x00A1, 0x089C, 0x0055}},
        {"header before the footer",
         {.name = "S", .footer = latin1Text("f"), .setup = false},
         {{"h", std::nullopt}},
         {0x0081, 0x0014, 0x0015, 0x089C, 0x0055}},
        {"header before a footer that changes too",
         {.name = "S", .footer = latin1Text("f")},
         {{"h", "longer f"}},
         {0x0081, 0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0027, 0x0028, 0x0029, 0x00A1, 0x089C, 0x0055}},
        {"no page setup at all", {.name = "S", .setup = false}, {{"h", "f"}}, {0x0081, 0x0014, 0x0015, 0x089C, 0x0055}},
        {"past an embedded chart",
         {.name = "S", .setup = false, .chartBeforeDimensions = true},
         {{"h", std::nullopt}},
         {0x0081, 0x0809, 0x0014, 0x0015, 0x0083, 0x000A, 0x0014, 0x089C, 0x0055}},
        {"past a custom view",
         {.name = "S",
          .setup = false,
          .extra = record(0x01AA, std::string(16, '\0')) + record(0x0014, latin1Text("view")) + record(0x0083, "\1\0") +
                   record(0x01AB, "")},
         {{"h", std::nullopt}},
         {0x0081, 0x01AA, 0x0014, 0x0083, 0x01AB, 0x0014, 0x089C, 0x0055}},
        {"an empty text inserts nothing",
         {.name = "S"},
         {{"", ""}},
         {0x0081, 0x0083, 0x0084, 0x0026, 0x0027, 0x0028, 0x0029, 0x00A1, 0x089C, 0x0055}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Edited e = editAndReparse(workbookStream({c.sheet}), c.texts);
        std::vector<uint16_t> got;
        bool inside = false;
        for (const Rec& r : records(e.bytes)) {
            if (r.type == 0x0081) inside = true;
            if (inside) got.push_back(r.type);
            if (r.type == 0x0055) break;
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Some writers put the page setup after DIMENSIONS. Its texts are the sheet's: they are read, and
// an edit replaces them rather than adding a second HEADER, which Excel and POI refuse.
TEST(Biff8, APageSetupAfterDimensionsIsTheSheets) {
    const std::string stream =
        workbookStream({{.name = "S", .header = latin1Text("&Cold"), .setupAfterDimensions = true},
                        {.name = "T", .setupAfterDimensions = true}});
    StringReader reader(stream);
    const Book book = Book::parse(reader, "\"late.xls\"");
    ASSERT_EQ(book.sheets().size(), 2u);
    EXPECT_EQ(book.sheets()[0].header, "&Cold");
    const Edited e = editAndReparse(stream, {{"&Cnew", "f"}, {"h", std::nullopt}});
    int headers = 0, footers = 0;
    bool afterDimensions = false;
    for (const Rec& r : records(e.bytes)) {
        if (r.type == 0x0809) afterDimensions = false;
        if (r.type == 0x0200) afterDimensions = true;
        if (r.type == 0x0014) {
            ++headers;
            EXPECT_TRUE(afterDimensions) << "a HEADER before DIMENSIONS";
        }
        if (r.type == 0x0015) ++footers;
    }
    EXPECT_EQ(headers, 2);  // one per sheet
    EXPECT_EQ(footers, 1);
    EXPECT_EQ(e.book.sheets()[0].header, "&Cnew");
    EXPECT_EQ(e.book.sheets()[1].header, "h");
}

TEST(Biff8, TextsAreWrittenInTheNarrowestForm) {
    const std::string stream = workbookStream({{.name = "S", .header = latin1Text("old")}});
    const StringReader old(stream);
    const Book book = Book::parse(old, kFile);
    struct Case {
        std::string text;
        std::string data;
    };
    const std::vector<Case> cases = {
        {"caf\xC3\xA9", latin1Text("caf\xE9")},
        {"\xE2\x82\xAC", utf16Text(u"\u20AC")},
        {"\xF0\x9F\x98\x80!", utf16Text(u"\U0001F600!")},
        {"bad \xFF byte", utf16Text(u"bad \uFFFD byte")},  // a byte that starts no character
    };
    for (const Case& c : cases) {
        const EditedStream edited(old, book.edit({{c.text, std::nullopt}}));
        const std::string bytes = readAll(edited);
        const auto recs = records(bytes);
        const auto header = std::find_if(recs.begin(), recs.end(), [](const Rec& r) { return r.type == 0x0014; });
        ASSERT_NE(header, recs.end());
        EXPECT_TRUE(header->data == c.data) << c.text;
    }
    // Over 255 characters (as Excel counts them, a pair counting two) is refused.
    std::string pairs;
    for (int i = 0; i < 128; ++i) pairs += "\xF0\x9F\x98\x80";
    for (const std::string& text : {std::string(256, 'x'), pairs}) {
        try {
            book.edit({{std::nullopt, text}});
            ADD_FAILURE() << "a text of " << text.size() << " bytes was written";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::TextTooLong);
            EXPECT_NE(std::string(e.what()).find(kFile), std::string::npos) << e.what();
        }
    }
    EXPECT_NO_THROW(book.edit({{std::string(255, 'x'), std::string(127, 'y') + "\xF0\x9F\x98\x80"}}));
}

// The edited stream reads the same at any offset and length as the whole it describes.
TEST(Biff8, EditedStreamReadsAcrossPieces) {
    const std::string stream = workbookStream(mixedSheets());
    const StringReader old(stream);
    const Book book = Book::parse(old, kFile);
    const EditedStream edited(old, book.edit({{"&CA", "&CB"}, {"x", "y"}, {"", "z"}, {"long text", ""}}));
    ASSERT_GT(edited.pieces().size(), 8u);
    std::string whole;
    for (const Book::Piece& p : edited.pieces()) whole += p.bytes.empty() ? stream.substr(p.from, p.length) : p.bytes;
    ASSERT_EQ(edited.size(), whole.size());
    for (uint64_t at = 0; at < whole.size(); at += 7) {
        for (size_t n : {size_t(1), size_t(5), size_t(300)}) {
            const size_t take = std::min<size_t>(n, whole.size() - at);
            std::string got(take, '\0');
            edited.read(at, got.data(), take);
            ASSERT_TRUE(got == whole.substr(at, take)) << "at " << at << ", " << take << " bytes";
        }
    }
    char c;
    EXPECT_THROW(edited.read(whole.size(), &c, 1), Error);
}

// Streams that are damaged, encrypted or of an older format are refused with a sentence naming
// the file, of the right kind.
TEST(Biff8, RefusesWhatItCannotRead) {
    using test::biff8::bof;
    using test::biff8::le32;
    const std::string good = workbookStream({{.name = "A"}, {.name = "B"}});
    const auto lbPlyPos = [&](const std::string& s, int sheet) {
        int seen = 0;
        for (const Rec& r : records(s))
            if (r.type == 0x0085 && seen++ == sheet) return r.at + 4;
        return uint64_t(0);
    };
    const auto withSheetAt = [&](uint32_t where) {
        std::string s = good;
        s.replace(lbPlyPos(s, 1), 4, le32(where));
        return s;
    };
    const uint32_t firstSheet = get32(good, lbPlyPos(good, 0));
    struct Case {
        const char* what;
        std::string stream;
        ErrorKind kind;
    };
    const std::vector<Case> cases = {
        {"empty", "", ErrorKind::Damaged},
        {"no BOF", record(0x0042, test::biff8::le16(1252)) + good, ErrorKind::Damaged},
        {"cut inside a sheet's INDEX", good.substr(0, get32(good, lbPlyPos(good, 1)) + 24), ErrorKind::Damaged},
        {"cut inside the globals", good.substr(0, 30), ErrorKind::Damaged},
        {"a record longer than a record can be",
         bof(0x0005) + test::biff8::le16(0x00FC) + test::biff8::le16(9000) + std::string(9000, '\0') +
             record(0x000A, ""),
         ErrorKind::Damaged},
        {"FILEPASS", workbookStream({{.name = "A"}}, record(0x002F, std::string(54, '\x11'))), ErrorKind::Encrypted},
        {"Excel 4.0", record(0x0409, std::string(6, '\0')) + record(0x000A, ""), ErrorKind::UnsupportedFormat},
        {"Excel 2.1", record(0x0009, std::string(4, '\0')) + record(0x000A, ""), ErrorKind::UnsupportedFormat},
        {"a sheet past the end", withSheetAt(static_cast<uint32_t>(good.size())), ErrorKind::Damaged},
        {"a sheet inside the globals", withSheetAt(0), ErrorKind::Damaged},
        {"a sheet not at a BOF", withSheetAt(firstSheet + 20), ErrorKind::Damaged},
        {"two sheets at one place", withSheetAt(firstSheet), ErrorKind::Damaged},
        {"two HEADER records",
         workbookStream({{.name = "A", .header = latin1Text("a"), .extra = record(0x0014, latin1Text("b"))}}),
         ErrorKind::Damaged},
        {"two FOOTER records",
         workbookStream({{.name = "A", .footer = latin1Text("a"), .extra = record(0x0015, latin1Text("b"))}}),
         ErrorKind::Damaged},
        {"a header shorter than its count", workbookStream({{.name = "A", .header = latin1Text("abc").substr(0, 4)}}),
         ErrorKind::Damaged},
        {"an embedded chart that does not end",
         [] {
             const std::string s = workbookStream({{.name = "A", .chartBeforeDimensions = true}});
             std::vector<uint64_t> eofs;
             for (const Rec& r : records(s))
                 if (r.type == 0x000A) eofs.push_back(r.at);
             return s.substr(0, eofs.at(1));  // the globals' EOF, then the chart's
         }(),
         ErrorKind::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StringReader s(c.stream);
        try {
            Book::parse(s, kFile);
            ADD_FAILURE() << "parsed";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_NE(std::string(e.what()).find(kFile), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).back(), '.') << e.what();
        }
    }
    // A worksheet substream cut short before DIMENSIONS, at a record's end, is read as it is.
    const std::string bare = workbookStream({{.name = "A", .header = latin1Text("h"), .dimensions = false, .rows = 0}});
    const std::string cut = bare.substr(0, bare.size() - records(bare).back().data.size() - 4 - 22);  // before WINDOW2
    const Edited e = editAndReparse(cut, {{"new", "foot"}});
    EXPECT_EQ(e.book.sheets().at(0).header, "new");
    EXPECT_EQ(e.book.sheets().at(0).footer, "foot");
}

std::vector<fs::path> legacyWorkbooks() {
    std::vector<fs::path> out;
    const fs::path dir = test::corpusDir();
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (e.is_regular_file() && (ext == ".xls" || ext == ".xlt")) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Excel 5.0/95 workbooks keep their texts as bytes in the code page of their CODEPAGE record
// (1252 without one): read in it, written back in it, with INDEX's positions (after 2-byte row
// numbers) following their records.
TEST(Biff5, TextsInTheWorkbooksCodePageReadAndWrittenBack) {
    using test::biff8::byteText;
    struct Case {
        const char* what;
        uint16_t codePage;  // 0: no CODEPAGE record
        std::string nameBytes, headerBytes;
        std::string name, header;  // as read, UTF-8
        std::string newHeader;     // written, then read again
        std::string newHeaderBytes;
    };
    const std::vector<Case> cases = {
        {"Windows Latin 1", 1252, "Fl\xFC", "&CCaf\xE9", "Fl\xC3\xBC", "&CCaf\xC3\xA9", "&C\xE2\x82\xAC 5", "&C\x80 5"},
        {"no CODEPAGE record: 1252", 0, "A", "\xE9", "A", "\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
        {"Cyrillic", 1251, "\xCB\xE8\xF1\xF2", "\xCF\xF0\xE8", "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82",
         "\xD0\x9F\xD1\x80\xD0\xB8", "&R\xD0\x94\xD0\xB0", "&R\xC4\xE0"},
        {"Mac Roman", 10000, "B", "\x8E", "B", "\xC3\xA9", "\xE2\x80\xA0", "\xA0"},
        // The five bytes 1252 leaves undefined come back as the same bytes.
        {"an undefined byte", 1252, "C", "a\x81", "C", "a\xC2\x81",
         "a\xC2\x81"
         "b",
         "a\x81"
         "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stream = workbookStream(
            {{.name = c.nameBytes, .header = byteText(c.headerBytes), .footer = byteText("f"), .rows = 5}}, "",
            c.codePage);
        const StringReader old(stream);
        const Book book = Book::parse(old, kFile);
        EXPECT_TRUE(book.biff5());
        ASSERT_EQ(book.sheets().size(), 1u);
        EXPECT_EQ(book.sheets()[0].name, c.name);
        EXPECT_EQ(book.sheets()[0].header, c.header);
        EXPECT_EQ(book.sheets()[0].footer, "f");

        const Edited e = editAndReparse(stream, {{c.newHeader, std::nullopt}});
        EXPECT_EQ(e.book.sheets()[0].header, c.newHeader);
        EXPECT_EQ(e.book.sheets()[0].footer, "f");
        EXPECT_EQ(e.check.rewritten, 1);
        EXPECT_EQ(e.check.dbcellPositions, 3) << "INDEX's DBCELL positions follow their records";
        bool found = false;
        for (const Rec& r : records(e.bytes))
            if (r.type == 0x0014 && r.data == byteText(c.newHeaderBytes)) found = true;
        EXPECT_TRUE(found) << "the HEADER record holds the text's bytes in the code page";
    }
}

// A text the code page cannot hold, or one that takes more than 255 bytes in it, is refused with a
// sentence naming the character and the code page; BIFF8 takes both.
TEST(Biff5, TextsTheCodePageCannotHoldAreRefused) {
    const Book biff5 = Book::parse(StringReader(workbookStream({{.name = "A"}}, "", 437)), kFile);
    const Book biff8 = Book::parse(StringReader(workbookStream({{.name = "A"}})), kFile);
    const std::string what = "header of worksheet \"A\" in \"book.xls\"";
    struct Case {
        std::string text;
        ErrorKind kind;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {"&C\xE2\x82\xAC", ErrorKind::NotInCodePage,
         "The header of worksheet \"A\" in \"book.xls\" cannot hold \"\xE2\x82\xAC\" (U+20AC): an Excel 5.0/95 "
         "workbook keeps its texts in a code page, and this one's (437) has no such character."},
        {std::string(256, 'x'), ErrorKind::TextTooLong,
         "The header of worksheet \"A\" in \"book.xls\" would take 256 bytes in the workbook's code page (437); an "
         "Excel 5.0/95 workbook holds at most 255."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        try {
            biff5.checkWritable(c.text, what);
            ADD_FAILURE() << "taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(std::string(e.what()), c.sentence);
        }
        EXPECT_NO_THROW(biff8.checkWritable(c.text, what));
    }
    EXPECT_NO_THROW(
        biff5.checkWritable("&C\xC3\xA9 \xC3\x87"
                            "a",
                            what));  // in 437: 0x82 and 0x80
}

// Every legacy workbook of the corpus whose Workbook stream parses takes new texts on every
// worksheet and reads them back, with every other record kept and every position following its
// record; the others are refused with the right kind.
TEST(Biff8, CorpusWorkbooksStampAndReadBack) {
    const auto files = legacyWorkbooks();
    if (files.empty()) GTEST_SKIP() << "no legacy corpus";
    std::map<std::string, int> outcome;
    int sheets = 0, dbcells = 0, inserted = 0, rewritten = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const std::string file = "\"" + path.filename().string() + "\"";
        // The bare streams of Excel 2.1 to 4.0 (no compound file) are of formats this layer
        // refuses.
        const auto expectOlderFormat = [&](const std::string& stream, const char* what) {
            const StringReader s(stream);
            try {
                Book::parse(s, file);
                ADD_FAILURE() << what << " parsed";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), ErrorKind::UnsupportedFormat) << e.what();
                ++outcome[what];
            }
        };
        std::string stream;
        try {
            const auto f = cfb::CompoundFile::open(path.string());
            // A "Book" stream is mostly of Excel 5.0/95, though a few writers put BIFF8 there.
            const bool book = !f.find({"Workbook"});
            if (book && !f.find({"Book"})) {
                ++outcome["no workbook stream"];
                continue;
            }
            stream = f.readStream({book ? "Book" : "Workbook"});
        } catch (const Error& e) {
            const std::string bytes = test::readFile(path.string());
            const uint16_t first = bytes.size() >= 2 ? get16(bytes, 0) : 0;
            if (first == 0x0009 || first == 0x0209 || first == 0x0409)
                expectOlderFormat(bytes, "refused: an Excel 2.1-4.0 file");
            else
                ++outcome["not a readable compound file"];
            continue;
        }
        const StringReader old(stream);
        std::optional<Book> book;
        try {
            book = Book::parse(old, file);
        } catch (const Error& e) {
            const char* kinds[] = {"Missing", "NotAWorkbook", "UnsupportedFormat", "Encrypted", "Damaged"};
            const int k = static_cast<int>(e.kind());
            EXPECT_TRUE(e.kind() == ErrorKind::Damaged || e.kind() == ErrorKind::Encrypted ||
                        e.kind() == ErrorKind::UnsupportedFormat)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
            ++outcome[std::string("refused: ") + (k < 5 ? kinds[k] : "other")];
            if (e.kind() == ErrorKind::Damaged)
                std::cout << "  refused " << path.filename() << ": " << e.what() << "\n";
            continue;
        }
        ++outcome[book->biff5() ? "parsed (Excel 5.0/95)" : "parsed"];
        Texts texts;
        std::vector<std::pair<std::string, std::string>> expected;
        for (size_t i = 0; i < book->sheets().size(); ++i) {
            const std::string n = std::to_string(i + 1);
            // An Excel 5.0/95 workbook's code page may lack the accented letters and the euro.
            const std::string accented = book->biff5() ? "ete" : "\xC3\xA9t\xC3\xA9";
            const std::string euro = book->biff5() ? "EUR" : "\xE2\x82\xAC";
            expected.emplace_back("&LQM &P&C" + n + "&R" + accented, i % 2 ? "&C" + euro + " " + n : "&R" + n);
            texts.emplace_back(expected.back().first, expected.back().second);
        }
        const Edited e = editAndReparse(stream, texts);
        ASSERT_EQ(names(e.book), names(*book));
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(e.book.sheets()[i].header, expected[i].first);
            EXPECT_EQ(e.book.sheets()[i].footer, expected[i].second);
        }
        sheets += static_cast<int>(book->sheets().size());
        dbcells += e.check.dbcellPositions;
        inserted += e.check.inserted;
        rewritten += e.check.rewritten;
    }
    std::cout << files.size() << " legacy workbooks:";
    for (const auto& [what, n] : outcome) std::cout << " " << what << " " << n << ";";
    std::cout << " " << sheets << " worksheets stamped (" << inserted << " records inserted, " << rewritten
              << " rewritten), " << dbcells << " DBCELL positions followed\n";
    EXPECT_GT(outcome["parsed"], 0);
}

}  // namespace
}  // namespace qm::wb::biff8

namespace qm::wb::biff8 {
namespace {

using test::biff8::headerFooterData;

// The record layer refuses an even or first text over Excel's limit on its own, naming the page,
// the sheet and the file. (The even and first texts through the workbook, in every format, are
// in page_texts_test.cpp.)
TEST(Biff8Book, RefusesAnEvenOrFirstTextOverExcelsLimit) {
    SheetSpec both{.name = "Both", .header = latin1Text("&COdd"), .rows = 5};
    both.extra = record(0x089C, headerFooterData(std::string(16, '\0'), 0x000F, {"&CEven", "", "Wide", "1F"}, true));
    const SheetSpec none{.name = "None", .header = latin1Text("&COdd"), .rows = 4};
    const StringReader old(workbookStream({both, none}));
    const Book book = Book::parse(old, kFile);
    try {
        book.edit(Texts(2), {{std::nullopt, std::nullopt, std::string(256, 'x'), std::nullopt}, {}});
        ADD_FAILURE() << "a first-page header of 256 characters was written";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::TextTooLong);
        EXPECT_EQ(
            std::string(e.what()),
            "The first-page header for the sheet \"Both\" of \"book.xls\" is longer than Excel's 255 characters.");
    }
}

}  // namespace
}  // namespace qm::wb::biff8
