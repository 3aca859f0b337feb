// Header and footer pictures of an OOXML workbook. Excel keeps them in a VML drawing of their
// own per worksheet (apart from the drawing of the sheet's notes), named by <legacyDrawingHF>:
// one v:shape per section, its id the section's ("LH", "CFFIRST"), its picture an image part
// named through the drawing's relationships. Saving rewrites the small parts this touches
// (the drawing, the relationships, the content types), adds the new ones and drops those left
// unreferenced; the worksheet part itself gets only its drawing element changed, in the same
// splice as its header and footer.

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

#include "workbook/package/workbook_impl.h"
#include "workbook/text/xml_scan.h"
#include "workbook/text/xml_string.h"

namespace qm::wb {

namespace {

constexpr const char* kPackageRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kRelsNs[] = {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                                   "http://purl.oclc.org/ooxml/officeDocument/relationships"};
constexpr const char* kVmlContentType = "application/vnd.openxmlformats-officedocument.vmlDrawing";
// Drawings and relationships are a few kilobytes; one far larger is refused rather than held.
constexpr zip_uint64_t kMaxSmallPart = 16u << 20;

// The drawing Excel writes for header and footer pictures, before its shapes: the shape layout
// (whose idmap numbers the shapes: data N gives ids from N * 1024 + 1) and the picture frame
// type the shapes refer to.
constexpr const char* kVmlStart =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
    "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"@\"/></o:shapelayout>";
constexpr const char* kShapeType =
    "<v:shapetype id=\"_x0000_t75\" coordsize=\"21600,21600\" o:spt=\"75\" o:preferrelative=\"t\" "
    "path=\"m@4@5l@4@11@9@11@9@5xe\" filled=\"f\" stroked=\"f\"><v:stroke joinstyle=\"miter\"/><v:formulas>"
    "<v:f eqn=\"if lineDrawn pixelLineWidth 0\"/><v:f eqn=\"sum @0 1 0\"/><v:f eqn=\"sum 0 0 @1\"/>"
    "<v:f eqn=\"prod @2 1 2\"/><v:f eqn=\"prod @3 21600 pixelWidth\"/><v:f eqn=\"prod @3 21600 pixelHeight\"/>"
    "<v:f eqn=\"sum @0 0 1\"/><v:f eqn=\"prod @6 1 2\"/><v:f eqn=\"prod @7 21600 pixelWidth\"/>"
    "<v:f eqn=\"sum @8 21600 0\"/><v:f eqn=\"prod @7 21600 pixelHeight\"/><v:f eqn=\"sum @10 21600 0\"/>"
    "</v:formulas><v:path o:extrusionok=\"f\" gradientshapeok=\"t\" o:connecttype=\"rect\"/>"
    "<o:lock v:ext=\"edit\" aspectratio=\"t\"/></v:shapetype>";

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "/xl/worksheets/sheet1.xml" -> "/xl/worksheets/_rels/sheet1.xml.rels"
std::string relsPartOf(const std::string& part) {
    const auto slash = part.rfind('/');
    return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

// The target that leads from `from` to `to` (both part names from the root), as relationships write it.
std::string relativeTarget(const std::string& from, const std::string& to) {
    auto split = [](const std::string& p) {
        std::vector<std::string> out;
        std::string cur;
        for (char c : p.substr(1)) {
            if (c == '/') {
                out.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        out.push_back(cur);
        return out;
    };
    const auto a = split(from), b = split(to);
    size_t common = 0;
    while (common + 1 < a.size() && common + 1 < b.size() && a[common] == b[common]) ++common;
    std::string out;
    for (size_t i = common; i + 1 < a.size(); ++i) out += "../";
    for (size_t i = common; i < b.size(); ++i) out += (i > common ? "/" : "") + b[i];
    return out;
}

std::string points(double pt) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", pt);
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s + "pt";
}

std::string serialize(const pugi::xml_document& doc, bool declaration) {
    std::ostringstream out;
    if (declaration) out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

// The number after a prefix ("rId7" -> 7, "_x0000_s1026" -> 1026), or 0.
unsigned long numberAfter(std::string_view text, std::string_view prefix) {
    if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix) return 0;
    unsigned long n = 0;
    for (char c : text.substr(prefix.size())) {
        if (c < '0' || c > '9' || n > 100000000) return 0;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    return n;
}

std::string freeRelId(const pugi::xml_node& relationships) {
    unsigned long top = 0;
    for (auto r : relationships.children()) top = std::max(top, numberAfter(r.attribute("Id").value(), "rId"));
    return "rId" + std::to_string(top + 1);
}

// A new child of `parent` in the parent's own namespace: with its prefix, where it has one.
pugi::xml_node appendChild(pugi::xml_node parent, const char* local, pugi::xml_node before = {}) {
    const std::string prefix(prefixName(parent.name()));
    const std::string name = prefix.empty() ? local : prefix + ":" + local;
    return before ? parent.insert_child_before(name.c_str(), before) : parent.append_child(name.c_str());
}

bool isShape(const pugi::xml_node& n) { return localName(n.name()) == "shape"; }

// What a save knows of the package while it plans: the entry names in use (lower case, without
// the leading '/'), so that new parts get names of their own.
struct Names {
    std::set<std::string> used;
    std::string fresh(const std::string& stem, const std::string& ext) {
        for (unsigned n = 1;; ++n) {
            std::string name = stem + std::to_string(n) + ext;
            if (used.insert(lower(name)).second) return name;
        }
    }
};

// The worksheet's relationships part as a save changes it, with the relationship its
// <legacyDrawingHF> names.
struct SheetRelationships {
    std::string part;
    std::optional<zip_uint64_t> entry;
    pugi::xml_document doc;
    pugi::xml_node root;
    pugi::xml_node drawingRel;
    bool changed = false;
};

// A header and footer drawing as a save changes it (the sheet's own, or a new one), with its
// relationships.
struct HfDrawing {
    std::string part, relsPart;
    std::optional<zip_uint64_t> entry, relsEntry;
    pugi::xml_document vml, rels;
    pugi::xml_node root, relsRoot;
    unsigned long lastSpid = 0;  // the highest shape number in use
};

}  // namespace

// One save's plan of its header and footer pictures: the entry names in use, the parts it
// rewrites, adds and drops, and the content types those call for.
struct OoxmlBook::PicturePlan {
    explicit PicturePlan(OoxmlBook& owner);

    OoxmlBook& book;
    zip_t* const zip;
    const zip_int64_t count;
    Names names;
    PartChanges changes;
    std::set<std::string> droppedParts;  // lower case, with the leading '/'
    bool needRels = false, needVml = false, needPng = false, needJpeg = false;

    std::string readSmall(const std::string& part, zip_uint64_t entry);
    void parse(pugi::xml_document& doc, const std::string& xml, const std::string& part);
    void put(const std::string& part, std::optional<zip_uint64_t> entry, std::string bytes);
    void drop(zip_uint64_t entry, const std::string& part);
    bool namedElsewhere(const std::string& picture, const std::string& except);

    void planSheet(Sheet& s);
    void readSheetRelationships(const Sheet& s, SheetRelationships& rels);
    void openDrawing(HfDrawing& d);
    std::set<std::string> placePictures(const SheetState& st, HfDrawing& d, const std::string& relsNs);
    bool dropUnusedRelationships(HfDrawing& d, const std::set<std::string>& orphaned);
    void removeDrawing(SheetState& st, const HfDrawing& d, SheetRelationships& rels);
    void writeDrawing(Sheet& s, HfDrawing& d, SheetRelationships& rels, const std::string& relsNs);
    void planContentTypes();
};

OoxmlBook::PicturePlan::PicturePlan(OoxmlBook& owner)
    : book(owner), zip(owner.package->zip()), count(zip_get_num_entries(zip, 0)) {
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* n = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!n) continue;
        std::string name = n;
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!name.empty() && name[0] == '/') name.erase(0, 1);
        names.used.insert(lower(name));
    }
}

// A small part, read whole; one far larger than any drawing or relationships is refused.
std::string OoxmlBook::PicturePlan::readSmall(const std::string& part, zip_uint64_t entry) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, entry, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size > kMaxSmallPart)
        throw Error(ErrorKind::Damaged,
                    book.package->displayName() + " cannot be given header or footer pictures: its part " + part +
                        " is over 16 MB, larger than any drawing or relationships part; it is not read.");
    return book.package->readPart(part);
}

