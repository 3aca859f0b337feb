/*
 * Lists each worksheet's header and footer texts as one row of fixed columns, written as
 * tab-separated text, CSV or a JSON array. columnsOf makes the columns of one sheet, and
 * plainValue and jsonValue render them. ListingWriter writes the header row or the opening bracket
 * once, then a row per sheet, then the closing. A workbook that cannot be read gives no rows, only
 * its failure.
 */
#include "batch/listing.h"

#include <array>
#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "batch/json_text.h"
#include "platform/paths.h"

namespace qm::batch {

namespace {

std::string lowerExtension(const std::string& path) {
    const auto slash = platform::lastSeparator(path);
    const auto dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder, so "a.d/book" has no extension.
    // "Book.XLSX" gives "xlsx" and "name." gives "".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// The columns, in order: names for the header row and JSON, values as text.
struct Column {
    std::string name;
    // Only the member that kind names is read; the others keep their defaults.
    enum Kind { Text, OptionalText, Number, Flag } kind;
    std::string text;
    std::optional<std::string> optionalText;
    long long number = 0;
    std::optional<bool> flag;
};

// Every sheet gets the same columns in the same order, whatever its values; listingColumnNames
// relies on that to make the header from an empty sheet.
std::vector<Column> columnsOf(const ListedSheet& s) {
    const wb::PageTexts& t = s.texts;
    std::vector<Column> c;
    c.push_back({"file", Column::Text, s.file});
    c.push_back({"format", Column::Text, s.format});
    c.push_back({"sheet", Column::Number, "", std::nullopt, s.position});
    c.push_back({"name", Column::Text, s.name});
    c.push_back({"odd_header", Column::OptionalText, "", t.oddHeader});
    c.push_back({"odd_footer", Column::OptionalText, "", t.oddFooter});
    // A missing text is split as empty, so its six section columns are empty strings rather than
    // null.
    const auto header = wb::headerFooterSections(t.oddHeader.value_or(""));
    const auto footer = wb::headerFooterSections(t.oddFooter.value_or(""));
    static constexpr std::array<const char*, 3> kSides = {"left", "center", "right"};
    for (size_t k = 0; k < 3; ++k) c.push_back({std::string("odd_header_") + kSides[k], Column::Text, header[k]});
    for (size_t k = 0; k < 3; ++k) c.push_back({std::string("odd_footer_") + kSides[k], Column::Text, footer[k]});
    const std::array<std::pair<const char*, const std::optional<std::string>*>, 6> strings = {{
        {"odd_header", &t.oddHeader},
        {"odd_footer", &t.oddFooter},
        {"even_header", &t.evenHeader},
        {"even_footer", &t.evenFooter},
        {"first_header", &t.firstHeader},
        {"first_footer", &t.firstFooter},
    }};
    // The odd texts were pushed above, so the loop starts at 2 and adds only the even and first
    // columns; the lengths below still cover all six.
    for (size_t k = 2; k < strings.size(); ++k)
        c.push_back({strings[k].first, Column::OptionalText, "", *strings[k].second});
    c.push_back({"different_odd_even", Column::Flag, "", std::nullopt, 0, t.differentOddEven});
    c.push_back({"different_first", Column::Flag, "", std::nullopt, 0, t.differentFirst});
    c.push_back({"scale_with_doc", Column::Flag, "", std::nullopt, 0, t.scaleWithDoc});
    c.push_back({"align_with_margins", Column::Flag, "", std::nullopt, 0, t.alignWithMargins});
    c.push_back({"header_picture", Column::Text,
                 t.picture == wb::HfPicture::Yes  ? "yes"
                 : t.picture == wb::HfPicture::No ? "no"
                                                  : "unknown"});
    std::string tooLong;
    for (const auto& [name, text] : strings) {
        const auto length = static_cast<long long>(wb::headerFooterLength(text->value_or("")));
        c.push_back({std::string(name) + "_length", Column::Number, "", std::nullopt, length});
        // Names over the limit gather space-separated, such as "odd_header first_footer"; the
        // column is empty when none is over.
        if (length > static_cast<long long>(wb::kMaxHeaderFooterLength))
            tooLong += (tooLong.empty() ? "" : " ") + std::string(name);
    }
    c.push_back({"over_255", Column::Text, tooLong});
    // The pages a stamp of the odd texts alone would not reach: the sheet prints other texts on
    // its first page, or on its even pages (the Every Page option stamps those too).
    std::string misses;
    if (t.differentFirstOr()) misses = "first";
    // The value is "first", "even", "first even" or empty.
    if (t.differentOddEvenOr()) misses += misses.empty() ? "even" : " even";
    c.push_back({"odd_stamp_misses", Column::Text, misses});
    return c;
}

// Tab-separated text: a backslash, tab, line feed or carriage return in a value is written as
// \\, \t, \n or \r, so that every row stays one line.
std::string tsvValue(const std::string& s) {
    std::string out;
    // Each byte is handled alone, so a multibyte UTF-8 character passes through unchanged.
    for (char ch : s) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += ch;
        }
    }
    return out;
}

std::string csvValue(const std::string& s) {
    // Only a comma, quote, CR or LF forces quotes; a tab does not. Inside the quotes each quote is
    // doubled: say "hi" becomes "say ""hi""".
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char ch : s) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

// A value in text or CSV: a missing text or an unstated flag is empty.
std::string plainValue(const Column& c) {
    switch (c.kind) {
    case Column::Text: return c.text;
    case Column::OptionalText: return c.optionalText.value_or("");
    case Column::Number: return std::to_string(c.number);
    case Column::Flag: return c.flag ? (*c.flag ? "true" : "false") : "";
    }
    return "";
}

std::string jsonValue(const Column& c) {
    switch (c.kind) {
    case Column::Text: return jsonString(c.text);
    // JSON keeps the distinction the text formats lose: a missing text or an unstated flag is
    // null, not an empty string.
    case Column::OptionalText: return c.optionalText ? jsonString(*c.optionalText) : "null";
    case Column::Number: return std::to_string(c.number);
    case Column::Flag: return c.flag ? (*c.flag ? "true" : "false") : "null";
    }
    return "null";
}

}  // namespace

