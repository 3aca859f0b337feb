// A header or footer as the printed page shows it: each section's text cut into runs of one
// style, with the codes done (fonts, sizes, bold, colours, ...) and the fields (&P, &N, &D,
// &T, &F, &A, &Z) filled with sample values, and the three sections placed left, centred and
// right across the page. No drawing here: the window's band widget paints what this lays out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::batch {

enum class Underline { None, Single, Double };
enum class Script { Normal, Superscript, Subscript };

// The look of a run. An empty font is the page's default font.
struct RunStyle {
    std::string font;
    bool bold = false;
    bool italic = false;
    Underline underline = Underline::None;
    bool strike = false;
    Script script = Script::Normal;
    double size = 11;                     // points
    std::optional<std::uint32_t> colour;  // 0xRRGGBB; none is the default (black)
    bool operator==(const RunStyle&) const = default;
};

// A piece of text of one style; a picture (&G) is a run of its own, drawn as a box with its text.
struct StyledRun {
    std::string text;
    RunStyle style;
    bool picture = false;
    bool operator==(const StyledRun&) const = default;
};

// The values the fields print with on the sample page.
struct SampleValues {
    std::string page = "1";   // &P
    std::string pages = "3";  // &N
    std::string date;         // &D
    std::string time;         // &T
    std::string file;         // &F, the file's name
    std::string sheet;        // &A
    std::string folder;       // &Z, the file's folder with its closing slash
};

// A section's lines (a line feed starts a new one), each a list of runs. A code that prints
// nothing (a lone "&", an unknown letter, a font code without its closing quote) takes the
// character after it along, as LibreOffice prints it.
using SectionLines = std::vector<std::vector<StyledRun>>;
SectionLines styledSection(std::string_view section, const SampleValues& samples);

enum class Align { Left, Center, Right };

struct SectionLayout {
    Align align = Align::Left;
    SectionLines lines;
};

// One band (a header or a footer): left, center and right, in that order.
struct BandLayout {
    std::array<SectionLayout, 3> sections;
};

BandLayout bandLayout(const std::string& left, const std::string& center, const std::string& right,
                      const SampleValues& samples);

// The printed text of a section's lines, lines joined by line feeds.
std::string plainText(const SectionLines& lines);

}  // namespace qm::batch
