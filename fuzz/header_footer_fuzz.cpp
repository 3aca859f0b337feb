// The header/footer grammar over any string: splitting a stored text and joining its sections
// again gives back the same sections, but for the two endings that join mends (a lone "&" is
// dropped, an open &"font code is closed) on a section that another one follows; joining is
// stable once mended; Excel's length never exceeds the bytes and matches a UTF-16 count for
// valid UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "workbook/text/header_footer_text.h"

namespace {

using qm::wb::hf::Sections;

// Whether the codes of `text` end on a complete token, and if not, how: 'a' for a lone "&",
// 'f' for a &"font code without its closing quote. Written apart from the grammar's scanner
// so that the two can disagree.
char ending(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            ++i;
            continue;
        }
        if (i + 1 == text.size()) return 'a';
        if (text[i + 1] == '"') {
            const size_t close = text.find('"', i + 2);
            if (close == std::string_view::npos) return 'f';
            i = close + 1;
        } else {
            i += 2;  // "&&", a section code, or another code: none of them leaves anything open
        }
    }
    return 'c';
}

// Code units of valid UTF-8 in UTF-16, or -1 when the bytes are not valid UTF-8.
long utf16Units(std::string_view s) {
    long units = 0;
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int len;
        uint32_t cp;
        if (b < 0x80) {
            len = 1;
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else
            return -1;
        if (i + len > s.size()) return -1;
        for (int k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return -1;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
        units += cp >= 0x10000 ? 2 : 1;
        i += len;
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Sections s = qm::wb::hf::split(text);
    QM_FUZZ_CHECK(s.left.size() + s.center.size() + s.right.size() <= size, "split made text up");

    // What join must give back: each non-empty section followed by a non-empty one, mended.
    Sections expected = s;
    std::string* texts[3] = {&expected.left, &expected.center, &expected.right};
    int last = -1;
    for (int k = 0; k < 3; ++k)
        if (!texts[k]->empty()) last = k;
    for (int k = 0; k < last; ++k) {
        const char end = ending(*texts[k]);
        if (end == 'a') texts[k]->pop_back();
        if (end == 'f') *texts[k] += '"';
    }
    const std::string joined = qm::wb::hf::join(s);
    const Sections again = qm::wb::hf::split(joined);
    QM_FUZZ_CHECK(again == expected, "split(join(split(t))) differs from the mended sections: [%s|%s|%s] vs [%s|%s|%s]",
                  again.left.c_str(), again.center.c_str(), again.right.c_str(), expected.left.c_str(),
                  expected.center.c_str(), expected.right.c_str());
    QM_FUZZ_CHECK(qm::wb::hf::join(again) == joined, "join is not stable once mended");

    const size_t units = qm::wb::hf::excelLength(text);
    QM_FUZZ_CHECK(units <= size, "more UTF-16 units than bytes");
    const long reference = utf16Units(text);
    QM_FUZZ_CHECK(reference < 0 || units == static_cast<size_t>(reference), "Excel's length %zu, UTF-16 units %ld",
                  units, reference);
    return 0;
}
