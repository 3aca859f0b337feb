#include "corpus/stamped_copy.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "fixtures/zip_reader.h"
#include "workbook/compound/cfb.h"
#include "workbook/crypto/stream_cipher.h"
#include "workbook/passwords.h"
#include "workbook/xls/xls_crypto.h"
#include "workbook/error.h"
#include "workbook/ooxml/sheet_scanner.h"
#include "workbook/xlsb/biff12.h"

namespace qm::test::corpus {

namespace fs = std::filesystem;
namespace cfb = wb::cfb;
namespace b = wb::biff12;
namespace biff8 = wb::biff8;
namespace crypto = wb::crypto;
using wb::kExcelDefaultPassword;

namespace {

// A package.

wb::SheetLayout scan(const std::string& part) {
    wb::SheetScanner scanner;
    scanner.feed(part);
    return scanner.finish();
}

// The start tag's attributes and the children other than the odd-page header and footer.
std::string keptOf(const std::string& element) {
    if (element.empty()) return {};
    pugi::xml_document doc;
    if (!doc.load_buffer(element.data(), element.size(), pugi::parse_default | pugi::parse_ws_pcdata))
        return "(not XML) " + element;
    std::string out;
    const auto root = doc.document_element();
    for (auto a : root.attributes()) out += std::string(" ") + a.name() + "=" + a.value();
    for (auto child : root.children()) {
        if (child.type() != pugi::node_element) continue;  // blanks between the children
        const std::string name = child.name();
        const std::string local = name.substr(name.find(':') + 1);
        if (local == "oddHeader" || local == "oddFooter") continue;
        out += " <" + name + ">" + child.child_value();
    }
    return out;
}

std::string elementName(const std::string& element) {
    const auto end = element.find_first_of(" \t\r\n/>", 1);
    return element.substr(1, end - 1);
}

// The worksheet part is the source with only its <headerFooter> replaced (or added).
void expectOnlyHeaderFooterChanged(const std::string& before, const std::string& after) {
    const wb::SheetLayout a = scan(before), b = scan(after);
    ASSERT_TRUE(b.hasHeaderFooter);
    EXPECT_EQ(keptOf(a.headerFooterBytes), keptOf(b.headerFooterBytes));
    if (a.hasHeaderFooter) {
        EXPECT_EQ(elementName(b.headerFooterBytes), elementName(a.headerFooterBytes));
        EXPECT_EQ(b.headerFooterBegin, a.headerFooterBegin);
        EXPECT_TRUE(after.compare(0, b.headerFooterBegin, before, 0, a.headerFooterBegin) == 0)
            << "the bytes before <headerFooter> differ";
        EXPECT_TRUE(after.compare(b.headerFooterEnd, std::string::npos, before, a.headerFooterEnd) == 0)
            << "the bytes after <headerFooter> differ";
    } else {
        EXPECT_EQ(elementName(b.headerFooterBytes), (a.mainPrefix.empty() ? "" : a.mainPrefix + ":") + "headerFooter");
        EXPECT_EQ(b.headerFooterBegin, a.insertAt);
        std::string cut = after;
        cut.erase(b.headerFooterBegin, b.headerFooterEnd - b.headerFooterBegin);
        EXPECT_TRUE(cut == before) << "the part with the new <headerFooter> cut out is not the source";
    }
}

// A binary workbook.

// A worksheet part's records with the sheet's own header and footer record (and the end record
// right after it) taken out, as raw bytes; and that record.
struct Stripped {
    std::string rest;
    std::optional<std::string> headerFooter;
};

Stripped strip(const std::string& part) {
    Stripped s;
    uint64_t pos = 0;
    int views = 0;
    bool ended = false, dropEnd = false;
    while (auto r = b::nextRecord(part, pos)) {
        const std::string raw = part.substr(r->begin, pos - r->begin);
        if (std::exchange(dropEnd, false) && r->type == b::kEndHeaderFooter) continue;
        if (r->type == b::kBeginUserSheetViews || r->type == b::kBeginUserSheetView) ++views;
        if ((r->type == b::kEndUserSheetViews || r->type == b::kEndUserSheetView) && views > 0) --views;
        if (!ended && views == 0 && r->type == b::kBeginHeaderFooter && !s.headerFooter) {
            s.headerFooter = raw;
            dropEnd = true;
            continue;
        }
        if (views == 0 && r->type == b::kEndSheet) ended = true;
        s.rest += raw;
    }
    return s;
}

// A legacy workbook.

uint16_t u16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | static_cast<uint32_t>(u16(s, at + 2)) << 16; }

struct Record {
    uint16_t type;
    uint64_t at;  // the record's offset in the stream
    std::string data;
    bool pageText;  // the HEADER or FOOTER of a worksheet's own page setup
};

// The records of a Workbook stream, read here on their own: a worksheet's own HEADER and FOOTER
// are the first of each in its substream outside any nested BOF (an embedded chart) and custom
// view.
std::vector<Record> records(const std::string& stream) {
    std::vector<Record> out;
    int depth = 0;
    bool worksheet = false, inView = false, seenHeader = false, seenFooter = false;
    for (uint64_t at = 0; at + 4 <= stream.size();) {
        const uint16_t type = u16(stream, at), length = u16(stream, at + 2);
        if (at + 4 + length > stream.size()) break;
        Record r{type, at, stream.substr(at + 4, length), false};
        if (type == 0x0809) {
            if (++depth == 1) {
                worksheet = length >= 4 && u16(r.data, 2) == 0x0010;
                seenHeader = seenFooter = false;
            }
        } else if (type == 0x000A) {
            --depth;
        } else if (type == 0x01AA || type == 0x01AB) {
            inView = type == 0x01AA;
        } else if (worksheet && depth == 1 && !inView && type == 0x0014 && !seenHeader) {
            r.pageText = seenHeader = true;
        } else if (worksheet && depth == 1 && !inView && type == 0x0015 && !seenFooter) {
            r.pageText = seenFooter = true;
        }
        out.push_back(std::move(r));
        at += 4 + length;
    }
    return out;
}

// The workbook stream: "Workbook", or the "Book" of an Excel 5.0/95 workbook; decrypted where
// Excel's default password protects it (each save protects it again with a fresh salt, so only
// what it holds can be compared).
std::string workbookStream(const cfb::CompoundFile& f) {
    const std::string stream = f.readStream({f.find({"Workbook"}) ? "Workbook" : "Book"});
    const biff8::StringReader stored(stream);
    const std::optional<biff8::RecordPlace> filePass = biff8::findFilePass(stored);
    if (!filePass) return stream;
    const auto cipher = crypto::StreamCipher::read(stream.substr(filePass->at + 4, filePass->length));
    if (!cipher->unlock(kExcelDefaultPassword)) return stream;
    return biff8::readAll(biff8::DecryptedStream(stored, *cipher, *filePass));
}

// The output's Workbook stream is the source's, record for record, but for the worksheets' own
// headers and footers (changed, or new) and the stream positions in BoundSheet8 and INDEX, each
// of which must name a record of the kind it named before.
void expectOnlyPageTextsChanged(const std::string& before, const std::string& after) {
    const std::vector<Record> a = records(before), b = records(after);
    // INDEX's positions follow its row numbers, which take 2 bytes each in BIFF5 (a BOF of version
    // 0x0500) and 4 in BIFF8.
    const size_t positions = before.size() >= 6 && u16(before, 4) < 0x0600 ? 8 : 12;
    std::map<uint64_t, uint16_t> typeAtA, typeAtB;
    for (const Record& r : a) typeAtA[r.at] = r.type;
    for (const Record& r : b) typeAtB[r.at] = r.type;
    auto kindAt = [](const std::map<uint64_t, uint16_t>& at, uint64_t pos) -> int {
        const auto it = at.find(pos);
        return it == at.end() ? -1 : it->second;
    };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const Record &x = a[i], &y = b[j];
        if (x.type != y.type) {
            // Only a worksheet's own header or footer may be new.
            ASSERT_TRUE(y.pageText) << "record " << j << " of type " << y.type << " where the source has " << x.type;
            ++j;
            continue;
        }
        SCOPED_TRACE("record " + std::to_string(i) + " of type " + std::to_string(x.type));
        if (x.pageText) {
            EXPECT_TRUE(y.pageText);
        } else if (x.type == 0x002F) {
            // The same encryption, with a new salt and verifier.
            EXPECT_EQ(x.data.substr(0, 6), y.data.substr(0, 6));
            EXPECT_EQ(x.data.size(), y.data.size());
        } else if (x.type == 0x0085 && x.data.size() >= 4 && y.data.size() == x.data.size()) {
            EXPECT_EQ(x.data.substr(4), y.data.substr(4));
            EXPECT_EQ(kindAt(typeAtB, u32(y.data, 0)), kindAt(typeAtA, u32(x.data, 0))) << "a sheet's position";
        } else if (x.type == 0x020B && x.data.size() >= positions + 4 && y.data.size() == x.data.size()) {
            EXPECT_EQ(x.data.substr(0, positions), y.data.substr(0, positions));
            for (size_t k = positions; k + 4 <= x.data.size(); k += 4) {
                if (u32(x.data, k) == 0) continue;
                EXPECT_EQ(kindAt(typeAtB, u32(y.data, k)), kindAt(typeAtA, u32(x.data, k))) << "index entry " << k;
            }
        } else {
            EXPECT_TRUE(x.data == y.data) << "the record's bytes differ";
        }
        ++i, ++j;
    }
    EXPECT_EQ(i, a.size()) << "records of the source missing in the output";
    for (; j < b.size(); ++j) EXPECT_TRUE(b[j].pageText) << "an extra record of type " << b[j].type;
    // Bytes after the last whole record (padding some producers leave) are kept too.
    const uint64_t tailA = a.empty() ? 0 : a.back().at + 4 + a.back().data.size();
    const uint64_t tailB = b.empty() ? 0 : b.back().at + 4 + b.back().data.size();
    EXPECT_TRUE(before.substr(tailA) == after.substr(tailB)) << "the bytes after the last record differ";
}

