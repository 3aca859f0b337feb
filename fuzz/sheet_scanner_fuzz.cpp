// The worksheet scanner over any bytes. The first byte picks the size of the pieces the part is
// fed in; the rest is the part. Whatever the bytes, the scanner either throws a PartFault
// with a description or gives a layout that points inside the part, and it gives the same
// answer whether the part comes in one piece or in many.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "workbook/ooxml/sheet_scanner.h"

namespace {

struct Outcome {
    std::optional<qm::wb::SheetLayout> layout;
    std::string error;
    std::optional<uint64_t> editPoint;
};

Outcome scan(std::string_view xml, size_t piece) {
    Outcome out;
    try {
        qm::wb::SheetScanner scanner;
        for (size_t i = 0; i < xml.size(); i += piece) scanner.feed(xml.substr(i, piece));
        out.editPoint = scanner.editPoint();
        out.layout = scanner.finish();
    } catch (const qm::wb::PartFault& e) {
        out.error = e.what();
        QM_FUZZ_CHECK(!out.error.empty(), "a scanner fault without a description");
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    const std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Outcome whole = scan(xml, xml.size() + 1);
    const Outcome pieces = scan(xml, piece);
    QM_FUZZ_CHECK(whole.layout.has_value() == pieces.layout.has_value(),
                  "fed whole the part %s, in pieces of %zu it %s", whole.layout ? "scans" : whole.error.c_str(), piece,
                  pieces.layout ? "scans" : pieces.error.c_str());
    if (!whole.layout) return 0;

    const qm::wb::SheetLayout& a = *whole.layout;
    const qm::wb::SheetLayout& b = *pieces.layout;
    QM_FUZZ_CHECK(a.size == xml.size() && b.size == xml.size(), "the layout's size is not the part's");
    QM_FUZZ_CHECK(a.hasHeaderFooter == b.hasHeaderFooter && a.headerFooterBegin == b.headerFooterBegin &&
                      a.headerFooterEnd == b.headerFooterEnd && a.headerFooterBytes == b.headerFooterBytes &&
                      a.insertAt == b.insertAt && a.mainPrefix == b.mainPrefix && a.rootNamespaces == b.rootNamespaces,
                  "the layout depends on the pieces (%zu bytes each)", piece);
    QM_FUZZ_CHECK(a.insertAt <= a.size, "the insertion point lies past the part");
    if (a.hasHeaderFooter) {
        QM_FUZZ_CHECK(a.headerFooterBegin < a.headerFooterEnd && a.headerFooterEnd <= a.size,
                      "the element's bounds are outside the part");
        QM_FUZZ_CHECK(xml.substr(a.headerFooterBegin, a.headerFooterEnd - a.headerFooterBegin) == a.headerFooterBytes,
                      "the element's bytes are not the part's bytes at its bounds");
        QM_FUZZ_CHECK(xml[a.headerFooterBegin] == '<' && xml[a.headerFooterEnd - 1] == '>',
                      "the element does not start with '<' and end with '>'");
    }
    // The edit point, once known while feeding, is the one the whole scan settles on.
    const uint64_t edit = a.hasHeaderFooter ? a.headerFooterBegin : a.insertAt;
    QM_FUZZ_CHECK(!whole.editPoint || *whole.editPoint == edit, "the edit point changed after it was known");
    QM_FUZZ_CHECK(!pieces.editPoint || *pieces.editPoint == edit, "the edit point changed after it was known");
    return 0;
}
