// Opening a workbook and reading its worksheets: the list of worksheets from the workbook part,
// and one streamed pass over each worksheet part that finds its header and footer and, for a
// deflated part, records what a save needs to keep the part's stored bytes (deflate_splice.h).

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <unordered_map>

#include "workbook/xlsb/biff12.h"
#include "workbook/package/workbook_impl.h"
#include "workbook/text/xml_scan.h"
#include "workbook/text/xml_string.h"

namespace qm::wb {

namespace {

constexpr const char* kWorksheetType[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet",
};
// The other kinds of sheet a workbook lists: not stamped, but known.
constexpr const char* kOtherSheetType[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/dialogsheet",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/chartsheet",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/dialogsheet",
    "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet",
    "http://schemas.microsoft.com/office/2006/relationships/xlIntlMacrosheet",
};
constexpr const char* kRelationshipsNs[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
};

// The most uncompressed bytes kept after the last block boundary before the header and footer.
// Beyond it (producers that write blocks that long, a worksheet with that much after its header
// and footer) the part is compressed anew while saving. Everything after the boundaries the
// recorder may still choose is copied as the part is read: a larger limit costs that copying
// on every part up to its size, and the memory.
constexpr size_t kSpliceTailLimit = 512u << 10;
// A part stored in at most this many bytes keeps them from the scan for finding the cut; a
// larger one reads the bytes after the splice's boundary again.
constexpr uint64_t kKeptCompressed = 1u << 16;

// The namespace URI that `prefix` stands for at `node`, looking up through its ancestors.
std::string namespaceAt(pugi::xml_node node, std::string_view prefix) {
    std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    for (; node; node = node.parent())
        if (auto a = node.attribute(attr.c_str())) return a.value();
    return {};
}

struct XmlScan final : PartScan {
    SheetScanner scanner;
    void feed(std::string_view bytes) override { scanner.feed(bytes); }
    bool done() const override { return scanner.done(); }
    std::optional<uint64_t> editPoint() const override { return scanner.editPoint(); }
    SheetLayout finish() override { return scanner.finish(); }
};

// Reads the whole record stream: the records after the sheet's end are checked for damage too.
struct RecordScan final : PartScan {
    biff12::RecordScanner scanner;
    void feed(std::string_view bytes) override { scanner.feed(bytes); }
    bool done() const override { return false; }
    std::optional<uint64_t> editPoint() const override { return scanner.editPoint(); }
    SheetLayout finish() override { return scanner.finish(); }
};

template <std::size_t N>
bool oneOf(std::string_view value, const char* const (&options)[N]) {
    for (const char* option : options)
        if (value == option) return true;
    return false;
}

}  // namespace

OoxmlBook::OoxmlBook(const std::string& path, SourceFile&& file)
    : package(std::make_unique<Package>(path, std::move(file))), current(package->opened()) {
    loadSheets();
}

OoxmlBook::OoxmlBook(std::shared_ptr<EncryptedPackage> protectedPackage)
    : package(std::make_unique<Package>(protectedPackage->file().path(), protectedPackage->file().opened(),
                                        protectedPackage->bytes())),
      encrypted(std::move(protectedPackage)),
      current(package->opened()) {
    loadSheets();
}

void OoxmlBook::setText(size_t index, size_t slot, const std::string& text) {
    SheetState& st = state(sheets[index]);
    st.texts[slot] = text;
    st.set[slot] = true;
    st.changed = true;
}

bool SheetState::canSplice() const {
    if (!splice) return false;
    const EditRange e = edit();
    return e.cut >= splice->boundary.outPos && e.cut - splice->boundary.outPos + e.skip <= splice->tail.size();
}

void OoxmlBook::malformed(const std::string& part, const std::string& detail) {
    throw Error(ErrorKind::MalformedXml, damagedPart(package->displayName(), part, notWellFormed(detail)));
}

void OoxmlBook::damaged(const Sheet& s, const std::string& fault) {
    throw Error(ErrorKind::Damaged, damagedPart(package->displayName(), s.part, fault));
}

void OoxmlBook::scanFault(const Sheet& s, const PartFault& e) {
    if (package->binary()) damaged(s, std::string("is not a valid record stream (") + e.what() + ").");
    switch (e.kind()) {
    case ErrorKind::Damaged:  // a start tag too long to hold
        damaged(s, std::string("holds ") + e.what() + ", longer than any workbook writes; it is not read.");
    case ErrorKind::UnsupportedFormat:  // stored as UTF-16
        throw Error(ErrorKind::UnsupportedFormat,
                    package->displayName() + " cannot be stamped: its worksheet part " + s.part +
                        " is stored as UTF-16, which Quillmarch cannot edit in place. Save the workbook again in "
                        "Excel (which stores it as UTF-8) and try again.");
    default: malformed(s.part, e.what());
    }
}

std::vector<std::pair<std::string, std::string>> OoxmlBook::listedSheets(const std::string& main) {
    std::vector<std::pair<std::string, std::string>> listed;
    if (package->binary()) {
        try {
            for (auto& e : biff12::workbookSheets(package->readPart(main))) listed.emplace_back(e.name, e.relId);
        } catch (const PartFault& e) {
            throw Error(ErrorKind::Damaged,
                        damagedPart(package->displayName(), main,
                                    std::string("is not a valid record stream (") + e.what() + ").", "workbook part"));
        }
        return listed;
    }
    std::string xml = package->readPart(main);
    pugi::xml_document doc;
    auto result = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) throw Error(ErrorKind::MalformedXml, damagedPart(package->displayName(), main, notWellFormed(result)));
    auto root = doc.document_element();
    if (localName(root.name()) != "workbook")
        throw Error(ErrorKind::NotAWorkbook, package->displayName() + " is not a workbook: its main part " + main +
                                                 " is a <" + root.name() + ">.");
    for (auto sheetsNode : root.children()) {
        if (localName(sheetsNode.name()) != "sheets") continue;
        for (auto node : sheetsNode.children()) {
            if (localName(node.name()) != "sheet") continue;
            std::string id;
            for (auto a : node.attributes()) {
                std::string_view an = a.name();
                if (localName(an) == "id" && !prefixName(an).empty() &&
                    oneOf(namespaceAt(node, prefixName(an)), kRelationshipsNs))
                    id = a.value();
            }
            listed.emplace_back(node.attribute("name").value(), id);
        }
    }
    return listed;
}

