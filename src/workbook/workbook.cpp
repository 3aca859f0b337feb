#include "workbook/workbook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cstring>
#include <optional>

#include "workbook/deflate_splice.h"
#include "workbook/header_footer_text.h"
#include "workbook/package.h"
#include "workbook/sheet_scanner.h"
#include "workbook/xml_string.h"

namespace qm::wb {

namespace {

constexpr const char* kWorksheetType[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet",
};
constexpr const char* kRelationshipsNs[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "http://purl.oclc.org/ooxml/officeDocument/relationships",
};

// The children of <headerFooter>, in the order the schema wants them.
constexpr const char* kHfChildren[] = {"oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter"};
constexpr size_t kOddHeader = 0, kOddFooter = 1;

std::string_view localName(std::string_view qname) {
    auto colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string_view prefixName(std::string_view qname) {
    auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

// The namespace URI that `prefix` stands for at `node`, looking up through its ancestors.
std::string namespaceAt(pugi::xml_node node, std::string_view prefix) {
    std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    for (; node; node = node.parent())
        if (auto a = node.attribute(attr.c_str())) return a.value();
    return {};
}

bool oneOf(std::string_view value, const char* const (&options)[2]) {
    return value == options[0] || value == options[1];
}

const char* partWords(HfPart part) {
    switch (part) {
    case HfPart::LeftHeader: return "left header";
    case HfPart::CenterHeader: return "center header";
    case HfPart::RightHeader: return "right header";
    case HfPart::LeftFooter: return "left footer";
    case HfPart::CenterFooter: return "center footer";
    case HfPart::RightFooter: return "right footer";
    }
    return "";
}

bool isHeader(HfPart part) {
    return part == HfPart::LeftHeader || part == HfPart::CenterHeader || part == HfPart::RightHeader;
}

std::string& sectionOf(hf::Sections& s, HfPart part) {
    switch (part) {
    case HfPart::LeftHeader:
    case HfPart::LeftFooter: return s.left;
    case HfPart::CenterHeader:
    case HfPart::CenterFooter: return s.center;
    default: return s.right;
    }
}

// The header and footer of one worksheet as the engine holds it between open and save.
struct SheetState {
    SheetLayout layout;
    std::string qname;       // the element's name as written, "headerFooter" or "x:headerFooter"
    std::string childPrefix; // "" or "x:"
    std::string attributes;  // the start tag's attributes, verbatim
    std::optional<std::string> texts[6];
    bool changed = false;
    // For a deflated part: what a save needs to keep its stored bytes before the edit, and
    // where the block before the edit can be closed.
    std::optional<Splice> splice;
    std::optional<BlockCutPoint> cutPoint;
    bool cutSearched = false;
    std::string stored;  // a small part's stored bytes, kept from the scan for finding the cut
};

// The most uncompressed bytes kept after the last block boundary before the header and footer.
// Beyond it (producers that write one huge block) the part is compressed anew while saving.
constexpr size_t kSpliceTailLimit = 16u << 20;
// Parts stored in at most this many bytes keep them from the scan for finding the cut; larger
// ones read the bytes after the splice's boundary again.
constexpr uint64_t kKeptCompressed = 1u << 16;

}  // namespace

struct Workbook::Impl {
    std::unique_ptr<Package> package;
    struct Sheet {
        std::string name;
        std::string part;
        zip_uint64_t entry = 0;
        std::optional<SheetState> state;
    };
    std::vector<Sheet> sheets;

    Sheet& sheet(int position) {
        if (position < 1 || position > static_cast<int>(sheets.size()))
            throw Error(ErrorKind::NoSuchWorksheet,
                        "Worksheet " + std::to_string(position) + " does not exist in " + package->displayName() +
                            ", which has " + std::to_string(sheets.size()) +
                            (sheets.size() == 1 ? " worksheet." : " worksheets."));
        return sheets[static_cast<size_t>(position - 1)];
    }

    [[noreturn]] void malformed(const std::string& part, const std::string& detail) {
        throw Error(ErrorKind::MalformedXml,
                    package->displayName() + " is damaged: its part " + part + " is not well-formed XML (" + detail + ").");
    }

    void loadSheets() {
        std::string main = package->mainPart();
        std::string xml = package->readPart(main);
        pugi::xml_document doc;
        auto result = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
        if (!result) malformed(main, std::string(result.description()) + " at byte " + std::to_string(result.offset));
        auto root = doc.document_element();
        if (localName(root.name()) != "workbook")
            throw Error(ErrorKind::NotAWorkbook, package->displayName() + " is not a workbook: its main part " + main +
                                                     " is a <" + root.name() + ">.");
        auto rels = package->relationships(main);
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
                for (const auto& r : rels) {
                    if (r.id != id || !oneOf(r.type, kWorksheetType) || r.target.empty()) continue;
                    auto entry = package->entryOf(r.target);
                    if (!entry)
                        throw Error(ErrorKind::Damaged, package->displayName() + " is damaged: its worksheet part " +
                                                            r.target + " is missing.");
                    sheets.push_back({node.attribute("name").value(), r.target, *entry, std::nullopt});
                }
            }
        }
    }

