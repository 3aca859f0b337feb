// A section's string as the printed page shows it: runs of one style, the fields filled with
// sample values, and the codes that print nothing taking the character after them along.
#include "batch/page_band.h"

#include <gtest/gtest.h>

#include <ostream>

namespace qm::batch {

// How GoogleTest shows a run in a failure message.
static void PrintTo(const StyledRun& run, std::ostream* os) {
    // Each style flag is printed only when it is set, so a plain run shows just its text, font and
    // size, and two failing runs can be told apart at a glance.
    const RunStyle& s = run.style;
    *os << "{\"" << run.text << "\" font \"" << s.font << "\" size " << s.size << (s.bold ? " bold" : "")
        << (s.italic ? " italic" : "") << (s.underline == Underline::Single ? " underline" : "")
        << (s.underline == Underline::Double ? " double-underline" : "") << (s.strike ? " strike" : "")
        << (s.script == Script::Superscript ? " super" : "") << (s.script == Script::Subscript ? " sub" : "");
    // The colour is printed in hex to match the way the tests write it (0xFF0000). The stream is
    // then switched back to decimal so that the numbers printed after it stay decimal.
    if (s.colour) *os << " colour " << std::hex << *s.colour << std::dec;
    *os << (run.picture ? " picture" : "") << "}";
}

namespace {

// These are the values that the date, time, file, sheet and folder codes print. Page number and
// page count are not set here, so the 1 and 3 that "Page &P of &N" expects come from outside this
// function.
SampleValues samples() {
    SampleValues v;
    v.date = "13/12/2026";
    v.time = "16:20";
    v.file = "Budget.xlsx";
    v.sheet = "Sales";
    v.folder = "/data/books/";
    return v;
}

// The style a run has before any code in its section, and the style every field keeps when no code
// comes before it.
RunStyle plain() { return {}; }
// Starts from the default style and applies one change, so each expected style differs from
// plain() only in what the lambda sets. The lambdas passed in capture nothing, so they convert to
// this function pointer.
RunStyle with(void (*change)(RunStyle&)) {
    RunStyle s;
    change(s);
    return s;
}
// Builds a text run, never a picture. A picture run is written out in full where one is expected.
StyledRun run(const std::string& text, RunStyle style = {}) { return {text, std::move(style), false}; }

// The name is streamed into the failure message, so a failing row can be identified among the
// others.
struct Row {
    const char* name;
    std::string section;
    SectionLines expected;
};

TEST(PageBand, SectionsBecomeStyledRuns) {
    // Built once and reused by the rows that expect a bold run, and by the bold-italic sheet name.
    const RunStyle bold = with([](RunStyle& s) { s.bold = true; });
    const RunStyle boldItalic = with([](RunStyle& s) { s.bold = s.italic = true; });
    const std::vector<Row> rows = {
        {"plain text", "Quarterly report", {{run("Quarterly report")}}},
        {"empty section prints no line", "", {}},
        {"fields with sample values", "Page &P of &N", {{run("Page 1 of 3")}}},
        {"date, time, file, sheet, folder",
         "&D &T &F &A &Z",
         {{run("13/12/2026 16:20 Budget.xlsx Sales /data/books/")}}},
        {"double ampersand is one", "Ctr && Co", {{run("Ctr & Co")}}},
        {"lone ampersand takes the next character", "Ctr & Co", {{run("Ctr Co")}}},
        {"lone ampersand at the end prints nothing", "Total&", {{run("Total")}}},
        {"unknown code prints nothing", "a&Qb", {{run("ab")}}},
        {"unknown code with a multi-byte character",
         "a&\xc3\xa9"
         "b",
         {{run("ab")}}},
        {"unclosed font quote takes the rest", "Head&\"Arial,Bold rest", {{run("Head")}}},
        {"bold toggles", "a&Bb&Bc", {{run("a"), run("b", bold), run("c")}}},
        {"italic, underline, double underline, strike",
         "&Ii&I&Uu&U&Ee&E&Ss",
         {{run("i", with([](RunStyle& s) { s.italic = true; })),
           run("u", with([](RunStyle& s) { s.underline = Underline::Single; })),
           run("e", with([](RunStyle& s) { s.underline = Underline::Double; })),
           run("s", with([](RunStyle& s) { s.strike = true; }))}}},
        {"super- and subscript",
         "H&Y2&YO&X3",
         {{run("H"), run("2", with([](RunStyle& s) { s.script = Script::Subscript; })), run("O"),
           run("3", with([](RunStyle& s) { s.script = Script::Superscript; }))}}},
        {"font with style", "&\"Times New Roman,Bold Italic\"Title", {{run("Title", with([](RunStyle& s) {
                                                                               // The text before the comma inside the quotes sets
                                                                               // the font, and "Bold Italic" after it sets both
                                                                               // flags at once.
                                                                               s.font = "Times New Roman";
                                                                               s.bold = s.italic = true;
                                                                           }))}}},
        {"font dash keeps the font, regular clears bold",
         "&\"Courier,Bold\"a&\"-,Regular\"b",
         {{run("a", with([](RunStyle& s) {
                   // After "a", the "-" in "-,Regular" keeps Courier and "Regular" clears bold, so
                   // "b" is plain Courier.
                   s.font = "Courier";
                   s.bold = true;
               })),
           run("b", with([](RunStyle& s) { s.font = "Courier"; }))}}},
        {"size",
         "&14Big &8small",
         {{run("Big ", with([](RunStyle& s) { s.size = 14; })), run("small", with([](RunStyle& s) { s.size = 8; }))}}},
        {"colour",
         "&KFF0000Red&K000000Black",
         {{run("Red", with([](RunStyle& s) { s.colour = 0xFF0000; })),
           run("Black", with([](RunStyle& s) { s.colour = 0x000000; }))}}},
        {"colour without its six digits prints the rest", "&KZZtext", {{run("ZZtext")}}},
        {"picture is a run of its own",
         "Logo &G end",
         {{run("Logo "), StyledRun{"[Picture]", plain(), true}, run(" end")}}},
        {"line feed starts a line", "one\ntwo &Bthree", {{run("one")}, {run("two "), run("three", bold)}}},
        {"bold then a font with style", "&B&\"Arial,Italic\"x", {{run("x", with([](RunStyle& s) {
                                                                          // The &B before the font code does not survive. The
                                                                          // font code's "Italic" sets the whole style, so x
                                                                          // ends up italic but not bold.
                                                                          s.font = "Arial";
                                                                          s.italic = true;
                                                                      }))}}},
        {"outline and shadow print nothing", "&Oa&Hb", {{run("ab")}}},
        {"sheet name in bold italic", "&\"-,Bold Italic\"&A", {{run("Sales", boldItalic)}}},
    };
    // EXPECT is used, not ASSERT, so every row is checked even after one fails. samples() is built
    // fresh for each row.
    for (const Row& row : rows) EXPECT_EQ(styledSection(row.section, samples()), row.expected) << row.name;
}

TEST(PageBand, BandPlacesSectionsLeftCentreRight) {
    // The three section strings are passed in order left, centre, right, and each becomes a
    // section with that alignment at the same index.
    const BandLayout band = bandLayout("&A", "Page &P", "&F", samples());
    EXPECT_EQ(band.sections[0].align, Align::Left);
    EXPECT_EQ(band.sections[1].align, Align::Center);
    EXPECT_EQ(band.sections[2].align, Align::Right);
    // plainText joins the runs without their styles, so this checks that each section was filled
    // with the sample values: &A gives "Sales", &P gives 1 and &F gives "Budget.xlsx".
    EXPECT_EQ(plainText(band.sections[0].lines), "Sales");
    EXPECT_EQ(plainText(band.sections[1].lines), "Page 1");
    EXPECT_EQ(plainText(band.sections[2].lines), "Budget.xlsx");
}

}  // namespace
}  // namespace qm::batch
