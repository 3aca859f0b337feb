// Excel's header/footer string grammar. A header or footer is one string in which &L, &C
// and &R start the left, center and right sections; "&&" is a literal ampersand; &"font,style",
// &12 (sizes), &KRRGGBB (colours) and the other codes (&P, &N, &D, &T, &F, &A, &B, &I, ...)
// belong to the text of the section they stand in and are passed through untouched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm::wb::hf {

struct Sections {
    std::string left;
    std::string center;
    std::string right;
    bool operator==(const Sections&) const = default;
};

// Splits a stored string into its sections. Text before the first section code belongs to
// the center section; a section code that appears again continues that section.
Sections split(std::string_view text);

// Builds the stored string: &L, &C and &R, in that order, each followed by its section's
// text, for the non-empty sections only. A section never swallows the code of the section
// after it (see the implementation for the two cases where a text must be mended).
std::string join(const Sections& sections);

// Where the text will not print as typed, one sentence each, in the order they appear: an "&"
// that starts no code (it prints nothing, and takes the character after it along), a code
// Excel does not know, a font code without its closing quote, a colour code without its colour.
std::vector<std::string> printingProblems(std::string_view text);

// Length as Excel counts it (UTF-16 code units) of a UTF-8 string.
std::size_t excelLength(std::string_view utf8);

}  // namespace qm::wb::hf