    // Streams the worksheet part once to find its header and footer.
    SheetState& state(Sheet& s) {
        if (s.state) return *s.state;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(package->zip(), s.entry, 0, &st) != 0)
            throw Error(ErrorKind::Damaged, package->displayName() + " is damaged: its part " + s.part + " cannot be read.");
        const bool deflated = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE &&
                              (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE);
        SheetState state;
        SheetScanner scanner;
        std::string compressed;  // a small part's stored bytes, kept from the scan
        if (deflated)
            scanDeflated(s, st, scanner, state, compressed);
        else
            scanThroughLibzip(s, scanner);
        try {
            state.layout = scanner.finish();
        } catch (const std::runtime_error& e) {
            malformed(s.part, e.what());
        }
        parseHeaderFooter(s, state);
        if (canSplice(state) && (st.valid & ZIP_STAT_COMP_SIZE) && compressed.size() == st.comp_size)
            state.stored = std::move(compressed);
        s.state = std::move(state);
        return *s.state;
    }

    [[noreturn]] void unreadable(const Sheet& s, const std::string& why) {
        throw Error(ErrorKind::Damaged, package->displayName() + " is damaged: its part " + s.part + " cannot be read (" + why + ").");
    }

    // Entries that are stored, or compressed otherwise than by deflate: libzip inflates them.
    void scanThroughLibzip(const Sheet& s, SheetScanner& scanner) {
        zip_file_t* f = zip_fopen_index(package->zip(), s.entry, 0);
        if (!f) unreadable(s, zip_strerror(package->zip()));
        std::string buf(1 << 16, '\0');
        try {
            while (!scanner.done()) {
                zip_int64_t got = zip_fread(f, buf.data(), buf.size());
                if (got < 0) {
                    zip_error_t* e = zip_file_get_error(f);
                    bool crc = zip_error_code_zip(e) == ZIP_ER_CRC;
                    std::string why = zip_error_strerror(e);
                    throw Error(ErrorKind::Damaged, package->displayName() + " is damaged: its part " + s.part +
                                                        (crc ? " fails its CRC check." : " cannot be read (" + why + ")."));
                }
                if (got == 0) break;
                scanner.feed(std::string_view(buf.data(), static_cast<size_t>(got)));
            }
        } catch (const std::runtime_error& e) {
            zip_fclose(f);
            if (dynamic_cast<const Error*>(&e)) throw;
            malformed(s.part, e.what());
        }
        zip_fclose(f);
    }