void OoxmlBook::PicturePlan::parse(pugi::xml_document& doc, const std::string& xml, const std::string& part) {
    const auto result = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) book.malformed(part, result.description());
}

// A small part to rewrite: its entry's new bytes, or a new entry.
void OoxmlBook::PicturePlan::put(const std::string& part, std::optional<zip_uint64_t> entry, std::string bytes) {
    if (entry) {
        changes.replaced[*entry] = std::move(bytes);
    } else {
        changes.added.emplace_back(part.substr(1), std::move(bytes));
        needRels = needRels || part.ends_with(".rels");
    }
}

// A part the save leaves out, and whose content type override goes with it.
void OoxmlBook::PicturePlan::drop(zip_uint64_t entry, const std::string& part) {
    changes.replaced[entry] = std::nullopt;
    droppedParts.insert(lower(part));
}

// Whether any relationships part other than `except` names a picture's file (a picture shared
// with another drawing stays).
bool OoxmlBook::PicturePlan::namedElsewhere(const std::string& picture, const std::string& except) {
    const std::string file = picture.substr(picture.rfind('/') + 1);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* n = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!n) continue;
        const std::string name = std::string("/") + n;
        if (lower(name).size() < 5 || lower(name).substr(name.size() - 5) != ".rels" || lower(name) == lower(except))
            continue;
        if (changes.replaced.count(static_cast<zip_uint64_t>(i)) && !changes.replaced[static_cast<zip_uint64_t>(i)])
            continue;
        try {
            if (readSmall(name, static_cast<zip_uint64_t>(i)).find(file) != std::string::npos) return true;
        } catch (const Error&) {
            return true;  // unreadable: kept, to be safe
        }
    }
    return false;
}