void OoxmlBook::loadSheets() {
    std::string main = package->mainPart();
    const auto listed = listedSheets(main);
    // The relationships by id, and the worksheet parts already listed: one lookup per sheet
    // entry, so that a workbook of many sheets loads in time proportional to their count.
    std::unordered_map<std::string, const Relationship*> byId;
    const auto rels = package->relationships(main);
    for (const auto& r : rels) byId.emplace(r.id, &r);
    std::unordered_map<std::string, std::string> parts;  // worksheet part -> the sheet's name
    auto refuse = [&](const std::string& fault) {
        throw Error(ErrorKind::Damaged, damagedPart(package->displayName(), main, fault, "workbook part"));
    };
    for (const auto& [name, id] : listed) {
        // A sheet entry under no relationship (a macro sheet whose part was taken out leaves
        // one) has no part to be a worksheet of: it is left as it is, and said. One whose
        // relationship is there but whose part is missing or damaged is a damaged workbook.
        const auto found = byId.find(id);
        if (found == byId.end()) {
            leftAside.push_back(
                package->displayName() + " lists the sheet \"" + name + "\" under " +
                (id.empty() ? std::string("no relationship")
                            : "the relationship \"" + id + "\", which the workbook's relationships do not hold") +
                ", so it is not a worksheet; it is left as it is.");
            continue;
        }
        const Relationship& r = *found->second;
        // A sheet of a kind nobody knows is a damaged relationship (Excel refuses it), not
        // a sheet to pass over: passing over it would leave a worksheet unstamped.
        if (!oneOf(r.type, kWorksheetType)) {
            if (oneOf(r.type, kOtherSheetType)) continue;
            refuse("lists the sheet \"" + name + "\" under a relationship of the unknown type \"" + r.type + "\".");
        }
        if (r.target.empty()) refuse("lists the sheet \"" + name + "\" under a relationship with no target.");
        auto entry = package->entryOf(r.target);
        if (!entry)
            throw Error(ErrorKind::Damaged,
                        damagedPart(package->displayName(), r.target, "is missing.", "worksheet part"));
        // Two sheets over one part would be one sheet stamped twice; Excel refuses it too.
        const auto [first, fresh] = parts.emplace(r.target, name);
        if (!fresh)
            refuse("lists the sheets \"" + first->second + "\" and \"" + name + "\" over one worksheet part, " +
                   r.target + ".");
        sheets.push_back({name, r.target, *entry, std::nullopt});
    }
}

