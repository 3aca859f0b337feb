// The page setup texts of a worksheet through the workbook, one table over the three formats:
// the texts and flags each stores, read as stored and kept through a stamp; and the even-page
// and first-page texts taking a section as the odd ones do. Each format makes its fixtures in
// its own form and holds the saved file against its source in that form.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/biff8_records.h"
#include "fixtures/biff8_writer.h"
#include "fixtures/compound_writer.h"
#include "fixtures/fixtures.h"
#include "fixtures/page_texts_print.h"
#include "fixtures/temp_dir.h"
#include "fixtures/xlsb_writer.h"
#include "fixtures/zip_reader.h"
#include "workbook/compound/cfb.h"
#include "workbook/error.h"
#include "workbook/workbook.h"
#include "workbook/xls/biff8.h"

namespace qm::wb {
namespace {

using test::TempDir;
namespace b8 = test::biff8;
namespace xlsb = test::xlsb;

// Writes a fixture workbook at the path given.
using Maker = std::function<void(const std::string& path)>;

const char* const kSheetNames[] = {"One", "Two"};

// Worksheets made with libxlsxwriter, each <headerFooter> then replaced by its element ("" for
// none).
Maker xlsxBook(std::vector<std::string> elements) {
    return [elements](const std::string& path) {
        std::vector<test::SheetSpec> sheets;
        for (size_t i = 0; i < elements.size(); ++i) sheets.push_back({.name = kSheetNames[i], .header = "&Cstub"});
        test::makeWorkbook(path, sheets);
        for (size_t i = 0; i < elements.size(); ++i)
            test::replaceHeaderFooterElement(path, static_cast<int>(i + 1), elements[i]);
    };
}

// Worksheet parts with these records after the page setup: the sheet's own header and footer
// record, or nothing.
Maker xlsbBook(std::vector<std::string> pageEnds) {
    return [pageEnds](const std::string& path) {
        std::vector<xlsb::SheetDef> sheets;
        for (size_t i = 0; i < pageEnds.size(); ++i)
            sheets.push_back({kSheetNames[i], "worksheet", xlsb::sheetPart(pageEnds[i])});
        xlsb::makeXlsb(path, sheets);
    };
}

// Worksheets with the odd header "&COdd" and these records among their settings (a
// HeaderFooter record, or nothing), enough rows for a stream outside the mini stream.
Maker xlsBook(std::vector<std::string> extras) {
    return [extras](const std::string& path) {
        std::vector<b8::SheetSpec> sheets;
        for (size_t i = 0; i < extras.size(); ++i)
            sheets.push_back(
                {.name = kSheetNames[i], .header = b8::latin1Text("&COdd"), .rows = 300, .extra = extras[i]});
        std::ofstream(path, std::ios::binary) << test::version4File(b8::workbookStream(sheets), std::string(4096, 'o'));
    };
}

// A HeaderFooter record of the sheet's own (a view id of zeros) with these flags and texts.
std::string xlsPages(uint16_t flags, const std::vector<std::string>& texts, bool wide = false) {
    return b8::record(0x089C, b8::headerFooterData(std::string(16, '\0'), flags, texts, wide));
}

// The sheet's own header and footer record with its end record.
std::string xlsbPages(uint16_t flags, const std::vector<std::optional<std::string>>& texts) {
    return xlsb::hfRecord(flags, texts) + xlsb::rec(xlsb::b::kEndHeaderFooter);
}

// A page setup as stored, read at open; the same after a stamp of the odd header's right
// section and a save, but for what `saved` says.
struct ReadCase {
    const char* what;
    Maker make;
    PageTexts read;
    std::optional<PageTexts> saved;
};

struct Stamp {
    int sheet;
    HfPage page;
    HfPart part;
    std::string text;
};

// Stamps on the even and first pages: every sheet's texts and flags right after them (`now`) and
// as read back from the saved file (`saved`, when not the same).
struct StampCase {
    const char* what;
    Maker make;
    std::vector<Stamp> stamps;
    std::vector<PageTexts> now;
    std::optional<std::vector<PageTexts>> saved;
    std::optional<int> rewritten;  // legacy workbooks: the records written anew (0: the stream as it was)
};

struct Format {
    std::string name;  // also the fixtures' extension
    std::vector<ReadCase> read;
    std::vector<StampCase> stamped;
    // Holds the saved file against its source in the format's own form.
    std::function<void(const std::string& in, const std::string& out, const StampCase& c,
                       const std::vector<PageTexts>& saved)>
        keptAsStored;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

Format xlsxFormat() {
    const std::string flagged =
        "<headerFooter differentOddEven=\"1\" differentFirst=\"1\"><oddHeader>&amp;COdd</oddHeader>"
        "<evenHeader>&amp;LEven</evenHeader><firstFooter>&amp;RFirst</firstFooter></headerFooter>";
    const PageTexts base{.oddHeader = "&COdd",
                         .evenHeader = "&LEven",
                         .firstFooter = "&RFirst",
                         .differentOddEven = true,
                         .differentFirst = true};
    PageTexts evenStamped = base, firstStamped = base, newFirst = base;
    evenStamped.evenHeader = "&LEven&CNew";
    firstStamped.firstFooter = "&LNew&RFirst";
    newFirst.firstHeader = "&RNew";
    const PageTexts full{.oddHeader = "&LOdd & more",
                         .oddFooter = "",
                         .evenHeader = "E&&H",
                         .evenFooter = "&CEven foot",
                         .firstHeader = "1H",
                         .firstFooter = "1F",
                         .differentOddEven = true,
                         .differentFirst = true,
                         .scaleWithDoc = false,
                         .picture = HfPicture::Yes};
    // The save writes the element anew, leaving out an empty odd text (the same page for Excel).
    PageTexts fullSaved = full;
    fullSaved.oddHeader = "&LOdd & more&RNew";
    fullSaved.oddFooter.reset();
    return {
        "xlsx",
        {
            {"every text, flags in both spellings, a picture",
             xlsxBook({"<headerFooter differentOddEven=\"1\" differentFirst=\"true\" scaleWithDoc=\"0\"><oddHeader>"
                       "&amp;LOdd &amp; more</oddHeader><oddFooter/><evenHeader>E&amp;&amp;H</evenHeader><evenFooter>"
                       "&amp;CEven foot</evenFooter><firstHeader>1H</firstHeader><firstFooter>1F</firstFooter>"
                       "</headerFooter><legacyDrawingHF r:id=\"rId9\"/>"}),
             full, fullSaved},
            {"the odd header only",
             xlsxBook({"<headerFooter alignWithMargins=\"false\"><oddHeader>&amp;CPlain</oddHeader></headerFooter>"}),
             {.oddHeader = "&CPlain", .alignWithMargins = false}},
            {"no element", xlsxBook({""}), {}},
        },
        {
            {"the even header beside its own text; a sheet without the element",
             xlsxBook({flagged, ""}),
             {{1, HfPage::Even, HfPart::CenterHeader, "New"}, {2, HfPage::Even, HfPart::CenterFooter, "New"}},
             {evenStamped, {.evenFooter = "&CNew"}}},
            {"the first footer beside its own text",
             xlsxBook({flagged}),
             {{1, HfPage::First, HfPart::LeftFooter, "New"}},
             {firstStamped}},
            {"a first header the sheet did not have",
             xlsxBook({flagged}),
             {{1, HfPage::First, HfPart::RightHeader, "New"}},
             {newFirst}},
        },
        // The children in the schema's order: odd, even, first.
        [](const std::string&, const std::string& out, const StampCase& c, const std::vector<PageTexts>&) {
            const auto parts = test::readZip(out);
            for (size_t i = 1; i <= c.now.size(); ++i) {
                const std::string xml = parts.at("xl/worksheets/sheet" + std::to_string(i) + ".xml").data;
                size_t last = 0;
                for (const char* child :
                     {"<oddHeader>", "<evenHeader>", "<evenFooter>", "<firstHeader>", "<firstFooter>"}) {
                    const size_t at = xml.find(child);
                    if (at == std::string::npos) continue;
                    EXPECT_GT(at, last) << "sheet " << i << ": " << child;
                    last = at;
                }
            }
        },
    };
}

Format xlsbFormat() {
    const PageTexts full{.oddHeader = "&LOdd",
                         .evenHeader = "&CEven",
                         .evenFooter = "",
                         .firstHeader = "First",
                         .firstFooter = "Foot 1",
                         .differentOddEven = true,
                         .differentFirst = false,
                         .scaleWithDoc = false,
                         .alignWithMargins = true,
                         .picture = HfPicture::Yes};
    // A new record comes with Excel's flags for a new one.
    const PageTexts added{.oddHeader = "&RNew",
                          .differentOddEven = false,
                          .differentFirst = false,
                          .scaleWithDoc = true,
                          .alignWithMargins = true};
    const PageTexts stamped{.oddHeader = "&COdd",
                            .evenHeader = "&LEven&CΩ",
                            .evenFooter = "",
                            .firstHeader = "&RNew",
                            .firstFooter = "&L&P&RFirst",
                            .differentOddEven = true,
                            .differentFirst = true,
                            .scaleWithDoc = false,
                            .alignWithMargins = false};
    PageTexts newEven = added;
    newEven.oddHeader.reset();
    newEven.evenFooter = "&CNew";
    return {
        "xlsb",
        {
            {"every text and flag, a picture",
             xlsbBook({xlsbPages(0x0009, {"&LOdd", std::nullopt, "&CEven", std::string(), "First", "Foot 1"}) +
                       xlsb::rec(xlsb::b::kLegacyDrawingHeaderFooter, xlsb::le32(0))}),
             full},
            // The custom view's record is not the sheet's: a sheet without its own has nothing
            // stated.
            {"no record of its own", xlsbBook({""}), {}, added},
        },
        {
            // The record's own strings: a stamp rewrites the one it is given and keeps the flags
            // and every other string as stored; a sheet without one gets a new one.
            {"the even and first texts beside their own; a sheet without the record",
             xlsbBook(
                 {xlsbPages(0x0003, {"&COdd", std::nullopt, "&LEven", std::string(), std::nullopt, "&RFirst"}), ""}),
             {{1, HfPage::Even, HfPart::CenterHeader, "Ω"},
              {1, HfPage::First, HfPart::RightHeader, "New"},
              {1, HfPage::First, HfPart::LeftFooter, "&P"},
              {2, HfPage::Even, HfPart::CenterFooter, "New"}},
             {stamped, {.evenFooter = "&CNew"}},
             std::vector<PageTexts>{stamped, newEven}},
        },
        // Each part is the one made, with a header and footer record holding exactly the texts
        // and flags read back (a null string for a text of none).
        [](const std::string&, const std::string& out, const StampCase& c, const std::vector<PageTexts>& saved) {
            const auto parts = test::readZip(out);
            for (size_t i = 0; i < c.now.size(); ++i) {
                const PageTexts& p = saved[i];
                std::string record;
                if (p.differentOddEven) {  // the flags are stated where there is a record
                    const auto bit = [](const std::optional<bool>& f, uint16_t value) -> uint16_t {
                        return f.value_or(false) ? value : 0;
                    };
                    record =
                        xlsbPages(bit(p.differentOddEven, 1) | bit(p.differentFirst, 2) | bit(p.scaleWithDoc, 4) |
                                      bit(p.alignWithMargins, 8),
                                  {p.oddHeader, p.oddFooter, p.evenHeader, p.evenFooter, p.firstHeader, p.firstFooter});
                }
                EXPECT_EQ(parts.at("xl/worksheets/sheet" + std::to_string(i + 1) + ".bin").data,
                          xlsb::sheetPart(record))
                    << "sheet " << i + 1;
            }
        },
    };
}

Format xlsFormat() {
    const std::string zeroView(16, '\0');
    const auto odd = [](PageTexts p) {
        p.oddHeader = "&COdd";
        p.picture = HfPicture::Unknown;
        return p;
    };
    const PageTexts oddOnly = odd({});
    const auto allFlags = [](PageTexts p) {
        p.differentOddEven = p.differentFirst = p.scaleWithDoc = p.alignWithMargins = true;
        return p;
    };
    // Stored in UTF-16; the stamps on the second sheet, which has no record, are never written.
    const Maker wide = xlsBook({xlsPages(0x000F, {"&CEven", "", "Wide", "1F"}, true), ""});
    const std::vector<Stamp> lost = {{2, HfPage::Even, HfPart::CenterHeader, "never"},
                                     {2, HfPage::Even, HfPart::CenterFooter, "written"}};
    const auto withLost = [&](std::vector<Stamp> stamps) {
        stamps.insert(stamps.end(), lost.begin(), lost.end());
        return stamps;
    };
    return {
        "xls",
        {
            {"every text and flag", xlsBook({xlsPages(0x000F, {"&CEven", "E&&F", "&LFirst", "1F"})}),
             allFlags(
                 odd({.evenHeader = "&CEven", .evenFooter = "E&&F", .firstHeader = "&LFirst", .firstFooter = "1F"}))},
            {"wide strings, some none", xlsBook({xlsPages(0x0005, {"Wide", "", "", "x"}, true)}),
             odd({.evenHeader = "Wide",
                  .firstFooter = "x",
                  .differentOddEven = true,
                  .differentFirst = false,
                  .scaleWithDoc = true,
                  .alignWithMargins = false})},
            {"a custom view's record is not the sheet's",
             xlsBook({b8::record(0x089C, b8::headerFooterData(std::string(16, '\x07'), 0x0003, {"View", "", "", ""}))}),
             oddOnly},
            {"a record cut short is left unread, the sheet still readable",
             xlsBook(
                 {b8::record(0x089C, b8::headerFooterData(zeroView, 0x0001, {"Long text", "", "", ""}).substr(0, 42))}),
             oddOnly},
            {"no record but the writer's empty one", xlsBook({""}), oddOnly},
        },
        {
            // The stamp goes into the sheet's HeaderFooter record; a sheet without the record
            // keeps printing none.
            {"the even header and the first footer beside their own; a sheet without the record",
             xlsBook({xlsPages(0x0003, {"&LEven", "", "", "&RFirst"}), ""}),
             {{1, HfPage::Even, HfPart::CenterHeader, "New"},
              {1, HfPage::First, HfPart::LeftFooter, "F"},
              {2, HfPage::Even, HfPart::CenterHeader, "Lost"}},
             {odd({.evenHeader = "&LEven&CNew",
                   .firstFooter = "&LF&RFirst",
                   .differentOddEven = true,
                   .differentFirst = true,
                   .scaleWithDoc = false,
                   .alignWithMargins = false}),
              oddOnly},
             std::nullopt,
             1},
            {"longer and new texts",
             wide,
             withLost({{1, HfPage::Even, HfPart::RightHeader, "\xCE\xA9 page"},
                       {1, HfPage::Even, HfPart::LeftFooter, "New"}}),
             {allFlags(odd({.evenHeader = "&CEven&R\xCE\xA9 page",
                            .evenFooter = "&LNew",
                            .firstHeader = "Wide",
                            .firstFooter = "1F"})),
              oddOnly},
             std::nullopt,
             1},
            // A text cleared shows as empty until the save, which stores none.
            {"shorter, cleared and kept",
             wide,
             withLost({{1, HfPage::Even, HfPart::CenterHeader, "E"},
                       {1, HfPage::First, HfPart::CenterHeader, ""},
                       {1, HfPage::First, HfPart::CenterFooter, "&P"}}),
             {allFlags(odd({.evenHeader = "&CE", .firstHeader = "", .firstFooter = "&C&P"})), oddOnly},
             std::vector<PageTexts>{allFlags(odd({.evenHeader = "&CE", .firstFooter = "&C&P"})), oddOnly},
             1},
            // The texts it already has, stored in their narrowest form: the stream as it was.
            {"the texts it has",
             xlsBook({xlsPages(0x000F, {"&CEven", "", "&CWide", "&C1F"}), ""}),
             {{1, HfPage::Even, HfPart::CenterHeader, "Even"},
              {1, HfPage::First, HfPart::CenterHeader, "Wide"},
              {1, HfPage::First, HfPart::CenterFooter, "1F"}},
             {allFlags(odd({.evenHeader = "&CEven", .firstHeader = "&CWide", .firstFooter = "&C1F"})), oddOnly},
             std::nullopt,
             0},
        },
        // Only the worksheets' own text records changed, the stream positions after them follow
        // them, and a HeaderFooter record keeps its head, view and flags.
        [](const std::string& in, const std::string& out, const StampCase& c, const std::vector<PageTexts>&) {
            const std::string before = cfb::CompoundFile::open(in).readStream({"Workbook"});
            const std::string after = cfb::CompoundFile::open(out).readStream({"Workbook"});
            const biff8::StringReader old(before), now(after);
            const biff8::Book source = biff8::Book::parse(old, "\"in.xls\"");
            const biff8::Book saved = biff8::Book::parse(now, "\"out.xls\"");
            const b8::EditCheck check = b8::expectOnlyTextsAndPositionsChanged(before, after, source);
            EXPECT_EQ(check.rewritten + check.inserted, c.rewritten.value());
            if (check.rewritten + check.inserted == 0) {
                EXPECT_TRUE(after == before) << "the stream changed";
            } else {
                EXPECT_GT(check.dbcellPositions, 0);
            }
            const auto recordAt = [](const std::string& stream, uint64_t at) {
                for (const b8::Rec& r : b8::records(stream))
                    if (r.at == at) return r.data;
                return std::string();
            };
            for (size_t i = 0; i < source.sheets().size(); ++i) {
                const auto& was = source.sheets()[i].pagesRecord;
                const auto& is = saved.sheets()[i].pagesRecord;
                ASSERT_EQ(was.has_value(), is.has_value()) << "sheet " << i + 1;
                if (!was) continue;
                EXPECT_TRUE(recordAt(after, is->at).substr(0, 30) == recordAt(before, was->at).substr(0, 30))
                    << "sheet " << i + 1 << ": the head, view and flags before the texts";
            }
        },
    };
}

class PageTextsByFormat : public ::testing::TestWithParam<Format> {};

TEST_P(PageTextsByFormat, AreReadAsStoredAndKeptThroughAStamp) {
    const Format& f = GetParam();
    for (const ReadCase& c : f.read) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string in = dir.file("in." + f.name), out = dir.file("out." + f.name);
        c.make(in);
        auto wb = Workbook::open(in);
        EXPECT_EQ(wb->pageTexts(1), c.read);
        // A stamp shows at once; the other pages' texts and the flags stay as they were.
        wb->setHeaderFooter(1, HfPart::RightHeader, "New");
        PageTexts stamped = c.read;
        stamped.oddHeader = c.read.oddHeader.value_or("") + "&RNew";
        EXPECT_EQ(wb->pageTexts(1), stamped);
        wb->saveAs(out);
        EXPECT_EQ(Workbook::open(out)->pageTexts(1), c.saved.value_or(stamped));
    }
}

// The even-page and first-page texts take a section as the odd ones do: each from its own
// current text, written where the format keeps it, within the same limit; the odd texts and the
// flags stay as they were.
TEST_P(PageTextsByFormat, EvenAndFirstTakeSectionsLikeTheOddOnes) {
    const Format& f = GetParam();
    for (const StampCase& c : f.stamped) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string in = dir.file("in." + f.name), out = dir.file("out." + f.name);
        c.make(in);
        auto wb = Workbook::open(in);
        for (const Stamp& s : c.stamps) {
            wb->setHeaderFooter(s.sheet, s.part, s.text, s.page);
            EXPECT_EQ(wb->headerFooter(s.sheet, s.part, s.page), s.text);
        }
        const std::vector<PageTexts> saved = c.saved.value_or(c.now);
        for (size_t i = 0; i < c.now.size(); ++i)
            EXPECT_EQ(wb->pageTexts(static_cast<int>(i + 1)), c.now[i]) << "sheet " << i + 1;
        wb->saveAs(out);
        auto back = Workbook::open(out);
        for (size_t i = 0; i < saved.size(); ++i)
            EXPECT_EQ(back->pageTexts(static_cast<int>(i + 1)), saved[i]) << "sheet " << i + 1;
        f.keptAsStored(in, out, c, saved);
    }

    TempDir dir;
    f.stamped.front().make(dir.file("in." + f.name));
    auto wb = Workbook::open(dir.file("in." + f.name));
    const PageTexts before = wb->pageTexts(1);
    try {
        wb->setHeaderFooter(1, HfPart::LeftFooter, std::string(256, 'x'), HfPage::First);
        ADD_FAILURE() << "a first-page footer of 256 characters was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::TextTooLong);
        EXPECT_NE(std::string(e.what()).find("The first-page footer of worksheet \"One\""), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(wb->pageTexts(1), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, PageTextsByFormat, ::testing::Values(xlsxFormat(), xlsbFormat(), xlsFormat()),
                         [](const ::testing::TestParamInfo<Format>& info) { return info.param.name; });

// A flag the sheet does not state takes Excel's default.
TEST(PageTexts, UnstatedFlagsTakeExcelsDefaults) {
    const PageTexts stated{.differentOddEven = true, .scaleWithDoc = false};
    EXPECT_TRUE(stated.differentOddEvenOr() && !stated.scaleWithDocOr() && stated.alignWithMarginsOr());
    EXPECT_TRUE(!PageTexts{}.differentFirstOr() && PageTexts{}.scaleWithDocOr());
}

}  // namespace
}  // namespace qm::wb