void OoxmlBook::PicturePlan::planSheet(Sheet& s) {
    SheetState& st = *s.state;
    const SheetLayout& l = st.layout;
    const EditRange hf = editRange(l), drawing = drawingHFRange(l);
    if (drawing.cut < hf.cut + hf.skip)
        book.damaged(s,
                     "holds its header and footer drawing before its header and footer, where Excel does not read it.");
    const bool strict = l.rootNamespaces.count(l.mainPrefix) &&
                        l.rootNamespaces.at(l.mainPrefix).find("purl.oclc.org") != std::string::npos;
    const std::string relsNs = strict ? kRelsNs[1] : kRelsNs[0];

    SheetRelationships rels;
    HfDrawing d;
    readSheetRelationships(s, rels);
    if (rels.drawingRel && std::string_view(rels.drawingRel.attribute("TargetMode").value()) != "External") {
        d.part = resolvePartName(s.part, rels.drawingRel.attribute("Target").value());
        d.entry = book.package->entryOf(d.part);
    }
    openDrawing(d);
    const std::set<std::string> orphaned = placePictures(st, d, relsNs);
    if (dropUnusedRelationships(d, orphaned))
        writeDrawing(s, d, rels, relsNs);
    else
        removeDrawing(st, d, rels);
    if (rels.changed) put(rels.part, rels.entry, serialize(rels.doc, true));
}

