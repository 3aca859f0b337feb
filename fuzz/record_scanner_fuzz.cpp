// The record scanner of binary worksheets over any bytes. The first byte picks the size of the
// pieces the part is fed in; the rest is the part. Whatever the bytes, the scanner either throws
// a PartFault with a description or gives a layout inside the part, the same whether the part
// comes whole or in pieces. A header and footer record it finds either is refused as damaged or
// is taken apart and written again into a record that reads back the same; the same bytes read
// as a workbook part list sheets or are refused, never anything else.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "workbook/xlsb/biff12.h"

namespace b = qm::wb::biff12;

namespace {

struct Outcome {
    std::optional<qm::wb::SheetLayout> layout;
    std::string error;
    std::optional<uint64_t> editPoint;
};

Outcome scan(std::string_view part, size_t piece) {
    Outcome out;
    try {
        b::RecordScanner scanner;
        for (size_t i = 0; i < part.size(); i += piece) {
            scanner.feed(part.substr(i, piece));
            // Once known, the edit point stays where it is.
            if (out.editPoint) QM_FUZZ_CHECK(scanner.editPoint() == out.editPoint, "the edit point moved");
            out.editPoint = scanner.editPoint();
        }
        out.layout = scanner.finish();
    } catch (const qm::wb::PartFault& e) {
        out.error = e.what();
        QM_FUZZ_CHECK(!out.error.empty(), "a refusal without a description");
    }
    return out;
}

void checkHeaderFooter(const std::string& record) {
    b::HeaderFooterRecord r;
    try {
        r = b::parseHeaderFooter(record);
    } catch (const qm::wb::PartFault&) {
        return;
    }
    // Written again (with each text re-encoded from its UTF-8), it reads back the same.
    b::HeaderFooterRecord again = r;
    for (size_t k = 0; k < 6; ++k)
        if (r.texts[k] && !r.texts[k]->empty()) again.stored[k] = b::nullableWideString(r.texts[k]);
    const b::HeaderFooterRecord back = b::parseHeaderFooter(b::renderHeaderFooter(again));
    QM_FUZZ_CHECK(back.flags == r.flags && back.trailing == r.trailing, "flags or trailing bytes changed");
    for (size_t k = 0; k < 6; ++k) QM_FUZZ_CHECK(back.texts[k] == r.texts[k], "text %zu reads back otherwise", k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 64;
    const std::string_view part(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Outcome whole = scan(part, part.size() + 1);
    const Outcome pieces = scan(part, piece);
    QM_FUZZ_CHECK(whole.layout.has_value() == pieces.layout.has_value() && whole.error == pieces.error,
                  "fed whole the part gives \"%s\", in pieces of %zu \"%s\"", whole.error.c_str(), piece,
                  pieces.error.c_str());
    try {
        b::workbookSheets(part);
    } catch (const qm::wb::PartFault&) {
    }
    if (!whole.layout) return 0;

    const qm::wb::SheetLayout& a = *whole.layout;
    const qm::wb::SheetLayout& c = *pieces.layout;
    QM_FUZZ_CHECK(a.size == part.size() && c.size == part.size(), "the layout's size is not the part's");
    QM_FUZZ_CHECK(a.hasHeaderFooter == c.hasHeaderFooter && a.headerFooterBegin == c.headerFooterBegin &&
                      a.headerFooterEnd == c.headerFooterEnd && a.headerFooterBytes == c.headerFooterBytes &&
                      a.insertAt == c.insertAt,
                  "the layout depends on the pieces (%zu bytes each)", piece);
    QM_FUZZ_CHECK(a.insertAt <= a.size, "the insertion point lies past the part");
    const uint64_t edit = a.hasHeaderFooter ? a.headerFooterBegin : a.insertAt;
    QM_FUZZ_CHECK(!whole.editPoint || *whole.editPoint == edit, "the edit point changed after it was known");
    QM_FUZZ_CHECK(!pieces.editPoint || *pieces.editPoint == edit, "the edit point changed after it was known");
    if (a.hasHeaderFooter) {
        QM_FUZZ_CHECK(a.headerFooterBegin < a.headerFooterEnd && a.headerFooterEnd <= a.size,
                      "the record's bounds are outside the part");
        QM_FUZZ_CHECK(part.substr(a.headerFooterBegin, a.headerFooterEnd - a.headerFooterBegin) == a.headerFooterBytes,
                      "the record's bytes are not the part's bytes at its bounds");
        checkHeaderFooter(a.headerFooterBytes);
    }
    return 0;
}