    // Deflated entries are inflated here, block by block, so that a later save can keep the
    // stored bytes before the header and footer (see deflate_splice.h).
    void scanDeflated(const Sheet& s, const zip_stat_t& st, SheetScanner& scanner, SheetState& state, std::string& compressed) {
        const bool keep = (st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size <= kKeptCompressed;
        zip_file_t* f = zip_fopen_index(package->zip(), s.entry, ZIP_FL_COMPRESSED);
        if (!f) unreadable(s, zip_strerror(package->zip()));
        struct Closer {
            zip_file_t* f;
            ~Closer() { zip_fclose(f); }
        } closer{f};
        SpliceRecorder recorder(kSpliceTailLimit, (st.valid & ZIP_STAT_SIZE) ? st.size : 0);
        std::optional<std::string> fault;  // the scanner's complaint, kept until inflating ends
        InflateResult result;
        try {
            result = inflateByBlocks(
                [&](char* buf, size_t n) -> int64_t {
                    const zip_int64_t got = zip_fread(f, buf, n);
                    if (keep && got > 0) compressed.append(buf, static_cast<size_t>(got));
                    return got;
                },
                [&](std::string_view bytes) {
                    recorder.output(bytes);
                    if (fault || scanner.done()) return;
                    try {
                        scanner.feed(bytes);
                    } catch (const std::runtime_error& e) {
                        fault = e.what();
                    }
                    if (auto at = scanner.editPoint()) recorder.freeze(*at);
                },
                [&](const BoundaryMark& mark) { recorder.boundary(mark); },
                (st.valid & ZIP_STAT_SIZE) ? st.size : 0);
        } catch (const std::runtime_error& e) {
            unreadable(s, e.what());
        }
        if (((st.valid & ZIP_STAT_CRC) && result.crc != st.crc) || ((st.valid & ZIP_STAT_SIZE) && result.size != st.size))
            throw Error(ErrorKind::Damaged, package->displayName() + " is damaged: its part " + s.part + " fails its CRC check.");
        if (fault) malformed(s.part, *fault);
        state.splice = recorder.finish();
    }

    // Where a save can close the block before the edit (see deflate_splice.h): found once, by
    // the save or ahead of it.
    void findCutPoint(Sheet& s) {
        if (!s.state || s.state->cutSearched) return;
        SheetState& state = *s.state;
        state.cutSearched = true;
        // The kept bytes stay with the workbook: freed on the thread that frees it, which is
        // the one that read them (see Prefetcher::dispose).
        const std::string& stored = state.stored;
        if (!canSplice(state)) return;
        const uint64_t prefix = state.splice->boundary.prefixBytes;
        std::optional<std::string> read;
        std::string_view stream;
        if (!stored.empty()) {
            if (prefix > stored.size()) return;
            stream = std::string_view(stored).substr(static_cast<size_t>(prefix));
        } else {
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(package->zip(), s.entry, 0, &st) != 0) return;
            read = storedBytesFrom(s.entry, st, prefix);
            if (!read) return;
            stream = *read;
        }
        const SheetLayout& l = state.layout;
        state.cutPoint = findBlockCut(*state.splice, stream, l.hasHeaderFooter ? l.headerFooterBegin : l.insertAt);
    }