SheetState& OoxmlBook::state(Sheet& s) {
    if (s.state) return *s.state;
    zip_stat_t st;
    if (!package->stat(s.entry, st)) damaged(s, "cannot be read.");
    const bool deflated = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE &&
                          (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE);
    SheetState state;
    state.binary = package->binary();
    std::optional<XmlScan> xmlScan;
    std::optional<RecordScan> recordScan;
    auto freshScanner = [&]() -> PartScan& {
        if (state.binary) return recordScan.emplace();
        return xmlScan.emplace();
    };
    PartScan* scanner = &freshScanner();
    std::string compressed;  // a small part's stored bytes, kept from the scan
    if (deflated) {
        if (!scanDeflated(s, st, *scanner, state, compressed, bestInflater())) {
            // The part is read again, from its start, by zlib.
            scanner = &freshScanner();
            compressed.clear();
            scanDeflated(s, st, *scanner, state, compressed, Inflater::Zlib);
        }
    } else {
        scanThroughLibzip(s, *scanner);
    }
    try {
        state.layout = scanner->finish();
    } catch (const PartFault& e) {
        scanFault(s, e);
    }
    if (state.binary)
        parseHeaderFooterRecord(s, state);
    else
        parseHeaderFooter(s, state);
    if (state.canSplice() && (st.valid & ZIP_STAT_COMP_SIZE) && compressed.size() == st.comp_size)
        state.stored = std::move(compressed);
    s.state = std::move(state);
    return *s.state;
}

// Entries that are stored, or compressed otherwise than by deflate: libzip inflates them.
void OoxmlBook::scanThroughLibzip(const Sheet& s, PartScan& scanner) {
    ZipFileOwner f(zip_fopen_index(package->zip(), s.entry, 0));
    if (!f) damaged(s, std::string("cannot be read (") + zip_strerror(package->zip()) + ").");
    std::string buf(1 << 16, '\0');
    try {
        while (!scanner.done()) {
            zip_int64_t got = zip_fread(f.get(), buf.data(), buf.size());
            if (got < 0) damaged(s, readFault(zip_file_get_error(f.get())));
            if (got == 0) break;
            scanner.feed(std::string_view(buf.data(), static_cast<size_t>(got)));
        }
    } catch (const PartFault& e) {
        scanFault(s, e);
    }
}