// Every entry of the container but the Workbook stream (and the root, which holds the mini
// stream) is as it was, and every other stream holds the same bytes.
void expectOtherStreamsKept(const cfb::CompoundFile& before, const cfb::CompoundFile& after) {
    ASSERT_EQ(after.entries().size(), before.entries().size());
    const auto workbook = before.find({"Workbook"}) ? before.find({"Workbook"}) : before.find({"Book"});
    for (size_t i = 0; i < before.entries().size(); ++i) {
        const cfb::Entry &x = before.entries()[i], &y = after.entries()[i];
        SCOPED_TRACE("entry " + x.name);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.left, y.left);
        EXPECT_EQ(x.right, y.right);
        EXPECT_EQ(x.child, y.child);
        if (i == 0 || (workbook && i == *workbook) || x.type != cfb::EntryType::Stream) continue;
        EXPECT_EQ(x.size, y.size);
        EXPECT_TRUE(before.readStream(x.id) == after.readStream(y.id)) << "the stream's bytes differ";
    }
}

}  // namespace

std::vector<std::string> expectPackageChangedOnlyInHeaders(const std::string& source, const std::string& copy,
                                                           const Snapshot& before, const Expected& expected) {
    std::map<std::string, ZipEntry> from, result;
    std::vector<std::string> parts;
    try {
        from = readZip(source);
        parts = worksheetEntries(from);
        result = readZip(copy);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the package cannot be inspected: " << e.what();
        return {};
    }
    EXPECT_EQ(parts.size(), before.names.size()) << "worksheets found by the engine and by the relationships";

    // The same names; the stored bytes unchanged but in the worksheets written, which differ
    // where their texts do.
    std::set<std::string> written, changed;
    for (std::size_t p = 0; p < std::min({parts.size(), expected.touched.size(), before.sections.size()}); ++p) {
        if (!expected.touched[p][0] && !expected.touched[p][1]) continue;
        written.insert(parts[p]);
        if (expected.sheets[p] != before.sections[p]) changed.insert(parts[p]);
    }
    std::vector<std::string> sourceNames, resultNames;
    for (const auto& [name, entry] : from) sourceNames.push_back(name);
    for (const auto& [name, entry] : result) resultNames.push_back(name);
    EXPECT_EQ(resultNames, sourceNames);
    for (const auto& [name, entry] : from) {
        SCOPED_TRACE(name);
        const auto it = result.find(name);
        if (it == result.end()) continue;
        if (written.count(name)) {
            if (changed.count(name)) {
                EXPECT_TRUE(it->second.data != entry.data) << "the stamped worksheet is unchanged";
            }
            const auto crc = crc32(0, reinterpret_cast<const Bytef*>(it->second.data.data()),
                                   static_cast<uInt>(it->second.data.size()));
            EXPECT_EQ(it->second.crc, crc) << "the CRC stored for the new part is wrong";
            expectOnlyHeaderFooterChanged(entry.data, it->second.data);
        } else {
            EXPECT_EQ(it->second.crc, entry.crc);
            EXPECT_EQ(it->second.method, entry.method);
            EXPECT_TRUE(it->second.compressed == entry.compressed) << "stored bytes differ";
        }
    }
    return parts;
}

