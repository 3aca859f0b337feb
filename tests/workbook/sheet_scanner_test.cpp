/*
 * Feeds worksheet XML to a SheetScanner in pieces of chosen sizes and checks the SheetLayout that
 * finish() returns. That layout holds the span of the header-footer drawing element, the span and
 * bytes of an existing headerFooter element or else the offset where a new one would go, the main
 * namespace's prefix and the total size. Every case is scanned at several piece sizes, down to
 * single bytes, and must give the same answer each time, so state carried across feed() calls is
 * exercised. Input that is not a well-formed worksheet in a known namespace must make the scan
 * throw, and a UTF-16 part is refused as an unsupported format.
 */
#include "workbook/ooxml/sheet_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::wb {
namespace {

// The transitional and strict main namespaces, both accepted on a worksheet root, and the
// markup-compatibility namespace used to wrap elements in AlternateContent.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
const std::string kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Feeds `xml` as consecutive pieces of `chunk` bytes, the last possibly shorter, then calls
// finish(); an empty string feeds nothing, so only finish() sees it.
SheetLayout scan(const std::string& xml, size_t chunk) {
    SheetScanner s;
    for (size_t i = 0; i < xml.size(); i += chunk) s.feed(std::string_view(xml).substr(i, chunk));
    return s.finish();
}

// One layout expectation; `mainPrefix` is empty when the main namespace is the default one, and
// `insertBefore` is consulted only when no headerFooter element is expected.
struct LayoutCase {
    const char* what;
    std::string xml;
    std::string headerFooter;  // expected element bytes, or "" for none
    std::string insertBefore;  // the text a new element goes in front of (first occurrence)
    std::string mainPrefix;
};

// The header and footer drawing's element, as a save of pictures replaces it: its span in the
// part, whether it closes itself or has an end tag, wherever the pieces break.
TEST(SheetScanner, SpansTheHeaderFooterDrawingWhateverItsForm) {
    // The element always follows this prefix directly, so its expected begin is ws.size() and its
    // exclusive end is that plus the element's length.
    const std::string ws = "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"r\"><sheetData/>";
    // Self-closing, self-closing with a space, empty with an end tag, and with content and a space
    // before the end tag's '>'.
    for (const std::string element : {"<legacyDrawingHF r:id=\"rId1\"/>", "<legacyDrawingHF r:id=\"rId1\" />",
                                      "<legacyDrawingHF r:id=\"rId1\"></legacyDrawingHF>",
                                      "<legacyDrawingHF r:id=\"rId1\">\n</legacyDrawingHF >"}) {
        const std::string xml = ws + element + "<tableParts/></worksheet>";
        // Single bytes, seven-byte pieces and the whole part, so tags and attribute values are
        // split at many points.
        for (size_t chunk : {size_t{1}, size_t{7}, xml.size()}) {
            SCOPED_TRACE(element + " in pieces of " + std::to_string(chunk));
            const SheetLayout layout = scan(xml, chunk);
            ASSERT_TRUE(layout.hasLegacyDrawingHF);
            EXPECT_EQ(layout.legacyDrawingHFBegin, ws.size());
            EXPECT_EQ(layout.legacyDrawingHFEnd, ws.size() + element.size());
        }
    }
}

TEST(SheetScanner, FindsTheHeaderFooterOrItsPlaceWhateverTheChunking) {
    const std::string ws = "<worksheet xmlns=\"" + kMain + "\">";
    // The expected insertion point is the first element that must follow headerFooter, or the
    // root's end tag when none does; a headerFooter inside a custom view or in another namespace
    // counts as absent.
    const std::vector<LayoutCase> cases = {
        {"no element, nothing after it", ws + "<sheetData/></worksheet>", "", "</worksheet>", ""},
        {"goes before rowBreaks",
         ws + "<sheetData><row r=\"1\"/></sheetData><pageMargins left=\"1\"/><pageSetup/><rowBreaks "
              "count=\"1\"/></worksheet>",
         "", "<rowBreaks", ""},
        {"goes before drawing, after pageSetup",
         ws + "<sheetData/><pageSetup/><drawing r:id=\"x\"/><legacyDrawingHF/></worksheet>", "", "<drawing", ""},
        {"goes before extLst", ws + "<sheetData/><extLst><ext/></extLst></worksheet>", "", "<extLst", ""},
        {"existing element with texts",
         ws + "<sheetData/><headerFooter "
              "differentFirst=\"1\"><oddHeader>&amp;LA</oddHeader></headerFooter><rowBreaks/></worksheet>",
         "<headerFooter differentFirst=\"1\"><oddHeader>&amp;LA</oddHeader></headerFooter>", "<rowBreaks", ""},
        {"self-closing element", ws + "<sheetData/><headerFooter/></worksheet>", "<headerFooter/>", "</worksheet>", ""},
        {"prefixed names",
         "<x:worksheet xmlns:x=\"" + kMain +
             "\"><x:sheetData/><x:headerFooter><x:oddFooter>F</x:oddFooter></x:headerFooter></x:worksheet>",
         "<x:headerFooter><x:oddFooter>F</x:oddFooter></x:headerFooter>", "</x:worksheet>", "x"},
        {"strict namespace", "<worksheet xmlns=\"" + kStrict + "\"><sheetData/><tableParts/></worksheet>", "",
         "<tableParts", ""},
        {"byte-order mark, declaration, comments, CDATA and '>' in attributes",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- <headerFooter> in a comment -->" + ws +
             "<sheetData><row><c t=\"inlineStr\" "
             "s=\"a>b\"><is><t><![CDATA[</worksheet><rowBreaks/>]]></t></is></c></row></sheetData>"
             "<!-- <rowBreaks/> --><?pi <drawing/>?></worksheet>",
         "", "</worksheet>", ""},
        {"look-alikes of the sheetData end tag inside CDATA, a comment and a processing instruction",
         ws +
             "<sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t><![CDATA[</sheetData><rowBreaks/>]]></t></is></c></row>"
             "<!-- </sheetData><headerFooter/> --><row r=\"2\"/><?x </sheetData><tableParts/>?></sheetData>"
             "<pageSetup/><drawing/></worksheet>",
         "", "<drawing/></worksheet>", ""},
        {"prefixed sheetData with many rows",
         "<x:worksheet xmlns:x=\"" + kMain + "\"><x:sheetData>" +
             [] {
                 // Three hundred prefixed rows make sheetData span many pieces at every size
                 // before the prefixed headerFooter is reached.
                 std::string rows;
                 for (int r = 1; r <= 300; ++r)
                     rows += "<x:row r=\"" + std::to_string(r) + "\"><x:c><x:v>" + std::to_string(r) +
                             "</x:v></x:c></x:row>";
                 return rows;
             }() +
             "</x:sheetData><x:headerFooter><x:oddHeader>H</x:oddHeader></x:headerFooter></x:worksheet>",
         "<x:headerFooter><x:oddHeader>H</x:oddHeader></x:headerFooter>", "", "x"},
        {"elements of custom views are not the sheet's own",
         ws + "<customSheetViews><customSheetView><headerFooter><oddHeader>view</oddHeader></headerFooter></"
              "customSheetView></customSheetViews>"
              "<sheetData/></worksheet>",
         "", "</worksheet>", ""},
        {"a headerFooter of another namespace is not ours",
         ws + "<sheetData/><o:headerFooter xmlns:o=\"urn:other\"/></worksheet>", "", "</worksheet>", ""},
        {"controls wrapped in mc:AlternateContent",
         ws + "<sheetData/><pageSetup/><mc:AlternateContent xmlns:mc=\"" + kMc +
             "\"><mc:Choice Requires=\"x14\"><controls/></mc:Choice></mc:AlternateContent></worksheet>",
         "", "<mc:AlternateContent", ""},
    };
    for (const auto& c : cases) {
        // Besides 1, 7 and the whole part, 37-byte pieces break the longer cases at still other
        // offsets.
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{37}, c.xml.size()}) {
            SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
            SheetLayout l = scan(c.xml, chunk);
            // size counts every byte fed, the byte-order mark included.
            EXPECT_EQ(l.size, c.xml.size());
            EXPECT_EQ(l.mainPrefix, c.mainPrefix);
            EXPECT_EQ(l.hasHeaderFooter, !c.headerFooter.empty());
            if (l.hasHeaderFooter) {
                // The element is checked twice: the bytes the scanner kept, and the span it
                // reports into the original text.
                EXPECT_EQ(l.headerFooterBytes, c.headerFooter);
                EXPECT_EQ(c.xml.substr(l.headerFooterBegin, l.headerFooterEnd - l.headerFooterBegin), c.headerFooter);
            } else {
                // CDATA and comments above hold look-alikes: the real one is the last occurrence
                // for the end tag, the first one outside them otherwise.
                size_t expected = c.insertBefore == "</worksheet>" || c.insertBefore == "</x:worksheet>"
                                      ? c.xml.rfind(c.insertBefore)
                                      : c.xml.find(c.insertBefore);
                EXPECT_EQ(l.insertAt, expected);
            }
        }
    }
}

