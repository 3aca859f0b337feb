#include "workbook/ooxml/sheet_scanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "workbook/text/xml_scan.h"

namespace qm::wb {

namespace {

constexpr std::string_view kMainTransitional = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kMainStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// Top-level worksheet elements that the schema puts after <headerFooter>.
constexpr std::array<std::string_view, 16> kAfterHeaderFooter = {
    "rowBreaks", "colBreaks",       "customProperties", "cellWatches", "ignoredErrors", "smartTags",
    "drawing",   "legacyDrawing",   "legacyDrawingHF",  "drawingHF",   "picture",       "oleObjects",
    "controls",  "webPublishItems", "tableParts",       "extLst"};

// Top-level worksheet elements that the schema puts after <legacyDrawingHF>.
constexpr std::array<std::string_view, 7> kAfterLegacyDrawingHF = {
    "drawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"};

bool comesAfterLegacyDrawingHF(std::string_view local) {
    for (auto name : kAfterLegacyDrawingHF)
        if (name == local) return true;
    return false;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool comesAfterHeaderFooter(std::string_view local) {
    for (auto name : kAfterHeaderFooter)
        if (name == local) return true;
    return false;
}

struct ParsedTag {
    std::string_view name;
    std::map<std::string, std::string> namespaces;  // declared on this tag
};

// The name and namespace declarations of a start tag's bytes (between '<' and '>').
ParsedTag parseTag(std::string_view tag) {
    ParsedTag out;
    size_t i = 0;
    while (i < tag.size() && !isBlank(tag[i]) && tag[i] != '/') ++i;
    out.name = tag.substr(0, i);
    while (i < tag.size()) {
        while (i < tag.size() && (isBlank(tag[i]) || tag[i] == '/')) ++i;
        size_t nameBegin = i;
        while (i < tag.size() && tag[i] != '=' && !isBlank(tag[i])) ++i;
        std::string_view attr = tag.substr(nameBegin, i - nameBegin);
        while (i < tag.size() && isBlank(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') {
            if (!attr.empty()) throw PartFault(ErrorKind::MalformedXml, "an attribute without a value");
            break;
        }
        ++i;
        while (i < tag.size() && isBlank(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\''))
            throw PartFault(ErrorKind::MalformedXml, "an attribute value without quotes");
        char q = tag[i++];
        size_t valueBegin = i;
        while (i < tag.size() && tag[i] != q) ++i;
        if (i >= tag.size()) throw PartFault(ErrorKind::MalformedXml, "an unterminated attribute value");
        std::string_view value = tag.substr(valueBegin, i - valueBegin);
        ++i;
        if (attr == "xmlns")
            out.namespaces[""] = std::string(value);
        else if (attr.substr(0, 6) == "xmlns:")
            out.namespaces[std::string(attr.substr(6))] = std::string(value);
    }
    return out;
}

}  // namespace

bool isSpreadsheetMainNamespace(std::string_view uri) { return uri == kMainTransitional || uri == kMainStrict; }

SheetScanner::SheetScanner() = default;

void SheetScanner::fail(const std::string& what) const {
    throw PartFault(ErrorKind::MalformedXml, what + " (at byte " + std::to_string(pos_) + ")");
}

void SheetScanner::feed(std::string_view chunk) {
    const char* const data = chunk.data();
    const size_t n = chunk.size();
    checkHead(data, n);
    size_t i = 0;
    size_t captureFrom = 0;  // where the <headerFooter> bytes of this chunk begin
    while (i < n) {
        switch (state_) {
        case State::AfterRoot: i = n; break;
        case State::Text: i = inText(data, i, n); break;
        case State::Lt: i = afterLt(data, i); break;
        case State::Bang: i = inBang(data, i); break;
        case State::Comment:  // ends at "-->"
        case State::CData: i = inCommentOrCData(data, i, n); break;
        case State::Pi: i = inPi(data, i, n); break;
        case State::StartTag: i = inStartTag(data, i, n, captureFrom); break;
        case State::SheetDataEnd: i = inSheetDataEnd(data, i, n); break;
        case State::EndTag: i = inEndTag(data, i, n, captureFrom); break;
        }
    }
    if (capturing_) {
        out_.headerFooterBytes.append(data + captureFrom, n - captureFrom);
        if (out_.headerFooterBytes.size() > (1u << 20)) {
            pos_ += n;
            fail("a header and footer element over 1 MB");
        }
    }
    pos_ += n;
}

// A byte order mark of UTF-16, or a '<' beside a zero byte: the part's text is UTF-16. The first
// two bytes may come in two pieces.
void SheetScanner::checkHead(const char* data, size_t n) {
    for (size_t k = 0; headSize_ < 2 && k < n; ++k) {
        head_[headSize_++] = static_cast<unsigned char>(data[k]);
        if (headSize_ == 2) {
            const unsigned char b0 = head_[0], b1 = head_[1];
            if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF) || (b0 == '<' && b1 == 0) ||
                (b0 == 0 && b1 == '<'))
                throw PartFault(ErrorKind::UnsupportedFormat, "the part is stored as UTF-16");
        }
    }
}

// Text: up to the next '<'.
size_t SheetScanner::inText(const char* data, size_t i, size_t n) {
    size_t lt;
    if (inSheetData_) {
        // The cells say nothing about the header and footer: jump to the end of sheetData,
        // stopping only where a comment, CDATA section or processing instruction could hide a
        // look-alike of that end tag.
        lt = skipInSheetData(data, i, n);
        if (lt == n) return n;
    } else {
        const void* found = std::memchr(data + i, '<', n - i);
        if (!found) return n;
        lt = static_cast<size_t>(static_cast<const char*>(found) - data);
    }
    tokenBegin_ = pos_ + lt;
    state_ = State::Lt;
    return lt + 1;
}

// The byte after a '<' says what the token is.
size_t SheetScanner::afterLt(const char* data, size_t i) {
    const char c = data[i];
    if (inSheetData_ && c != '!' && c != '?') {
        // Inside sheetData the ordinary states take over at a '<' only because a piece ended
        // near it. What the skip would not stop at is skipped here too, so the scan's result does
        // not depend on where the pieces end: a start tag is passed over, and an end tag counts
        // only as the start of sheetData's own.
        if (c == '/') {
            state_ = State::SheetDataEnd;
            run_ = 2;  // "</" matched
            return i + 1;
        }
        state_ = State::Text;
        return i;
    }
    if (c == '/') {
        state_ = State::EndTag;
        tag_.clear();
        return i + 1;
    }
    if (c == '!') {
        state_ = State::Bang;
        bang_.clear();
        return i + 1;
    }
    if (c == '?') {
        state_ = State::Pi;
        run_ = 0;
        return i + 1;
    }
    if (isBlank(c) || c == '>' || c == '<') {
        pos_ += i;
        fail("a '<' that starts no tag");
    }
    state_ = State::StartTag;
    collect_ = depth_ <= 1 || (inAlternate_ && depth_ <= 3);
    tag_.clear();
    quote_ = 0;
    last_ = 0;
    return i;
}

// After "<!": a comment, a CDATA section, or a declaration no workbook carries.
size_t SheetScanner::inBang(const char* data, size_t i) {
    bang_ += data[i++];
    if (bang_ == "--") {
        state_ = State::Comment;
        run_ = 0;
    } else if (bang_ == "[CDATA[") {
        state_ = State::CData;
        run_ = 0;
    } else if (bang_.size() >= 7 && bang_.substr(0, 7) == "DOCTYPE") {
        pos_ += i;
        fail("a document type declaration, which workbooks never carry");
    } else if (bang_.size() >= 7) {
        pos_ += i;
        fail("an unknown markup declaration");
    }
    return i;
}

// A comment ends at "-->", a CDATA section at "]]>".
size_t SheetScanner::inCommentOrCData(const char* data, size_t i, size_t n) {
    const char dash = state_ == State::Comment ? '-' : ']';
    while (i < n) {
        const char c = data[i++];
        if (c == dash) {
            ++run_;
        } else if (c == '>' && run_ >= 2) {
            state_ = State::Text;
            break;
        } else {
            run_ = 0;
        }
    }
    return i;
}

// A processing instruction ends at "?>".
size_t SheetScanner::inPi(const char* data, size_t i, size_t n) {
    while (i < n) {
        const char c = data[i++];
        if (c == '>' && run_) {
            state_ = State::Text;
            break;
        }
        run_ = c == '?';
    }
    return i;
}

// A start tag, up to its '>'; a kept one (the root's and its children's) is read once whole.
size_t SheetScanner::inStartTag(const char* data, size_t i, size_t n, size_t& captureFrom) {
    const size_t begin = i;
    i = tagEnd(data, i, n, quote_);
    for (size_t k = i; k > begin; --k) {
        if (!isBlank(data[k - 1])) {
            last_ = data[k - 1];
            break;
        }
    }
    if (i < n && data[i] == '<') {
        pos_ += i;
        fail("a '<' inside a tag");
    }
    const bool closed = i < n;
    if (collect_) {
        tag_.append(data + begin, i - begin);
        if (tag_.size() > kMaxStartTag) {
            size_t nameEnd = 0;
            while (nameEnd < tag_.size() && nameEnd < 64 && !isBlank(tag_[nameEnd]) && tag_[nameEnd] != '/') ++nameEnd;
            throw PartFault(ErrorKind::Damaged, "a start tag <" + tag_.substr(0, nameEnd) + "> over " +
                                                    std::to_string(kMaxStartTag >> 20) + " MB long (at byte " +
                                                    std::to_string(tokenBegin_) + ")");
        }
    }
    if (!closed) return i;
    ++i;  // past '>'
    state_ = State::Text;
    const bool selfClosing = last_ == '/';
    if (collect_) {
        if (selfClosing) tag_.pop_back();  // the '/' (blanks after it are harmless)
        const uint64_t savedPos = pos_;
        pos_ += i;
        const bool wasCapturing = capturing_;
        startTag(tag_, selfClosing, tokenBegin_);
        pos_ = savedPos;
        if (capturing_ && !wasCapturing) captureFrom = i;
    }
    if (!selfClosing) ++depth_;
    return i;
}

// Matching sheetData's end tag byte by byte across pieces; anything else is cell data, skipped
// from the byte that differs.
size_t SheetScanner::inSheetDataEnd(const char* data, size_t i, size_t n) {
    const std::string_view end(sheetDataEnd_);
    auto matched = static_cast<size_t>(run_);
    while (i < n && matched < end.size() && data[i] == end[matched]) {
        ++matched;
        ++i;
    }
    run_ = static_cast<int>(matched);
    if (matched == end.size()) {
        state_ = State::EndTag;
        tag_.assign(end.substr(2));
    } else if (i < n) {
        state_ = State::Text;
    }
    return i;
}

// An end tag, up to its '>'; the end of <headerFooter> closes the capture of its bytes.
size_t SheetScanner::inEndTag(const char* data, size_t i, size_t n, size_t captureFrom) {
    const size_t begin = i;
    while (i < n && data[i] != '>') ++i;
    tag_.append(data + begin, i - begin);
    if (tag_.size() > 4096) {
        pos_ += i;
        fail("an end tag that does not end");
    }
    if (i == n) return i;
    ++i;  // past '>'
    state_ = State::Text;
    while (!tag_.empty() && isBlank(tag_.back())) tag_.pop_back();
    if (inSheetData_) {
        // Inside sheetData only its own end tag counts; the cells' depth does not.
        if (tag_ != childName_) {
            if (depth_ > 2) --depth_;
            return i;
        }
        inSheetData_ = false;
        depth_ = 2;
    }
    if (depth_ == 0) {
        pos_ += i;
        fail("an end tag without its start tag");
    }
    --depth_;
    if (capturing_ && depth_ == 1) {
        out_.headerFooterBytes.append(data + captureFrom, i - captureFrom);
        out_.headerFooterEnd = pos_ + i;
        capturing_ = false;
    }
    // pos_ stands past the '>' for the end tag's sake (its faults say where they are), which is
    // where the element ends.
    const uint64_t savedPos = pos_;
    pos_ += i;
    endTag(tag_, tokenBegin_, pos_);
    pos_ = savedPos;
    return i;
}

size_t SheetScanner::skipInSheetData(const char* data, size_t i, size_t n) const {
    // The first "<!", "<?" or end tag of sheetData, whichever comes first. Almost every byte of
    // a worksheet lies in sheetData, so this one loop is what the scan of a large part costs.
    const std::string_view end(sheetDataEnd_);
    const char third = end[2];
    // The position of what was found, if anything; an end tag cut by the end of the piece is
    // left to the fallback at the end.
    bool settled = false;
    size_t found = n;
    auto settle = [&](size_t j, size_t& result) -> bool {
        const char second = data[j + 1];
        const bool hit = second == '!' || second == '?' ||
                         (second == '/' && j + end.size() <= n && std::memcmp(data + j, end.data(), end.size()) == 0);
        if (hit) {
            result = j;
            settled = true;
        }
        return hit;
    };
    size_t j = i;
#if defined(__GNUC__)
    // Sixteen positions at a time through the compiler's portable vector types: a position is
    // a candidate when it holds "<" followed by "!", "?" or "/" and the end tag's third byte.
    typedef unsigned char Bytes __attribute__((vector_size(16)));
    typedef uint64_t Words __attribute__((vector_size(16)));
    auto load = [](const char* p) {
        Bytes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const Bytes lt = Bytes{} + '<', slash = Bytes{} + '/', bang = Bytes{} + '!', query = Bytes{} + '?',
                nameByte = Bytes{} + static_cast<unsigned char>(third);
    while (j + 18 <= n) {
        const Bytes a = load(data + j), b = load(data + j + 1), c = load(data + j + 2);
        const Bytes hit = (a == lt) & ((b == bang) | (b == query) | ((b == slash) & (c == nameByte)));
        Words words;
        std::memcpy(&words, &hit, sizeof words);
        if ((words[0] | words[1]) == 0) {
            j += 16;
            continue;
        }
        for (const size_t stop = j + 16; j < stop; ++j)
            if (data[j] == '<' && settle(j, found)) break;
        if (settled) break;
    }
#endif
    for (; !settled && j + 1 < n; ++j)
        if (data[j] == '<' && settle(j, found)) break;
    if (settled) return found;
    // Nothing here; a tag cut by the end of the piece is taken up by the ordinary states.
    const size_t from = std::max(i, n >= end.size() ? n - end.size() : size_t{0});
    const size_t last = std::string_view(data + from, n - from).rfind('<');
    return last == std::string_view::npos ? n : from + last;
}

void SheetScanner::startTag(std::string_view tag, bool selfClosing, uint64_t begin) {
    ParsedTag parsed;
    try {
        parsed = parseTag(tag);
    } catch (const std::runtime_error& e) {
        fail(std::string("a tag with ") + e.what());
    }
    if (depth_ == 0) {
        if (seenRoot_) fail("a second root element");
        seenRoot_ = true;
        out_.rootNamespaces = parsed.namespaces;
        std::string prefix(prefixName(parsed.name));
        auto ns = out_.rootNamespaces.find(prefix);
        if (localName(parsed.name) != "worksheet" || ns == out_.rootNamespaces.end() ||
            !isSpreadsheetMainNamespace(ns->second))
            fail("a root element <" + std::string(parsed.name) + "> where a worksheet was expected");
        out_.mainPrefix = prefix;
        rootName_ = std::string(parsed.name);
        if (selfClosing) fail("an empty worksheet element");
        return;
    }
    if (depth_ == 1) {
        childName_ = std::string(parsed.name);
        const std::string prefix(prefixName(parsed.name));
        // The namespace is looked at where it is declared, not copied: a worksheet has a dozen
        // such elements, each of which had cost an allocation here.
        static const std::string kNone;
        const std::string* uri = &kNone;
        if (auto own = parsed.namespaces.find(prefix); own != parsed.namespaces.end())
            uri = &own->second;
        else if (auto root = out_.rootNamespaces.find(prefix); root != out_.rootNamespaces.end())
            uri = &root->second;
        std::string_view local = localName(parsed.name);
        bool main = isSpreadsheetMainNamespace(*uri);
        if (main && local == "legacyDrawingHF" && !out_.hasLegacyDrawingHF) {
            out_.hasLegacyDrawingHF = true;
            out_.legacyDrawingHFBegin = begin;
            out_.legacyDrawingHFTag.assign(1, '<').append(tag).append(selfClosing ? "/>" : ">");
            if (selfClosing)
                out_.legacyDrawingHFEnd = pos_;
            else
                inLegacyDrawingHF_ = true;
        }
        if (main && !drawingHFInsertFound_ && comesAfterLegacyDrawingHF(local)) {
            drawingHFInsertFound_ = true;
            out_.legacyDrawingHFInsertAt = begin;
        }
        if (main && local == "headerFooter" && !out_.hasHeaderFooter) {
            out_.hasHeaderFooter = true;
            out_.headerFooterBegin = begin;
            out_.headerFooterBytes.assign(1, '<').append(tag).append(selfClosing ? "/>" : ">");
            if (selfClosing)
                out_.headerFooterEnd = pos_;
            else
                capturing_ = true;
        } else if (main && !insertFound_ && comesAfterHeaderFooter(local)) {
            insertFound_ = true;
            out_.insertAt = begin;
            if (local == "legacyDrawingHF") out_.hasHeaderFooterPicture = true;
        } else if (main && local == "legacyDrawingHF") {
            out_.hasHeaderFooterPicture = true;
        } else if (main && local == "sheetData" && !selfClosing) {
            inSheetData_ = true;
            sheetDataEnd_ = "</" + std::string(parsed.name);
        } else if (local == "AlternateContent" && (!insertFound_ || !drawingHFInsertFound_) && !selfClosing) {
            inAlternate_ = true;
            alternateBegin_ = begin;
        }
        return;
    }
    if (inAlternate_ && depth_ == 3) {
        // mc:AlternateContent > mc:Choice > the element it stands for
        if (!insertFound_ && comesAfterHeaderFooter(localName(parsed.name))) {
            insertFound_ = true;
            out_.insertAt = alternateBegin_;
        }
        if (!drawingHFInsertFound_ && comesAfterLegacyDrawingHF(localName(parsed.name))) {
            drawingHFInsertFound_ = true;
            out_.legacyDrawingHFInsertAt = alternateBegin_;
        }
        inAlternate_ = false;
    }
}

void SheetScanner::endTag(std::string_view name, uint64_t begin, uint64_t end) {
    if (depth_ <= 1 && name != (depth_ == 0 ? rootName_ : childName_))
        fail("an end tag </" + std::string(name) + "> where </" + (depth_ == 0 ? rootName_ : childName_) + "> belongs");
    if (depth_ == 1) {
        inAlternate_ = false;
        if (inLegacyDrawingHF_) {
            out_.legacyDrawingHFEnd = end;
            inLegacyDrawingHF_ = false;
        }
    }
    if (depth_ == 0) {
        if (!insertFound_) out_.insertAt = begin;
        if (!drawingHFInsertFound_) out_.legacyDrawingHFInsertAt = begin;
        state_ = State::AfterRoot;
    }
}

SheetLayout SheetScanner::finish() {
    if (!seenRoot_) fail("no worksheet element");
    if (state_ != State::AfterRoot) fail("the worksheet ends before its end tag");
    out_.size = pos_;
    return std::move(out_);
}

}  // namespace qm::wb