void expectBinaryChangedOnlyInHeaders(const std::string& source, const std::string& copy) {
    const auto before = readZip(source);
    const auto after = readZip(copy);
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, e] : before) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(after.count(name));
        const ZipEntry& a = after.at(name);
        if (a.compressed == e.compressed) continue;
        ASSERT_NE(name.find("worksheets/"), std::string::npos) << "a part other than a worksheet changed";
        const Stripped x = strip(e.data), y = strip(a.data);
        EXPECT_EQ(x.rest, y.rest) << "the worksheet changed outside its header and footer";
        ASSERT_TRUE(y.headerFooter);
        const b::HeaderFooterRecord n = b::parseHeaderFooter(*y.headerFooter);
        if (x.headerFooter) {
            const b::HeaderFooterRecord o = b::parseHeaderFooter(*x.headerFooter);
            EXPECT_EQ(n.flags, o.flags);
            for (size_t k = 2; k < 6; ++k) EXPECT_EQ(n.stored[k], o.stored[k]) << k;
            EXPECT_EQ(n.trailing, o.trailing);
        } else {
            EXPECT_EQ(n.flags, b::kNewHeaderFooterFlags);
            for (size_t k = 2; k < 6; ++k) EXPECT_FALSE(n.texts[k]) << k;
        }
    }
}

void expectLegacyChangedOnlyInPageTexts(const std::string& source, const std::string& copy) {
    try {
        const cfb::CompoundFile from = cfb::CompoundFile::open(source);
        const cfb::CompoundFile result = cfb::CompoundFile::open(copy);
        expectOtherStreamsKept(from, result);
        expectOnlyPageTextsChanged(workbookStream(from), workbookStream(result));
    } catch (const wb::Error& e) {
        ADD_FAILURE() << "the output cannot be inspected: " << e.what();
    }
}

bool holdsBiff5(const fs::path& path) {
    try {
        const cfb::CompoundFile f = cfb::CompoundFile::open(path.string());
        if (!f.find({"Workbook"})) return f.find({"Book"}).has_value();
        const auto id = *f.find({"Workbook"});
        if (f.streamSize(id) < 6) return false;
        char head[6];
        f.readStreamAt(id, 0, head, sizeof head);
        return u16(std::string(head, 6), 0) == 0x0809 && u16(std::string(head, 6), 4) == 0x0500;
    } catch (const wb::Error&) {
        return false;
    }
}

}  // namespace qm::test::corpus
