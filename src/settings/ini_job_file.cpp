#include "settings/ini_job_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/user_folders.h"
#include "workbook/text/utf16.h"

namespace qm::app {

namespace {

constexpr char kOrganizationFile[] = "Varnhold.ini";
constexpr char kSection[] = "Quillmarch";

// UTF-8 to UTF-16 and back (Qt's strings are UTF-16, and so are its escapes), through the
// program's one conversion each way.
std::u16string utf16(std::string_view s) {
    const std::string le = wb::utf8ToUtf16le(s);
    std::u16string out(le.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(le[2 * i]) | static_cast<unsigned char>(le[2 * i + 1])
                                                                                   << 8);
    return out;
}

std::string utf8(const std::u16string& s) {
    std::string le(s.size() * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        le[2 * i] = static_cast<char>(s[i] & 0xFF);
        le[2 * i + 1] = static_cast<char>(s[i] >> 8);
    }
    return wb::utf16leToUtf8(le);
}

int hexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// A key or group name as the file writes it: "\" stands for "/", "%XX" and "%UXXXX" for the
// character of that code.
std::u16string unescapedKey(std::string_view key) {
    const std::u16string decoded = utf16(key);
    std::u16string out;
    for (size_t i = 0; i < decoded.size();) {
        const char16_t ch = decoded[i];
        if (ch == u'\\') {
            out.push_back(u'/');
            ++i;
            continue;
        }
        if (ch != u'%' || i + 1 == decoded.size()) {
            out.push_back(ch);
            ++i;
            continue;
        }
        size_t digits = 2, first = i + 1;
        if (decoded[i + 1] == u'U') ++first, digits = 4;
        unsigned value = 0;
        bool ok = first + digits <= decoded.size();
        for (size_t k = 0; ok && k < digits; ++k) {
            const int h = hexValue(decoded[first + k]);
            if (h < 0) ok = false;
            value = value << 4 | static_cast<unsigned>(h < 0 ? 0 : h);
        }
        if (!ok) {
            out.push_back(u'%');
            ++i;
            continue;
        }
        out.push_back(static_cast<char16_t>(value));
        i = first + digits;
    }
    return out;
}

void chopTrailingBlanks(std::u16string& s, size_t limit) {
    while (s.size() > limit && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
}

// A value as the file writes it: quotes, escapes, and unquoted commas between the items of a
// list. True for a list (its items in `list`), false for one text (in `text`).
bool unescapedValue(std::string_view in, std::u16string& text, std::vector<std::u16string>& list) {
    static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                           {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                           {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false, inQuotes = false, quoted = false;
    bool chop = true;  // a value ending on a lone "\" or "\x" keeps its trailing blanks
    size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < in.size() && (in[i] == ' ' || in[i] == '\t')) ++i;
    };
    skipBlanks();
    size_t chopLimit = text.size();
    while (i < in.size()) {
        const char c = in[i];
        if (c == '\\') {
            if (++i >= in.size()) {
                chop = false;
                break;
            }
            const char e = in[i++];
            bool done = false;
            for (const auto& code : kEscapes)
                if (e == code[0]) {
                    text.push_back(static_cast<char16_t>(code[1]));
                    done = true;
                    break;
                }
            if (!done && e == 'x') {
                if (i >= in.size()) {
                    chop = false;
                    break;
                }
                if (hexValue(static_cast<char16_t>(in[i])) >= 0) {
                    char16_t value = 0;
                    while (i < in.size() && hexValue(static_cast<char16_t>(in[i])) >= 0)
                        value = static_cast<char16_t>(value << 4 | hexValue(static_cast<char16_t>(in[i++])));
                    text.push_back(value);
                }
            } else if (!done && e >= '0' && e <= '7') {
                char16_t value = static_cast<char16_t>(e - '0');
                while (i < in.size() && in[i] >= '0' && in[i] <= '7')
                    value = static_cast<char16_t>(value << 3 | (in[i++] - '0'));
                text.push_back(value);
            } else if (!done && (e == '\n' || e == '\r')) {
                // A line that goes on: "\n\r" and "\r\n" count as one end of line.
                if (i < in.size() && (in[i] == '\n' || in[i] == '\r') && in[i] != e) ++i;
            }
            chopLimit = text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = text.size();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted) chopTrailingBlanks(text, chopLimit);
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.push_back(text);
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
            continue;
        }
        size_t j = i + 1;
        while (j < in.size() && in[j] != '\\' && in[j] != '"' && in[j] != ',') ++j;
        text += utf16(in.substr(i, j - i));
        i = j;
    }
    if (!quoted && chop) chopTrailingBlanks(text, chopLimit);
    if (isList) list.push_back(text);
    return isList;
}

// The arguments of "@Rect(1 2 3 4)" and the like: one more than the blanks and closing
// parentheses after the opening one.
size_t argumentCount(const std::u16string& s, size_t open) {
    return static_cast<size_t>(std::count_if(s.begin() + static_cast<std::ptrdiff_t>(open) + 1, s.end(),
                                             [](char16_t c) { return c == u' ' || c == u')'; }));
}

// What a stored text reads as, as QSettings's variant for it turns into text: nothing for
// "@Invalid()", the bytes of "@ByteArray(...)", the text of "@String(...)", empty for the types that have no text (a
// rectangle, a size, a point, and the streamed ones, which are never written for a job), one
// "@" less for "@@...".
std::optional<std::u16string> variantText(const std::u16string& s) {
    if (s.starts_with(u"@")) {
        if (s.back() == u')') {
            if (s.starts_with(u"@ByteArray(")) {
                std::string bytes;
                for (size_t k = 11; k + 1 < s.size(); ++k) bytes.push_back(s[k] > 0xFF ? '?' : static_cast<char>(s[k]));
                return utf16(bytes);
            }
            // A text holding a NUL character is written so.
            if (s.starts_with(u"@String(")) return s.substr(8, s.size() - 9);
            if (s.starts_with(u"@Variant(") || s.starts_with(u"@DateTime(")) return std::u16string();
            if (s.starts_with(u"@Rect(") && argumentCount(s, 5) == 4) return std::u16string();
            if (s.starts_with(u"@Size(") && argumentCount(s, 5) == 2) return std::u16string();
            if (s.starts_with(u"@Point(") && argumentCount(s, 6) == 2) return std::u16string();
            if (s == u"@Invalid()") return std::nullopt;
        }
        if (s.starts_with(u"@@")) return s.substr(1);
    }
    return s;
}

// What a stored list reads as: its items joined with ", " (one "@" less for "@@..."), or empty
// when an item stands for a value of another kind.
std::u16string listText(std::vector<std::u16string> items) {
    std::u16string out;
    for (auto& item : items) {
        if (item.starts_with(u"@")) {
            if (item.size() < 2 || item[1] != u'@') return std::u16string();
            item.erase(0, 1);
        }
    }
    for (size_t k = 0; k < items.size(); ++k) out += (k ? u", " : u"") + items[k];
    return out;
}

// One logical line of the file from `pos` on, as Qt's INI reader splits lines: leading blanks
// and comment lines skipped, a quoted stretch or a "\" going on past an end of line, an
// unquoted ";" starting a comment. Empty at the end.
struct Line {
    size_t start = 0, length = 0;
    size_t equals = std::string_view::npos;  // the first unquoted "=", within the data
};
bool nextLine(std::string_view d, size_t& pos, Line& line) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto special = [](char c) { return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\'; };
    const size_t n = d.size();
    bool inQuotes = false;
    line.equals = std::string_view::npos;
    size_t start = pos;
    while (start < n && space(d[start])) ++start;
    size_t i = start;
    while (i < n) {
        char ch = d[i];
        bool end = false;
        while (!special(ch)) {
            if (++i == n) {
                end = true;
                break;
            }
            ch = d[i];
        }
        if (end) break;
        ++i;
        if (ch == '=') {
            if (!inQuotes && line.equals == std::string_view::npos) line.equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < n) {
                const char next = d[i++];
                if (i < n && ((next == '\n' && d[i] == '\r') || (next == '\r' && d[i] == '\n'))) ++i;
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else {  // ';'
            if (i == start + 1) {
                while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
                while (i < n && space(d[i])) ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

// The file's bytes, or why they cannot be read. A file that cannot be looked up is missing: its
// fault is of kind NotFound (and it reads as empty).
Result<std::string> readBytes(const std::string& path) {
    if (!platform::statusOf(path)) return fault("", Fault::Kind::NotFound);
    Result<platform::File> file = platform::File::openForReading(path, platform::File::Wait::Yes);
    if (!file) return file.fault();
    const Result<platform::FileStatus> st = file->status();
    if (st && st->type == platform::FileType::Folder) return fault("file to open is a directory");
    return file->readRest();
}

// The prefix of the keys under a group's line "[name]": empty for [General], else the group's
// name and "/". Sets `closed` to whether the line has its "]".
std::u16string groupPrefix(std::string_view text, bool& closed) {
    size_t close = text.find(']');
    closed = close != std::string_view::npos;
    if (!closed) close = text.size();
    const std::string_view name = trimmed(text.substr(1, close - 1));
    if (equalsIgnoringCase(name, "general")) return {};
    return (equalsIgnoringCase(name, "%general") ? utf16(name.substr(1)) : unescapedKey(name)) + u'/';
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A key as Qt's INI format writes it: "/" as "\", letters, digits, "_", "-" and "." as they
// are, any other character as %XX or, past U+00FF, %UXXXX.
std::string escapedKey(std::string_view key) {
    std::string out;
    for (const char16_t ch : utf16(key)) {
        if (ch == u'/') {
            out += '\\';
        } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                   ch == u'_' || ch == u'-' || ch == u'.') {
            out += static_cast<char>(ch);
        } else {
            out += ch <= 0xFF ? "%" : "%U";
            for (int shift = ch <= 0xFF ? 4 : 12; shift >= 0; shift -= 4) out += kHexDigits[(ch >> shift) & 0xF];
        }
    }
    return out;
}

// A text value as Qt's INI format writes it: one "@" more in front of a text that starts with
// one; a backslash, a double quote and the control characters escaped (a hex digit right after
// a "\x" or "\0" escape is escaped too, or it would be read as part of it); the whole in double
// quotes when it holds ";", "," or "=" or starts or ends with a blank. Other bytes, UTF-8
// included, are written as they are.
std::string escapedValue(std::string_view value) {
    static constexpr char kNamed[][2] = {{'\a', 'a'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'},
                                         {'\t', 't'}, {'\v', 'v'}, {'"', '"'},  {'\\', '\\'}};
    std::string out = value.starts_with('@') ? "@" : "";
    bool quote = false, escapeHexDigit = false;
    const auto hexEscape = [&](unsigned char byte) {
        out += "\\x";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xF];
        escapeHexDigit = true;
    };
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (escapeHexDigit && hexValue(byte) >= 0) {
            hexEscape(byte);
            continue;
        }
        escapeHexDigit = false;
        if (c == ';' || c == ',' || c == '=') quote = true;
        const auto named = std::find_if(std::begin(kNamed), std::end(kNamed), [&](const char* e) { return e[0] == c; });
        if (named != std::end(kNamed)) {
            out += '\\';
            out += (*named)[1];
        } else if (c == '\0') {
            out += "\\0";
            escapeHexDigit = true;
        } else if (byte < 0x20 || byte == 0x7F) {
            hexEscape(byte);
        } else {
            out += c;
        }
    }
    if (quote || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) return '"' + out + '"';
    return out;
}

// Where the physical line in which `pos` lies ends, past its line break (the rest of a line
// after its logical line is a comment or blanks).
size_t pastLineBreak(std::string_view d, size_t pos) {
    while (pos < d.size() && d[pos] != '\n' && d[pos] != '\r') ++pos;
    if (pos < d.size() && d[pos] == '\r') ++pos;
    if (pos < d.size() && d[pos] == '\n') ++pos;
    return pos;
}

}  // namespace

IniFile IniFile::parse(std::string_view data) {
    IniFile file;
    if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
    // The lines of each group, in the order they come (a group met twice keeps both runs);
    // groups are then read in the order of their names, as Qt reads them.
    std::map<std::u16string, std::vector<Line>> groups;
    std::u16string group;
    size_t pos = 0;
    for (Line line; nextLine(data, pos, line);) {
        const std::string_view text = data.substr(line.start, line.length);
        if (text.front() != '[') {
            groups[group].push_back(line);
            continue;
        }
        bool closed = true;
        group = groupPrefix(text, closed);
        if (!closed) file.wellFormed_ = false;
        groups[group];
    }
    for (const auto& [name, lines] : groups) {
        for (const Line& line : lines) {
            if (line.equals == std::string_view::npos) continue;
            const std::string_view key = trimmed(data.substr(line.start, line.equals - line.start));
            const std::string_view value = data.substr(line.equals + 1, line.start + line.length - line.equals - 1);
            std::u16string text;
            std::vector<std::u16string> list;
            std::optional<std::u16string> read = unescapedValue(value, text, list)
                                                     ? std::optional<std::u16string>(listText(std::move(list)))
                                                     : variantText(text);
            file.values_[utf8(name + unescapedKey(key))] =
                read ? std::optional<std::string>(utf8(*read)) : std::nullopt;
        }
    }
    return file;
}

std::optional<std::string> IniFile::text(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? std::nullopt : it->second;
}

bool IniFile::hasGroup(const std::string& group) const {
    const std::string prefix = group + "/";
    const auto it = values_.lower_bound(prefix);
    return it != values_.end() && it->first.starts_with(prefix);
}

IniJobFile::IniJobFile(std::string path) : path_(std::move(path)) {
    Result<std::string> bytes = readBytes(path_);
    if (!bytes) unread_ = bytes.fault();
    files_.push_back(IniFile::parse(bytes ? *bytes : std::string()));
}

IniJobFile::IniJobFile()
    : path_(platform::userConfigFolder() + platform::separatorFor(platform::userConfigFolder()) + kOrganizationFile) {
    std::vector<std::string> paths{path_};
    for (const std::string& dir : platform::systemConfigFolders())
        paths.push_back(dir + platform::separatorFor(dir) + kOrganizationFile);
    // A file that cannot be read counts as empty, as it does for the window's store.
    for (const std::string& path : paths) {
        const Result<std::string> bytes = readBytes(path);
        if (bytes || bytes.fault().kind == Fault::Kind::NotFound) files_.push_back(IniFile::parse(bytes ? *bytes : ""));
    }
}

std::string IniJobFile::read(const std::string& key, const std::string& fallback) const {
    const std::string full = std::string(kSection) + "/" + key;
    for (const IniFile& file : files_) {
        if (!file.holds(full)) continue;
        return file.text(full).value_or(fallback);
    }
    return fallback;
}

Status IniJobFile::checkJobFile() const {
    const std::string file = "The settings file \"" + path_ + "\"";
    if (!unread_.ok() && unread_.fault().kind == Fault::Kind::NotFound) return fault(file + " does not exist.");
    if (!unread_.ok()) return fault(file + " cannot be read: " + unread_.fault().what + ".");
    if (!files_.front().wellFormed()) return fault(file + " is not a settings file: it is not in Qt's INI format.");
    if (!files_.front().hasGroup(kSection))
        return fault(file + " holds no [" + kSection + "] section, so it holds no job.");
    return {};
}

IniJobWriter::IniJobWriter(std::string path) : path_(std::move(path)) {}

std::string IniJobWriter::read(const std::string& key, const std::string& fallback) const {
    for (const auto& [written, value] : values_)
        if (written == key) return value;
    return fallback;
}

void IniJobWriter::write(const std::string& key, const std::string& value) {
    for (auto& [written, old] : values_)
        if (written == key) {
            old = value;
            return;
        }
    values_.emplace_back(key, value);
}

Status IniJobWriter::save() const {
    const std::string file = "The settings file \"" + path_ + "\"";
    // A link is saved through, to the file it ends at, and stays a link.
    std::string target = path_;
    if (const Result<platform::FileStatus> link = platform::linkStatusOf(path_);
        link && link->type == platform::FileType::Link) {
        if (Result<std::string> real = platform::realPath(path_)) target = *real;
    }
    const Result<platform::FileStatus> before = platform::statusOf(target);
    const Result<std::string> bytes = readBytes(target);
    if (!bytes && bytes.fault().kind != Fault::Kind::NotFound)
        return fault(file + " cannot be read: " + bytes.fault().what + ", so the job is not saved into it.");
    const std::string_view data = bytes ? std::string_view(*bytes) : std::string_view();
    if (!IniFile::parse(data).wellFormed())
        return fault(file + " is not in Qt's INI format, so the job is not saved into it.");

    std::vector<std::u16string> written;
    for (const auto& [key, value] : values_) written.push_back(utf16(std::string(kSection) + "/" + key));
    std::string lines;
    for (const auto& [key, value] : values_) lines += escapedKey(key) + "=" + escapedValue(value) + "\n";

    // The lines of the keys written are left out wherever they stand; the new ones go at the end
    // of the first [Quillmarch] section, or into a new one at the end.
    std::vector<std::pair<size_t, size_t>> dropped;
    std::optional<size_t> insertAt;
    std::u16string prefix;
    const std::u16string jobPrefix = utf16(std::string(kSection) + "/");
    int jobSections = 0;
    size_t pos = data.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    for (Line line; nextLine(data, pos, line);) {
        const std::string_view text = data.substr(line.start, line.length);
        const size_t end = pastLineBreak(data, line.start + line.length);
        const bool inFirstJobSection = prefix == jobPrefix && jobSections == 1;
        if (text.front() == '[') {
            bool closed = true;
            prefix = groupPrefix(text, closed);
            if (prefix == jobPrefix && ++jobSections == 1) insertAt = end;
            continue;
        }
        if (inFirstJobSection) insertAt = end;
        if (line.equals == std::string_view::npos) continue;
        const std::u16string key = prefix + unescapedKey(trimmed(data.substr(line.start, line.equals - line.start)));
        if (std::find(written.begin(), written.end(), key) != written.end()) dropped.emplace_back(line.start, end);
    }

    std::string out;
    size_t from = 0;
    const auto copyUpTo = [&](size_t to) {
        for (const auto& [start, end] : dropped) {
            if (end <= from || start >= to) continue;
            out.append(data.substr(from, start - from));
            from = end;
        }
        if (to > from) out.append(data.substr(from, to - from));
        from = std::max(from, to);
    };
    const auto breakLine = [&] {
        if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += '\n';
    };
    if (insertAt) {
        copyUpTo(*insertAt);
        breakLine();
        out += lines;
        copyUpTo(data.size());
    } else {
        copyUpTo(data.size());
        breakLine();
        if (!out.empty()) out += '\n';
        out += "[" + std::string(kSection) + "]\n" + lines;
    }

    const platform::FileStatus* replaced = before ? &*before : nullptr;
    if (const Status put = platform::writeWhole(target, out, replaced, replaced); !put) {
        if (put.fault().kind == Fault::Kind::Changed)
            return fault(file + " changed while the job was being saved into it; it is left as it is.");
        return fault(file + " cannot be written: " + put.fault().what + ".");
    }
    return {};
}

}  // namespace qm::app