// The worksheet's relationships (new, where it has none), and the one its <legacyDrawingHF> names.
void OoxmlBook::PicturePlan::readSheetRelationships(const Sheet& s, SheetRelationships& rels) {
    const SheetLayout& l = s.state->layout;
    rels.part = relsPartOf(s.part);
    rels.entry = book.package->entryOf(rels.part);
    if (rels.entry)
        parse(rels.doc, readSmall(rels.part, *rels.entry), rels.part);
    else
        rels.doc.append_child("Relationships").append_attribute("xmlns") = kPackageRelsNs;
    rels.root = rels.doc.document_element();
    if (!l.hasLegacyDrawingHF) return;
    std::string tag = l.legacyDrawingHFTag;
    if (tag.size() >= 2 && tag[tag.size() - 2] != '/') tag.insert(tag.size() - 1, "/");
    pugi::xml_document t;
    std::string id;
    if (t.load_buffer(tag.data(), tag.size()))
        for (auto a : t.document_element().attributes())
            if (localName(a.name()) == "id" && !prefixName(a.name()).empty()) id = a.value();
    for (auto r : rels.root.children())
        if (id.size() && id == r.attribute("Id").value()) rels.drawingRel = r;
}

// The drawing at `d.entry` as it is, or a new one under a name of its own; its relationships,
// and the highest shape number it uses.
void OoxmlBook::PicturePlan::openDrawing(HfDrawing& d) {
    if (d.entry) {
        parse(d.vml, readSmall(d.part, *d.entry), d.part);
        d.relsPart = relsPartOf(d.part);
        d.relsEntry = book.package->entryOf(d.relsPart);
        if (d.relsEntry) parse(d.rels, readSmall(d.relsPart, *d.relsEntry), d.relsPart);
    } else {
        d.part = "/" + names.fresh("xl/drawings/vmlDrawing", ".vml");
        d.relsPart = relsPartOf(d.part);
        names.used.insert(lower(d.relsPart.substr(1)));
        std::string start = kVmlStart;
        const std::string number = d.part.substr(23, d.part.size() - 23 - 4);  // "/xl/drawings/vmlDrawing" N ".vml"
        start.replace(start.find('@'), 1, number);
        const std::string text = start + "</xml>";
        parse(d.vml, text, d.part);
    }
    if (!d.rels.document_element()) d.rels.append_child("Relationships").append_attribute("xmlns") = kPackageRelsNs;
    d.root = d.vml.document_element();
    d.relsRoot = d.rels.document_element();
    for (auto n : d.root.children()) {
        d.lastSpid = std::max(d.lastSpid, numberAfter(n.attribute("o:spid").value(), "_x0000_s"));
        if (localName(n.name()) == "shapelayout")
            for (auto m : n.children())
                if (localName(m.name()) == "idmap" && d.lastSpid == 0)
                    d.lastSpid =
                        std::max(d.lastSpid, 1024 * numberAfter(std::string("x") + m.attribute("data").value(), "x"));
    }
    if (d.lastSpid == 0) d.lastSpid = 1024;
}

// Each section's picture set since open: its old shape goes, and a new picture gets its part, its
// relationship and its shape. Returns the relationship ids of the shapes replaced or removed.
std::set<std::string> OoxmlBook::PicturePlan::placePictures(const SheetState& st, HfDrawing& d,
                                                            const std::string& relsNs) {
    std::set<std::string> orphaned;
    for (const auto& [section, image] : st.pictures) {
        for (pugi::xml_node n = d.root.first_child(); n;) {
            pugi::xml_node next = n.next_sibling();
            if (isShape(n) && section == n.attribute("id").value()) {
                for (auto data : n.children())
                    if (localName(data.name()) == "imagedata") orphaned.insert(data.attribute("o:relid").value());
                d.root.remove_child(n);
            }
            n = next;
        }
        if (!image) continue;
        const std::string ext = image->png ? ".png" : ".jpeg";
        (image->png ? needPng : needJpeg) = true;
        const std::string picturePart = "/" + names.fresh("xl/media/image", ext);
        changes.added.emplace_back(picturePart.substr(1), image->bytes);
        const std::string relId = freeRelId(d.relsRoot);
        pugi::xml_node rel = appendChild(d.relsRoot, "Relationship");
        rel.append_attribute("Id") = relId.c_str();
        rel.append_attribute("Type") = (relsNs + "/image").c_str();
        rel.append_attribute("Target") = relativeTarget(d.part, picturePart).c_str();

        int z = 1;
        for (auto n : d.root.children()) z += isShape(n) ? 1 : 0;
        pugi::xml_node shape = d.root.append_child("v:shape");
        shape.append_attribute("id") = section.c_str();
        shape.append_attribute("o:spid") = ("_x0000_s" + std::to_string(++d.lastSpid)).c_str();
        shape.append_attribute("type") = "#_x0000_t75";
        shape.append_attribute("style") =
            ("position:absolute;margin-left:0;margin-top:0;width:" + points(image->widthPt) +
             ";height:" + points(image->heightPt) + ";z-index:" + std::to_string(z))
                .c_str();
        pugi::xml_node data = shape.append_child("v:imagedata");
        data.append_attribute("o:relid") = relId.c_str();
        data.append_attribute("o:title") = image->title.c_str();
        pugi::xml_node lock = shape.append_child("o:lock");
        lock.append_attribute("v:ext") = "edit";
        lock.append_attribute("rotation") = "t";
    }
    return orphaned;
}