std::vector<ListedSheet> listWorkbook(const std::string& path, const wb::Passwords* passwords) {
    // Opening or reading may throw; listWorkbook lets the throw pass, and readListedWorkbook
    // catches it.
    auto book = wb::Workbook::open(path, passwords);
    book->readAllSheets();
    std::vector<ListedSheet> out;
    const std::string format = lowerExtension(path);
    // Sheets are numbered from 1 in the workbook's order, and each row carries the path and its
    // extension.
    for (int p = 1; p <= book->worksheetCount(); ++p)
        out.push_back({path, format, p, book->worksheetName(p), book->pageTexts(p)});
    return out;
}

ListedWorkbook readListedWorkbook(const std::string& path, const wb::Passwords* passwords) {
    ListedWorkbook listed{path, {}, std::nullopt};
    try {
        listed.sheets = listWorkbook(path, passwords);
    } catch (const std::exception& e) {
        // Only the exception's text is kept, and sheets stays empty.
        listed.failure = e.what();
    }
    return listed;
}

std::vector<std::string> listingColumnNames() {
    std::vector<std::string> names;
    for (const Column& c : columnsOf(ListedSheet{})) names.push_back(c.name);
    return names;
}

std::vector<std::string> listingValues(const ListedSheet& sheet) {
    std::vector<std::string> values;
    for (const Column& c : columnsOf(sheet)) values.push_back(plainValue(c));
    return values;
}

std::string listingText(const std::vector<ListedWorkbook>& workbooks, ListFormat format) {
    std::ostringstream out;
    ListingWriter writer(out, format);
    writer.begin();
    for (const ListedWorkbook& workbook : workbooks)
        for (const ListedSheet& sheet : workbook.sheets) writer.write(sheet);
    writer.finish();
    return out.str();
}

void ListingWriter::begin() {
    // begin runs from write and finish too, so it must write the header only once; an empty
    // listing still gets it.
    if (begun_) return;
    begun_ = true;
    if (format_ == ListFormat::Json) {
        out_ << "[";
        return;
    }
    const std::vector<std::string> names = listingColumnNames();
    for (size_t k = 0; k < names.size(); ++k) out_ << (k ? (format_ == ListFormat::Csv ? "," : "\t") : "") << names[k];
    // CSV rows end with CR LF, text rows with LF.
    out_ << (format_ == ListFormat::Csv ? "\r\n" : "\n");
}

void ListingWriter::write(const ListedSheet& sheet) {
    begin();
    const std::vector<Column> columns = columnsOf(sheet);
    if (format_ == ListFormat::Json) {
        // Each object but the first is preceded by a comma, and each sits on its own indented
        // line.
        out_ << (first_ ? "\n" : ",\n") << "  {";
        for (size_t k = 0; k < columns.size(); ++k)
            out_ << (k ? ", " : "") << jsonString(columns[k].name) << ": " << jsonValue(columns[k]);
        out_ << "}";
    } else {
        for (size_t k = 0; k < columns.size(); ++k) {
            const std::string v = plainValue(columns[k]);
            if (format_ == ListFormat::Csv)
                out_ << (k ? "," : "") << csvValue(v);
            else
                out_ << (k ? "\t" : "") << tsvValue(v);
        }
        out_ << (format_ == ListFormat::Csv ? "\r\n" : "\n");
    }
    first_ = false;
}

void ListingWriter::finish() {
    begin();
    // With no sheet written the array closes as "[]"; otherwise "]" goes on a line of its own.
    // Text and CSV need no closing.
    if (format_ == ListFormat::Json) out_ << (first_ ? "]\n" : "\n]\n");
}

}  // namespace qm::batch
