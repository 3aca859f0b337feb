#include "batch/page_band.h"

#include <algorithm>
#include <cctype>

namespace qm::batch {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the UTF-8 character that starts at `at` (1 for a stray byte).
std::size_t charLength(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return end - at;
}

bool containsWord(std::string_view text, std::string_view word) {
    // Style names come in any letter case ("bold italic", "Bold Italic").
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(word) != std::string::npos;
}

class SectionBuilder {
public:
    void text(std::string_view s) {
        if (s.empty()) return;
        std::vector<StyledRun>& line = lines_.back();
        if (!line.empty() && !line.back().picture && line.back().style == style_)
            line.back().text += s;
        else
            line.push_back({std::string(s), style_, false});
    }
    void picture() { lines_.back().push_back({"[Picture]", style_, true}); }
    void newLine() { lines_.emplace_back(); }
    RunStyle& style() { return style_; }
    SectionLines take() {
        // A section that prints nothing has no lines at all.
        if (lines_.size() == 1 && lines_.front().empty()) return {};
        return std::move(lines_);
    }

private:
    RunStyle style_;
    SectionLines lines_{1};
};

// &"Name,Style": "-" for the name keeps the font; the style, when given, sets bold and italic.
void applyFont(std::string_view fontCode, RunStyle& style) {
    const std::size_t comma = fontCode.find(',');
    const std::string_view name = fontCode.substr(0, comma);
    if (name != "-") style.font = std::string(name);
    if (comma == std::string_view::npos) return;
    const std::string_view kind = fontCode.substr(comma + 1);
    style.bold = containsWord(kind, "bold");
    style.italic = containsWord(kind, "italic") || containsWord(kind, "oblique");
}

}  // namespace

SectionLines styledSection(std::string_view section, const SampleValues& samples) {
    SectionBuilder out;
    const std::size_t n = section.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = section[i];
        if (c == '\r' && i + 1 < n && section[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (c == '\n') {
            out.newLine();
            ++i;
            continue;
        }
        if (c != '&') {
            std::size_t end = i;
            while (end < n && section[end] != '&' && section[end] != '\n' && section[end] != '\r') ++end;
            if (end == i) end = i + 1;  // a lone carriage return is text
            out.text(section.substr(i, end - i));
            i = end;
            continue;
        }
        if (i + 1 == n) break;  // a lone "&" at the end prints nothing
        const char code = section[i + 1];
        std::size_t next = i + 2;
        RunStyle& style = out.style();
        switch (code) {
        case '&': out.text("&"); break;
        case '"': {
            const std::size_t close = section.find('"', i + 2);
            // Without its closing quote the rest of the section is the font's name.
            if (close == std::string_view::npos) return out.take();
            applyFont(section.substr(i + 2, close - i - 2), style);
            next = close + 1;
            break;
        }
        case 'K': {
            const std::string_view colour = section.substr(i + 2, 6);
            if (colour.size() == 6 && std::all_of(colour.begin(), colour.end(), isHex)) {
                style.colour = static_cast<std::uint32_t>(std::stoul(std::string(colour), nullptr, 16));
                next = i + 8;
            } else if (colour.size() >= 5 && isDigit(colour[0]) && isDigit(colour[1]) &&
                       (colour[2] == '+' || colour[2] == '-') && isDigit(colour[3]) && isDigit(colour[4])) {
                // A theme colour with its tint: the page has no theme here, so the default colour.
                style.colour.reset();
                next = i + 7;
            }
            break;
        }
        case 'P': out.text(samples.page); break;
        case 'N': out.text(samples.pages); break;
        case 'D': out.text(samples.date); break;
        case 'T': out.text(samples.time); break;
        case 'F': out.text(samples.file); break;
        case 'A': out.text(samples.sheet); break;
        case 'Z': out.text(samples.folder); break;
        case 'G': out.picture(); break;
        case 'B': style.bold = !style.bold; break;
        case 'I': style.italic = !style.italic; break;
        case 'U': style.underline = style.underline == Underline::Single ? Underline::None : Underline::Single; break;
        case 'E': style.underline = style.underline == Underline::Double ? Underline::None : Underline::Double; break;
        case 'S': style.strike = !style.strike; break;
        case 'X': style.script = style.script == Script::Superscript ? Script::Normal : Script::Superscript; break;
        case 'Y': style.script = style.script == Script::Subscript ? Script::Normal : Script::Subscript; break;
        default:
            if (isDigit(code)) {
                std::size_t end = i + 1;
                while (end < n && isDigit(section[end])) ++end;
                const int points = std::stoi(std::string(section.substr(i + 1, std::min<std::size_t>(end - i - 1, 4))));
                if (points > 0) style.size = points;
                next = end;
            } else {
                // &O (outline), &H (shadow), &L/&C/&R inside a section, an unknown letter and
                // any other character: printed as nothing, the character taken along whole.
                next = i + 1 + charLength(section, i + 1);
            }
        }
        i = next;
    }
    return out.take();
}

BandLayout bandLayout(const std::string& left, const std::string& center, const std::string& right,
                      const SampleValues& samples) {
    BandLayout band;
    band.sections[0] = {Align::Left, styledSection(left, samples)};
    band.sections[1] = {Align::Center, styledSection(center, samples)};
    band.sections[2] = {Align::Right, styledSection(right, samples)};
    return band;
}

std::string plainText(const SectionLines& lines) {
    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) out += '\n';
        for (const StyledRun& run : lines[k]) out += run.text;
    }
    return out;
}

}  // namespace qm::batch