// Each case is fed in five-byte pieces and must throw std::runtime_error: no input, a document
// type declaration with an entity, input ending inside an element or tag, a wrong or
// namespace-less root, unmatched end tags, a '<' inside a tag and an unquoted attribute value.
TEST(SheetScanner, RefusesWhatIsNotAWellFormedWorksheet) {
    const std::string ws = "<worksheet xmlns=\"" + kMain + "\">";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"document type", "<!DOCTYPE worksheet [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + ws + "</worksheet>"},
        {"truncated", ws + "<sheetData><row r=\"1\">"},
        {"truncated inside a tag", ws + "<sheetData><row r=\"1"},
        {"another root", "<workbook xmlns=\"" + kMain + "\"></workbook>"},
        {"root in no namespace", "<worksheet><sheetData/></worksheet>"},
        {"end tag without start", ws + "</sheetData></worksheet></worksheet>"},
        {"'<' inside a tag", ws + "<sheetData <row/></worksheet>"},
        {"unquoted attribute on the root", "<worksheet xmlns=" + kMain + "></worksheet>"},
    };
    for (const auto& [what, xml] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(scan(xml, 5), std::runtime_error);
    }
}

}  // namespace
}  // namespace qm::wb

namespace qm::wb {
namespace {

// Cell data is skipped, not checked; a piece that ends near a '<' in it must not make the
// scanner check it after all: the result is the same wherever the pieces end.
TEST(SheetScanner, CellDataIsJudgedAlikeWherePiecesEnd) {
    // Each case puts malformed-looking markup inside sheetData; the scan of the whole part is the
    // reference, and it must not be a refusal.
    const std::string ws = "<worksheet xmlns=\"" + kMain + "\"><sheetData>";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a tag cut short by another", ws + "<in\xAC</sheetData></worksheet>"},
        {"a quote after '<'", ws + "<\"</sheetData><pageSetup/></worksheet>"},
        {"an end tag that is not sheetData's", ws + "<row></rowx></sheetDatum></sheetData></worksheet>"},
        {"an end tag that runs into sheetData's", ws + "<c></c </sheetData></worksheet>"},
    };
    // What a scan in pieces of `chunk` bytes finds: where the element goes, or that it fails.
    const auto outcome = [](const std::string& xml, size_t chunk) -> std::string {
        try {
            const SheetLayout layout = scan(xml, chunk);
            // Both the insertion offset and the kept element go into the string, so a difference
            // in either between piece sizes shows as a mismatch.
            return "insert at " + std::to_string(layout.insertAt) + ", element \"" + layout.headerFooterBytes + "\"";
        } catch (const std::runtime_error&) {
            return "refused";
        }
    };
    for (const auto& [what, xml] : cases) {
        SCOPED_TRACE(what);
        const std::string whole = outcome(xml, xml.size());
        EXPECT_NE(whole, "refused");
        // Every piece size from 1 to one byte short of the whole is tried, so every break point
        // inside the odd markup is covered.
        for (size_t chunk = 1; chunk < xml.size(); ++chunk) EXPECT_EQ(outcome(xml, chunk), whole) << chunk;
    }
    // So is a part stored as UTF-16, told by its first two bytes even when they come apart.
    const std::string utf16("\xFF\xFE<\0w\0s\0/\0>\0", 12);
    // At a piece size of 1 the two-byte mark arrives in two separate feeds, which must still be
    // recognised.
    for (size_t chunk = 1; chunk <= utf16.size(); ++chunk) {
        try {
            scan(utf16, chunk);
            ADD_FAILURE() << "a UTF-16 part was read, in pieces of " << chunk;
        } catch (const qm::wb::PartFault& e) {
            EXPECT_EQ(e.kind(), qm::wb::ErrorKind::UnsupportedFormat) << chunk;
        }
    }
}

}  // namespace
}  // namespace qm::wb