// The relationships of the shapes gone (all of them, when no shape is left), and their pictures
// where nothing else names them. Returns whether any shape is left.
bool OoxmlBook::PicturePlan::dropUnusedRelationships(HfDrawing& d, const std::set<std::string>& orphaned) {
    std::set<std::string> stillUsed;
    bool anyShape = false;
    for (auto n : d.root.children()) {
        if (!isShape(n)) continue;
        anyShape = true;
        for (auto data : n.children())
            if (localName(data.name()) == "imagedata") stillUsed.insert(data.attribute("o:relid").value());
    }
    for (pugi::xml_node r = d.relsRoot.first_child(); r;) {
        pugi::xml_node next = r.next_sibling();
        const std::string id = r.attribute("Id").value();
        if ((orphaned.count(id) || !anyShape) && !stillUsed.count(id)) {
            if (std::string_view(r.attribute("TargetMode").value()) != "External") {
                const std::string picture = resolvePartName(d.part, r.attribute("Target").value());
                if (auto e = book.package->entryOf(picture); e && !namedElsewhere(picture, d.relsPart))
                    drop(*e, picture);
            }
            d.relsRoot.remove_child(r);
        }
        r = next;
    }
    return anyShape;
}

// The last picture gone: the drawing, its relationships and the drawing element go too.
void OoxmlBook::PicturePlan::removeDrawing(SheetState& st, const HfDrawing& d, SheetRelationships& rels) {
    if (d.entry) drop(*d.entry, d.part);
    if (d.relsEntry) drop(*d.relsEntry, d.relsPart);
    if (rels.drawingRel) {
        rels.root.remove_child(rels.drawingRel);
        rels.changed = true;
    }
    if (st.layout.hasLegacyDrawingHF) st.drawingHFInsert = "";
}

// The drawing with its pictures, written with its picture frame type; a new one is named by the
// worksheet, in place of a drawing element that led nowhere.
void OoxmlBook::PicturePlan::writeDrawing(Sheet& s, HfDrawing& d, SheetRelationships& rels, const std::string& relsNs) {
    bool frame = false;
    for (auto n : d.root.children())
        frame = frame ||
                (localName(n.name()) == "shapetype" && std::string_view(n.attribute("id").value()) == "_x0000_t75");
    if (!frame) {
        pugi::xml_document t;
        const std::string text = std::string("<xml xmlns:v=\"v\" xmlns:o=\"o\">") + kShapeType + "</xml>";
        t.load_buffer(text.data(), text.size());
        pugi::xml_node first = d.root.first_child();
        while (first && localName(first.name()) == "shapelayout") first = first.next_sibling();
        if (first)
            d.root.insert_copy_before(t.document_element().first_child(), first);
        else
            d.root.append_copy(t.document_element().first_child());
    }
    put(d.part, d.entry, serialize(d.vml, false));
    put(d.relsPart, d.relsEntry, serialize(d.rels, true));
    needVml = needVml || !d.entry;
    if (d.entry) return;
    if (rels.drawingRel) rels.root.remove_child(rels.drawingRel);
    rels.changed = true;
    const std::string relId = freeRelId(rels.root);
    pugi::xml_node rel = appendChild(rels.root, "Relationship");
    rel.append_attribute("Id") = relId.c_str();
    rel.append_attribute("Type") = (relsNs + "/vmlDrawing").c_str();
    rel.append_attribute("Target") = relativeTarget(s.part, d.part).c_str();
    const SheetLayout& l = s.state->layout;
    std::string prefix;
    for (const auto& [p, uri] : l.rootNamespaces)
        if (uri == relsNs) prefix = p;
    const std::string name = (l.mainPrefix.empty() ? "" : l.mainPrefix + ":") + "legacyDrawingHF";
    s.state->drawingHFInsert = prefix.empty() ? "<" + name + " xmlns:r=\"" + relsNs + "\" r:id=\"" + relId + "\"/>"
                                              : "<" + name + " " + prefix + ":id=\"" + relId + "\"/>";
}