    void parseHeaderFooter(const Sheet& s, SheetState& st) {
        const SheetLayout& l = st.layout;
        st.childPrefix = l.mainPrefix.empty() ? "" : l.mainPrefix + ":";
        st.qname = st.childPrefix + "headerFooter";
        if (!l.hasHeaderFooter) return;
        const std::string& xml = l.headerFooterXml;
        // The start tag's name and attributes, kept verbatim for the rewrite.
        size_t nameEnd = 1;
        while (nameEnd < xml.size() && !std::strchr(" \t\r\n/>", xml[nameEnd])) ++nameEnd;
        st.qname = xml.substr(1, nameEnd - 1);
        size_t tagEnd = nameEnd;
        for (char quote = 0; tagEnd < xml.size(); ++tagEnd) {
            char c = xml[tagEnd];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        size_t attrEnd = tagEnd;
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

    // The new <headerFooter> element, or "" when the sheet needs none.
    static std::string renderHeaderFooter(const SheetState& st) {
        std::string children;
        for (size_t k = 0; k < 6; ++k) {
            const auto& t = st.texts[k];
            if (!t || (k <= kOddFooter && t->empty())) continue;
            std::string name = st.childPrefix + kHfChildren[k];
            children += "<" + name + ">" + xml::encodeXstring(*t) + "</" + name + ">";
        }
        if (children.empty() && !st.layout.hasHeaderFooter) return {};
        if (children.empty()) return "<" + st.qname + st.attributes + "/>";
        return "<" + st.qname + st.attributes + ">" + children + "</" + st.qname + ">";
    }

    // Whether the save can keep the part's stored bytes before its header and footer.
    // The stored bytes of an entry from `offset` to its end, when that is at most one splice's
    // worth; nothing when they cannot be read (the caller then does without).
    std::optional<std::string> storedBytesFrom(zip_uint64_t entry, const zip_stat_t& st, uint64_t offset) {
        if (!(st.valid & ZIP_STAT_COMP_SIZE) || offset > st.comp_size || st.comp_size - offset > kSpliceTailLimit)
            return std::nullopt;
        zip_file_t* f = zip_fopen_index(package->zip(), entry, ZIP_FL_COMPRESSED);
        if (!f) return std::nullopt;
        struct Closer {
            zip_file_t* f;
            ~Closer() { zip_fclose(f); }
        } closer{f};
        if (offset > 0 && zip_fseek(f, static_cast<zip_int64_t>(offset), SEEK_SET) != 0) return std::nullopt;
        std::string bytes(static_cast<size_t>(st.comp_size - offset), '\0');
        size_t have = 0;
        while (have < bytes.size()) {
            zip_int64_t got = zip_fread(f, bytes.data() + have, bytes.size() - have);
            if (got <= 0) return std::nullopt;
            have += static_cast<size_t>(got);
        }
        return bytes;
    }

    static bool canSplice(const SheetState& state) {
        if (!state.splice) return false;
        const Splice& sp = *state.splice;
        uint64_t cut = state.layout.hasHeaderFooter ? state.layout.headerFooterBegin : state.layout.insertAt;
        uint64_t skip = state.layout.hasHeaderFooter ? state.layout.headerFooterEnd - state.layout.headerFooterBegin : 0;
        return cut >= sp.boundary.outPos && cut - sp.boundary.outPos + skip <= sp.tail.size();
    }

    void save(const std::string& target, const SaveProgress& progress);
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::~Workbook() = default;

std::unique_ptr<Workbook> Workbook::open(const std::string& path) {
    auto impl = std::make_unique<Impl>();
    impl->package = std::make_unique<Package>(path);
    impl->loadSheets();
    return std::unique_ptr<Workbook>(new Workbook(std::move(impl)));
}

const std::string& Workbook::path() const { return impl_->package->path(); }

int Workbook::worksheetCount() const { return static_cast<int>(impl_->sheets.size()); }

std::string Workbook::worksheetName(int position) const { return impl_->sheet(position).name; }

void Workbook::preload() {
    for (auto& sheet : impl_->sheets) {
        try {
            impl_->state(sheet);
        } catch (const Error&) {
        }
    }
}

void Workbook::prepareSave(const std::function<bool()>& keepGoing) {
    for (auto& sheet : impl_->sheets) {
        if (!keepGoing()) return;
        impl_->findCutPoint(sheet);
    }
}

std::string Workbook::oddHeader(int position) {
    auto& st = impl_->state(impl_->sheet(position));
    return st.texts[kOddHeader].value_or("");
}

std::string Workbook::oddFooter(int position) {
    auto& st = impl_->state(impl_->sheet(position));
    return st.texts[kOddFooter].value_or("");
}

std::string Workbook::headerFooter(int position, HfPart part) {
    std::string whole = isHeader(part) ? oddHeader(position) : oddFooter(position);
    hf::Sections sections = hf::split(whole);
    return sectionOf(sections, part);
}

void Workbook::setHeaderFooter(int position, HfPart part, const std::string& text) {
    auto& sheet = impl_->sheet(position);
    auto& st = impl_->state(sheet);
    size_t slot = isHeader(part) ? kOddHeader : kOddFooter;
    hf::Sections sections = hf::split(st.texts[slot].value_or(""));
    sectionOf(sections, part) = text;
    std::string joined = hf::join(sections);
    size_t length = hf::excelLength(joined);
    if (length > kMaxHeaderFooterLength)
        throw Error(ErrorKind::TextTooLong,
                    std::string("The ") + (isHeader(part) ? "header" : "footer") + " of worksheet \"" + sheet.name +
                        "\" in " + impl_->package->displayName() + " would be " + std::to_string(length) +
                        " characters long with this " + partWords(part) +
                        "; Excel allows at most 255 characters for a header or a footer, codes included.");
    st.texts[slot] = joined;
    st.changed = true;
}

void Workbook::saveAs(const std::string& path, const SaveProgress& progress) { impl_->save(path, progress); }

// --- saving -------------------------------------------------------------------------------

namespace {

// What libzip reads a changed worksheet part from: the source entry, read as it streams past,
// with the new header and footer put in. The two kinds differ only in what they hand out.
struct PartSource {
    zip_t* from = nullptr;
    zip_uint64_t entry = 0;
    time_t mtime = 0;
    zip_file_t* file = nullptr;
    zip_error_t error{};

    PartSource() { zip_error_init(&error); }
    virtual ~PartSource() {
        if (file) zip_fclose(file);
        zip_error_fini(&error);
    }
    virtual zip_flags_t openFlags() const = 0;
    virtual void restart() = 0;
    virtual zip_int64_t produce(char* out, uint64_t len) = 0;
    virtual void describe(zip_stat_t& st) const = 0;

    zip_int64_t fail(zip_error_t* e) {
        zip_error_set(&error, zip_error_code_zip(e), zip_error_code_system(e));
        return -1;
    }

    // Reads the source entry; a failure (a CRC mismatch included) becomes this source's error.
    zip_int64_t readSource(char* out, uint64_t n) {
        zip_int64_t got = zip_fread(file, out, n);
        return got < 0 ? fail(zip_file_get_error(file)) : got;
    }

    static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<PartSource*>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            self->file = zip_fopen_index(self->from, self->entry, self->openFlags());
            if (!self->file) return self->fail(zip_get_error(self->from));
            self->restart();
            return 0;
        case ZIP_SOURCE_READ:
            return self->produce(static_cast<char*>(data), len);
        case ZIP_SOURCE_CLOSE:
            if (self->file) zip_fclose(self->file);
            self->file = nullptr;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &self->error);
            if (!st) return -1;
            zip_stat_init(st);
            self->describe(*st);
            st->valid |= ZIP_STAT_MTIME;
            st->mtime = self->mtime;
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, len);
        case ZIP_SOURCE_FREE:
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_READABLE;
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// The part uncompressed, for libzip to compress: the bytes before the element, the new
// element, the bytes after it.
struct EditedPart : PartSource {
    uint64_t cut = 0;    // where the old element begins, or where the new one goes
    uint64_t skip = 0;   // bytes of the old element
    std::string insert;  // the new element
    uint64_t newSize = 0;
    uint64_t read = 0;    // bytes taken from the source part
    size_t inserted = 0;  // bytes of `insert` handed out

    zip_flags_t openFlags() const override { return 0; }
    void restart() override {
        read = 0;
        inserted = 0;
    }
    void describe(zip_stat_t& st) const override {
        st.valid = ZIP_STAT_SIZE;
        st.size = newSize;
    }
    zip_int64_t take(char* out, uint64_t n) {
        zip_int64_t got = readSource(out, n);
        if (got > 0) read += static_cast<uint64_t>(got);
        return got;
    }
    zip_int64_t produce(char* out, uint64_t len) override {
        if (read < cut) return take(out, std::min<uint64_t>(len, cut - read));
        if (inserted < insert.size()) {
            size_t n = std::min<size_t>(len, insert.size() - inserted);
            std::memcpy(out, insert.data() + inserted, n);
            inserted += n;
            return static_cast<zip_int64_t>(n);
        }
        while (read < cut + skip) {
            char sink[1 << 14];
            zip_int64_t got = take(sink, std::min<uint64_t>(sizeof sink, cut + skip - read));
            if (got < 0) return got;
            if (got == 0) break;
        }
        return take(out, len);
    }
};

// The part already compressed: the stored bytes of the source entry up to the splice's
// boundary, then the newly compressed tail.
struct SplicedPart : PartSource {
    uint64_t prefix = 0;     // stored bytes taken from the source entry
    int64_t clearBit = -1;   // a bit of those to clear on the way, or -1
    std::string tail;        // compressed bytes that follow them
    uint64_t size = 0;    // uncompressed size of the new part
    uint32_t crc = 0;
    uint64_t copied = 0;
    size_t tailDone = 0;

    zip_flags_t openFlags() const override { return ZIP_FL_COMPRESSED; }
    void restart() override {
        copied = 0;
        tailDone = 0;
    }
    void describe(zip_stat_t& st) const override {
        st.valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
        st.size = size;
        st.comp_size = prefix + tail.size();
        st.crc = crc;
        st.comp_method = ZIP_CM_DEFLATE;
    }
    zip_int64_t produce(char* out, uint64_t len) override {
        if (copied < prefix) {
            zip_int64_t got = readSource(out, std::min<uint64_t>(len, prefix - copied));
            if (got == 0) {
                zip_error_set(&error, ZIP_ER_INCONS, 0);
                return -1;
            }
            if (got > 0) {
                const uint64_t at = clearBit >= 0 ? static_cast<uint64_t>(clearBit) / 8 : UINT64_MAX;
                if (at >= copied && at < copied + static_cast<uint64_t>(got))
                    out[at - copied] = static_cast<char>(out[at - copied] & ~(1 << (clearBit % 8)));
                copied += static_cast<uint64_t>(got);
            }
            return got;
        }
        size_t n = std::min<size_t>(len, tail.size() - tailDone);
        std::memcpy(out, tail.data() + tailDone, n);
        tailDone += n;
        return static_cast<zip_int64_t>(n);
    }
};

// Puts `bytes` at `path` through a temporary file beside it, renamed over it once complete.
// Returns why it failed, or "" (the temporary file is then gone either way).
std::string writeWhole(const std::string& path, const std::string& bytes, mode_t mode) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return std::string("Failure to create temporary file: ") + std::strerror(errno);
    auto fail = [&](const char* what) {
        std::string why = std::string(what) + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return why;
    };
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Write error: ");
        }
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd, mode) != 0) return fail("Cannot set the permissions: ");
    if (::close(fd) != 0) {
        std::string why = std::string("Write error: ") + std::strerror(errno);
        ::unlink(temporary.c_str());
        return why;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        std::string why = std::string("Renaming temporary file failed: ") + std::strerror(errno);
        ::unlink(temporary.c_str());
        return why;
    }
    return "";
}

