#include "workbook/text/header_footer_text.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "workbook/text/utf16.h"

namespace qm::wb::hf {

namespace {

// How a scanned text ends: after a complete token, on an "&" with nothing after it, or
// inside a &"font code whose closing quote never came.
enum class Tail { Complete, LoneAmpersand, OpenFont };

// Walks the codes of a header/footer text byte by byte and calls onSection(pos, code) for
// each &L, &C or &R (pos is the index of its "&"). Everything else is section text:
// "&&" is a literal ampersand, &"..." runs to the next quote, and any other code (&P, &12,
// &KFF0000, ...) needs no special care because its characters after the "&" are never an
// "&" or a quote. A byte of a multi-byte UTF-8 character after an "&" is text, so that "&"
// is a code with nothing in it and the character is read as text.
template <typename OnSection>
Tail scan(std::string_view text, OnSection&& onSection) {
    const std::size_t n = text.size();
    std::size_t i = text.find('&');
    while (i != std::string_view::npos) {
        if (i + 1 == n) return Tail::LoneAmpersand;
        const char c = text[i + 1];
        std::size_t next = i + 1;
        if (c == 'L' || c == 'C' || c == 'R') {
            onSection(i, c);
            next = i + 2;
        } else if (c == '&') {
            next = i + 2;
        } else if (c == '"') {
            const std::size_t close = text.find('"', i + 2);
            if (close == std::string_view::npos) return Tail::OpenFont;
            next = close + 1;
        }
        i = text.find('&', next);
    }
    return Tail::Complete;
}

}  // namespace

Sections split(std::string_view text) {
    Sections out;
    std::string* current = &out.center;
    std::size_t runStart = 0;
    scan(text, [&](std::size_t pos, char code) {
        current->append(text.substr(runStart, pos - runStart));
        current = code == 'L' ? &out.left : code == 'C' ? &out.center : &out.right;
        runStart = pos + 2;
    });
    current->append(text.substr(runStart));
    return out;
}

std::string join(const Sections& sections) {
    const std::array<const std::string*, 3> texts{&sections.left, &sections.center, &sections.right};
    static constexpr std::array<char, 3> codes{'L', 'C', 'R'};

    std::size_t end = 0;  // one past the last non-empty section
    std::size_t size = 0;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (texts[k]->empty()) continue;
        end = k + 1;
        size += texts[k]->size() + 3;
    }

    std::string out;
    out.reserve(size);
    for (std::size_t k = 0; k < end; ++k) {
        std::string_view text = *texts[k];
        // A section followed by another one must end on a complete token, or its last code
        // would take in the "&L"/"&C"/"&R" written after it. Two endings are mended here:
        //  - a trailing "&" that starts no code prints nothing, so it is dropped (at the end of
        //    the whole string it is kept as it was);
        //  - a &"font code left open gets its closing quote, so the font name stops there.
        bool closeFont = false;
        if (k + 1 < end) {
            switch (scan(text, [](std::size_t, char) {})) {
            case Tail::Complete: break;
            case Tail::LoneAmpersand: text.remove_suffix(1); break;
            case Tail::OpenFont: closeFont = true; break;
            }
        }
        if (text.empty()) continue;  // only a dropped "&" was in it
        out += '&';
        out += codes[k];
        out += text;
        if (closeFont) out += '"';
    }
    return out;
}

std::vector<std::string> printingProblems(std::string_view text) {
    // The codes after "&" that Excel reads, besides the sections (&L, &C, &R), "&&", a font
    // (&"name,style"), a size (&12) and a colour (&K): page, pages, date, time, file, path,
    // picture, sheet, bold, italic, underline, double underline, strikethrough, superscript,
    // subscript, outline, shadow.
    static constexpr std::string_view kLetters = "PNDTFZGABIUESXYOH";
    std::vector<std::string> out;
    const auto quoteChar = [&](std::size_t at) {
        // The whole UTF-8 character at `at`, for the sentence.
        std::size_t end = at + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        return std::string(text.substr(at, end - at));
    };
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const std::size_t n = text.size();
    std::size_t i = text.find('&');
    while (i != std::string_view::npos) {
        const std::string where = " at character " + std::to_string(excelLength(text.substr(0, i)) + 1);
        if (i + 1 == n) {
            out.push_back("The \"&\"" + where + " ends the text and prints nothing (\"&&\" prints an ampersand).");
            break;
        }
        const char c = text[i + 1];
        std::size_t next = i + 2;
        if (c == '"') {
            const std::size_t close = text.find('"', i + 2);
            if (close == std::string_view::npos) {
                out.push_back("The font code" + where +
                              " has no closing quote, so the rest of the text is taken for a font name.");
                break;
            }
            next = close + 1;
        } else if (c == 'K') {
            const std::string_view colour = text.substr(i + 2, 6);
            const bool rgb = colour.size() == 6 && std::all_of(colour.begin(), colour.end(), isHex);
            const bool theme = colour.size() >= 5 && isDigit(colour[0]) && isDigit(colour[1]) &&
                               (colour[2] == '+' || colour[2] == '-') && isDigit(colour[3]) && isDigit(colour[4]);
            if (!rgb && !theme)
                out.push_back("The colour code \"&K\"" + where +
                              " is not followed by a colour (six hex digits, such as &KFF0000).");
        } else if (c == 'L' || c == 'C' || c == 'R' || c == '&' || isDigit(c) ||
                   kLetters.find(c) != std::string_view::npos) {
            // a code Excel reads
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            out.push_back("\"&" + std::string(1, c) + "\"" + where + " is no code Excel knows; it prints nothing.");
        } else {
            out.push_back("The \"&\"" + where + " starts no code: it and the \"" + quoteChar(i + 1) +
                          "\" after it print nothing (\"&&\" prints an ampersand).");
            next = i + 1 + quoteChar(i + 1).size();
        }
        i = text.find('&', next);
    }
    return out;
}

std::size_t excelLength(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        // A lone surrogate kept from a binary workbook (utf16.h) is one unit, as it is stored;
        // an invalid byte counts as one unit on its own; past the BMP, a surrogate pair.
        const Utf8Char c = utf8CharAt(utf8, i, true);
        units += c.length == 4 ? 2 : 1;
        i += c.length == 0 ? 1 : c.length;
    }
    return units;
}

}  // namespace qm::wb::hf