// The content types: the kinds of the new parts, and no overrides for the parts gone.
void OoxmlBook::PicturePlan::planContentTypes() {
    const std::string typesPart = "/[Content_Types].xml";
    const auto typesEntry = book.package->entryOf(typesPart);
    if (!typesEntry)
        throw Error(ErrorKind::Damaged, damagedPart(book.package->displayName(), typesPart, "is missing."));
    pugi::xml_document types;
    parse(types, readSmall(typesPart, *typesEntry), typesPart);
    pugi::xml_node typesRoot = types.document_element();
    bool typesChanged = false;
    for (pugi::xml_node n = typesRoot.first_child(); n;) {
        pugi::xml_node next = n.next_sibling();
        if (localName(n.name()) == "Override" && droppedParts.count(lower(n.attribute("PartName").value()))) {
            typesRoot.remove_child(n);
            typesChanged = true;
        }
        n = next;
    }
    auto needDefault = [&](bool need, const char* ext, const char* type) {
        if (!need) return;
        for (auto n : typesRoot.children())
            if (localName(n.name()) == "Default" && lower(n.attribute("Extension").value()) == ext) return;
        // Defaults come before the overrides, as Excel writes them.
        pugi::xml_node at = typesRoot.first_child();
        while (at && localName(at.name()) == "Default") at = at.next_sibling();
        pugi::xml_node d = appendChild(typesRoot, "Default", at);
        d.append_attribute("Extension") = ext;
        d.append_attribute("ContentType") = type;
        typesChanged = true;
    };
    // A package may name every relationships part by an override and have no default for them.
    needDefault(needRels, "rels", "application/vnd.openxmlformats-package.relationships+xml");
    needDefault(needVml, "vml", kVmlContentType);
    needDefault(needPng, "png", "image/png");
    needDefault(needJpeg, "jpeg", "image/jpeg");
    if (typesChanged) changes.replaced[*typesEntry] = serialize(types, true);
}

void OoxmlBook::setPicture(size_t index, const std::string& section, std::optional<HfImage> image) {
    SheetState& st = state(sheets[index]);
    st.pictures[section] = std::move(image);
    st.changed = true;
}

std::vector<std::pair<std::string, std::string>> OoxmlBook::pictureChanges(size_t index) const {
    std::vector<std::pair<std::string, std::string>> out;
    const auto& st = sheets[index].state;
    if (!st) return out;
    for (const auto& [section, image] : st->pictures) out.emplace_back(section, image ? image->title : "");
    return out;
}

OoxmlBook::PartChanges OoxmlBook::planPictures() {
    bool any = false;
    for (const auto& s : sheets) any = any || (s.state && !s.state->pictures.empty());
    if (!any) return {};
    PicturePlan plan(*this);
    for (auto& s : sheets)
        if (s.state && !s.state->pictures.empty()) plan.planSheet(s);
    plan.planContentTypes();
    return std::move(plan.changes);
}

}  // namespace qm::wb