struct ProgressState {
    const SaveProgress* progress;
    bool stop = false;
};

}  // namespace

void Workbook::Impl::save(const std::string& target, const SaveProgress& progress) {
    zip_t* src = package->zip();
    auto saveError = [&](const std::string& why) {
        return Error(ErrorKind::WriteFailed, "Could not save " + quoted(target) + ": " + why + ".");
    };
    // Renaming over a read-only file works, but a folder or an unwritable place is refused here.
    struct stat targetStat {};
    bool existed = ::stat(target.c_str(), &targetStat) == 0;
    if (existed && S_ISDIR(targetStat.st_mode)) throw saveError("a folder of that name is in the way");

    // A small workbook is written into memory, then to disk in one write: libzip's file output
    // would spend more time in seeks and small writes than in the workbook itself. A large one
    // goes straight to libzip's temporary file beside the target.
    const bool inMemory = package->inMemory();
    zip_source_t* memory = nullptr;
    zip_t* dst = nullptr;
    if (inMemory) {
        zip_error_t e;
        zip_error_init(&e);
        memory = zip_source_buffer_create(nullptr, 0, 0, &e);
        if (memory) {
            zip_source_keep(memory);
            dst = zip_open_from_source(memory, ZIP_TRUNCATE, &e);
            if (!dst) zip_source_free(memory);
        }
        if (!dst) {
            std::string why = zip_error_strerror(&e);
            zip_error_fini(&e);
            if (memory) zip_source_free(memory);
            throw saveError(why);
        }
        zip_error_fini(&e);
    } else {
        int err = 0;
        dst = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!dst) {
            zip_error_t e;
            zip_error_init_with_code(&e, err);
            std::string why = zip_error_strerror(&e);
            zip_error_fini(&e);
            throw saveError(why);
        }
    }
    struct MemoryRelease {
        zip_source_t*& source;
        ~MemoryRelease() {
            if (source) zip_source_free(source);
        }
    } memoryRelease{memory};
    auto abandon = [&](const std::string& why) {
        zip_discard(dst);
        throw saveError(why);
    };

    std::vector<Sheet*> byEntry(static_cast<size_t>(zip_get_num_entries(src, 0)), nullptr);
    for (auto& s : sheets)
        if (s.state && s.state->changed) byEntry[s.entry] = &s;

    for (zip_uint64_t i = 0; i < byEntry.size(); ++i) {
        const char* name = zip_get_name(src, i, ZIP_FL_ENC_RAW);
        zip_stat_t st;
        zip_stat_init(&st);
        if (!name || zip_stat_index(src, i, ZIP_FL_ENC_RAW, &st) != 0) abandon("the source cannot be read");
        zip_source_t* source = nullptr;
        if (Sheet* sheet = byEntry[i]) {
            const SheetState& state = *sheet->state;
            const uint64_t cut = state.layout.hasHeaderFooter ? state.layout.headerFooterBegin : state.layout.insertAt;
            const uint64_t skip =
                state.layout.hasHeaderFooter ? state.layout.headerFooterEnd - state.layout.headerFooterBegin : 0;
            std::unique_ptr<PartSource> part;
            findCutPoint(*sheet);
            if (canSplice(state)) {
                auto spliced = std::make_unique<SplicedPart>();
                spliced->prefix = state.splice->boundary.prefixBytes;
                try {
                    const std::string insert = renderHeaderFooter(state);
                    // Best: the block before the edit closed where the edit begins. Otherwise
                    // that block is compressed anew from its start.
                    std::optional<BlockCut> within;
                    if (state.cutPoint && state.cutPoint->cut == cut)
                        within = cutInsideBlock(*state.splice, *state.cutPoint, skip, insert);
                    SplicedTail tail;
                    if (within) {
                        spliced->prefix = within->keptBytes;
                        spliced->clearBit = within->finalFlagBit;
                        tail = std::move(within->tail);
                    } else {
                        tail = compressTail(*state.splice, cut, skip, insert);
                    }
                    spliced->tail = std::move(tail.compressed);
                    spliced->size = tail.size;
                    spliced->crc = tail.crc;
                } catch (const std::exception& e) {
                    abandon(e.what());
                }
                part = std::move(spliced);
            } else {
                // No boundary to splice at (a part in one huge block): compressed anew while saving.
                auto edited = std::make_unique<EditedPart>();
                edited->cut = cut;
                edited->skip = skip;
                edited->insert = renderHeaderFooter(state);
                edited->newSize = state.layout.size - skip + edited->insert.size();
                part = std::move(edited);
            }
            part->from = src;
            part->entry = i;
            part->mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : time(nullptr);
            source = zip_source_function(dst, &PartSource::callback, part.get());
            if (source) part.release();  // the source owns it now
        } else {
            // Copied as it is stored: the same compressed bytes.
            source = zip_source_zip(dst, src, i, 0, 0, -1);
        }
        if (!source) abandon(zip_strerror(dst));
        zip_int64_t added = zip_file_add(dst, name, source, ZIP_FL_ENC_GUESS);
        if (added < 0) {
            zip_source_free(source);
            abandon(zip_strerror(dst));
        }
        if (st.valid & ZIP_STAT_MTIME) zip_file_set_mtime(dst, static_cast<zip_uint64_t>(added), st.mtime, 0);
        // libzip deflates every new entry by default: an entry stored uncompressed stays so.
        if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE)
            zip_set_file_compression(dst, static_cast<zip_uint64_t>(added), ZIP_CM_STORE, 0);
        zip_uint8_t opsys;
        zip_uint32_t attributes;
        if (zip_file_get_external_attributes(src, i, 0, &opsys, &attributes) == 0)
            zip_file_set_external_attributes(dst, static_cast<zip_uint64_t>(added), 0, opsys, attributes);
    }
    int commentLength = 0;
    if (const char* comment = zip_get_archive_comment(src, &commentLength, ZIP_FL_ENC_RAW); comment && commentLength > 0)
        zip_set_archive_comment(dst, comment, static_cast<zip_uint16_t>(commentLength));

    ProgressState ps{&progress};
    if (progress) {
        zip_register_cancel_callback_with_state(
            dst,
            [](zip_t*, void* ud) -> int {
                return static_cast<ProgressState*>(ud)->stop ? 1 : 0;
            },
            nullptr, &ps);
        zip_register_progress_callback_with_state(
            dst, 0.01,
            [](zip_t*, double done, void* ud) {
                auto* p = static_cast<ProgressState*>(ud);
                if (!(*p->progress)(done)) p->stop = true;
            },
            nullptr, &ps);
    }
    // zip_close writes a temporary file beside the target and renames it over the target only
    // when it is complete; on failure it removes the temporary file. In memory, it fills the
    // buffer that writeWhole then puts in place the same way.
    if (zip_close(dst) != 0) {
        zip_error_t* e = zip_get_error(dst);
        bool cancelled = zip_error_code_zip(e) == ZIP_ER_CANCELLED;
        std::string why = zip_error_strerror(e);
        zip_discard(dst);
        if (cancelled) throw Error(ErrorKind::Cancelled, "Saving " + quoted(target) + " was cancelled.");
        throw saveError(why);
    }
    // The permissions a new file gets, or those of the file it replaces: libzip makes its
    // temporary file private (0600), and so does mkstemp.
    mode_t mode;
    if (existed) {
        mode = targetStat.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (inMemory) {
        std::string bytes;
        zip_stat_t written;
        zip_stat_init(&written);
        bool read = zip_source_stat(memory, &written) == 0 && (written.valid & ZIP_STAT_SIZE) &&
                    zip_source_open(memory) == 0;
        if (read) {
            bytes.resize(static_cast<size_t>(written.size));
            read = zip_source_read(memory, bytes.data(), bytes.size()) == static_cast<zip_int64_t>(bytes.size());
            zip_source_close(memory);
        }
        if (!read) throw saveError("the workbook written in memory cannot be read back");
        if (std::string why = writeWhole(target, bytes, mode); !why.empty()) throw saveError(why);
        return;
    }
    ::chmod(target.c_str(), mode);
}

}  // namespace qm::wb