// Deflated entries are inflated here, block by block, so that a later save can keep the
// stored bytes before the header and footer (see deflate_splice.h).
bool OoxmlBook::scanDeflated(const Sheet& s, const zip_stat_t& st, PartScan& scanner, SheetState& state,
                             std::string& compressed, Inflater inflater) {
    // The stored bytes straight from the package where it holds them (and then not copied to be
    // kept: the save finds them there), through libzip otherwise.
    const std::optional<std::string_view> held = package->storedBytes(s.entry);
    const bool keep = !held && (st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size <= kKeptCompressed;
    size_t heldUsed = 0;
    ZipFileOwner f(held ? nullptr : zip_fopen_index(package->zip(), s.entry, ZIP_FL_COMPRESSED));
    if (!held && !f) damaged(s, std::string("cannot be read (") + zip_strerror(package->zip()) + ").");
    SpliceRecorder recorder(kSpliceTailLimit, (st.valid & ZIP_STAT_SIZE) ? st.size : 0);
    std::exception_ptr fault;  // the scanner's complaint, kept until inflating ends
    InflateResult result;
    try {
        result = inflateByBlocks(
            [&](char* buf, size_t n) -> int64_t {
                zip_int64_t got;
                if (held) {
                    got = static_cast<zip_int64_t>(std::min(n, held->size() - heldUsed));
                    std::memcpy(buf, held->data() + heldUsed, static_cast<size_t>(got));
                    heldUsed += static_cast<size_t>(got);
                } else {
                    got = zip_fread(f.get(), buf, n);
                }
                if (keep && got > 0) compressed.append(buf, static_cast<size_t>(got));
                return got;
            },
            [&](std::string_view bytes) {
                recorder.output(bytes);
                if (fault || scanner.done()) return;
                try {
                    scanner.feed(bytes);
                } catch (const PartFault&) {
                    fault = std::current_exception();
                }
                if (auto at = scanner.editPoint()) recorder.freeze(*at);
            },
            [&](const BoundaryMark& mark) { recorder.boundary(mark); }, (st.valid & ZIP_STAT_SIZE) ? st.size : 0,
            inflater, package->inMemory());
    } catch (const std::runtime_error& e) {
        damaged(s, std::string("cannot be read (") + e.what() + ").");
    }
    if (result.declined) return false;
    if (((st.valid & ZIP_STAT_CRC) && result.crc != st.crc) || ((st.valid & ZIP_STAT_SIZE) && result.size != st.size))
        damaged(s, "fails its CRC check.");
    if (fault) {
        try {
            std::rethrow_exception(fault);
        } catch (const PartFault& e) {
            scanFault(s, e);
        }
    }
    state.splice = recorder.finish();
    return true;
}

void OoxmlBook::findCutPoint(Sheet& s) {
    if (!s.state || s.state->cutSearched) return;
    SheetState& state = *s.state;
    state.cutSearched = true;
    // The stored bytes are read here but not freed: they go with the workbook, on the thread
    // that frees it (the rule is told at Prefetcher::dispose, src/batch/prefetch.h).
    const std::string& stored = state.stored;
    if (!state.canSplice()) return;
    const uint64_t prefix = state.splice->boundary.prefixBytes;
    std::optional<std::string> read;
    std::string_view stream;
    if (const std::optional<std::string_view> held = package->storedBytes(s.entry)) {
        if (prefix > held->size()) return;
        stream = held->substr(static_cast<size_t>(prefix));
    } else if (!stored.empty()) {
        if (prefix > stored.size()) return;
        stream = std::string_view(stored).substr(static_cast<size_t>(prefix));
    } else {
        zip_stat_t st;
        if (!package->stat(s.entry, st)) return;
        read = storedBytesFrom(s.entry, st, prefix);
        if (!read) return;
        stream = *read;
    }
    state.cutPoint = findBlockCut(*state.splice, stream, state.edit().cut);
}

// The stored bytes of an entry from `offset` to its end, when that is at most one splice's
// worth; nothing when they cannot be read (the caller then does without).
std::optional<std::string> OoxmlBook::storedBytesFrom(zip_uint64_t entry, const zip_stat_t& st, uint64_t offset) {
    if (!(st.valid & ZIP_STAT_COMP_SIZE) || offset > st.comp_size || st.comp_size - offset > kSpliceTailLimit)
        return std::nullopt;
    ZipFileOwner f(zip_fopen_index(package->zip(), entry, ZIP_FL_COMPRESSED));
    if (!f) return std::nullopt;
    if (offset > 0 && zip_fseek(f.get(), static_cast<zip_int64_t>(offset), SEEK_SET) != 0) return std::nullopt;
    std::string bytes(static_cast<size_t>(st.comp_size - offset), '\0');
    size_t have = 0;
    while (have < bytes.size()) {
        zip_int64_t got = zip_fread(f.get(), bytes.data() + have, bytes.size() - have);
        if (got <= 0) return std::nullopt;
        have += static_cast<size_t>(got);
    }
    return bytes;
}

void OoxmlBook::parseHeaderFooter(const Sheet& s, SheetState& st) {
    const SheetLayout& l = st.layout;
    st.childPrefix = l.mainPrefix.empty() ? "" : l.mainPrefix + ":";
    st.qname = st.childPrefix + "headerFooter";
    if (!l.hasHeaderFooter) return;
    const std::string& xml = l.headerFooterBytes;
    // The start tag's name and attributes, kept verbatim for the rewrite. The scanner has
    // refused a '<' inside the tag, so the tag ends at the '>' found here.
    size_t nameEnd = 1;
    while (nameEnd < xml.size() && !std::strchr(" \t\r\n/>", xml[nameEnd])) ++nameEnd;
    st.qname = xml.substr(1, nameEnd - 1);
    char quote = 0;
    size_t attrEnd = tagEnd(xml.data(), nameEnd, xml.size(), quote);
    if (attrEnd > nameEnd && xml[attrEnd - 1] == '/') --attrEnd;
    st.attributes = xml.substr(nameEnd, attrEnd - nameEnd);
    auto colon = st.qname.find(':');
    st.childPrefix = colon == std::string::npos ? "" : st.qname.substr(0, colon + 1);

    // Parse the element on its own, with the root's namespace declarations in scope.
    std::string wrapped = "<w";
    for (const auto& [prefix, uri] : l.rootNamespaces) {
        wrapped += prefix.empty() ? " xmlns=\"" : " xmlns:" + prefix + "=\"";
        wrapped += xml::encodeXstring(uri) + "\"";
    }
    wrapped += ">" + xml + "</w>";
    pugi::xml_document doc;
    auto result = doc.load_buffer(wrapped.data(), wrapped.size(), pugi::parse_default | pugi::parse_ws_pcdata,
                                  pugi::encoding_utf8);
    if (!result) malformed(s.part, std::string("its header and footer: ") + result.description());
    auto hf = doc.document_element().first_child();
    static constexpr const char* kFlagNames[] = {"differentOddEven", "differentFirst", "scaleWithDoc",
                                                 "alignWithMargins"};
    for (size_t k = 0; k < 4; ++k) {
        const auto a = hf.attribute(kFlagNames[k]);
        if (!a) continue;
        const std::string_view v = a.value();
        // xsd:boolean; a value of another kind is left unstated, as Excel would not take it.
        if (v == "true" || v == "1")
            st.flags[k] = true;
        else if (v == "false" || v == "0")
            st.flags[k] = false;
    }
    for (auto child : hf.children()) {
        if (child.type() != pugi::node_element) continue;
        if (!isSpreadsheetMainNamespace(namespaceAt(child, prefixName(child.name())))) continue;
        std::string_view local = localName(child.name());
        for (size_t k = 0; k < 6; ++k) {
            if (local != kHfChildren[k] || st.texts[k]) continue;
            std::string text;
            for (auto t : child.children())
                if (t.type() == pugi::node_pcdata || t.type() == pugi::node_cdata) text += t.value();
            st.texts[k] = xml::decodeXstring(text);
        }
    }
}

void OoxmlBook::parseHeaderFooterRecord(const Sheet& s, SheetState& st) {
    if (!st.layout.hasHeaderFooter) return;
    try {
        st.record = biff12::parseHeaderFooter(st.layout.headerFooterBytes);
        for (size_t k = 0; k < 6; ++k) st.texts[k] = st.record.texts[k];
        for (size_t k = 0; k < 4; ++k) st.flags[k] = (st.record.flags >> k & 1) != 0;
    } catch (const PartFault& e) {
        damaged(s, std::string("is not a valid record stream (") + e.what() + ").");
    }
}

PageTexts OoxmlBook::pageTexts(size_t index) {
    const SheetState& st = state(sheets[index]);
    PageTexts out;
    std::optional<std::string>* texts[6] = {&out.oddHeader,  &out.oddFooter,   &out.evenHeader,
                                            &out.evenFooter, &out.firstHeader, &out.firstFooter};
    for (size_t k = 0; k < 6; ++k) *texts[k] = st.texts[k];
    out.differentOddEven = st.flags[0];
    out.differentFirst = st.flags[1];
    out.scaleWithDoc = st.flags[2];
    out.alignWithMargins = st.flags[3];
    out.picture = st.layout.hasHeaderFooterPicture ? HfPicture::Yes : HfPicture::No;
    return out;
}

}  // namespace qm::wb
