// The BIFF8 (and BIFF5) record layer over any bytes taken as a workbook stream. Parsing must succeed or fail
// with the engine's Error and a sentence. A stream that parses is edited (each worksheet's header
// and footer replaced, cleared, inserted or kept, by the input's size) and the edited stream,
// read through EditedStream, parses again with the same worksheets and the texts as set; an edit
// that sets nothing describes the old stream as it is.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "workbook/xls/biff8.h"
#include "workbook/error.h"

namespace {

using qm::wb::biff8::Book;
using qm::wb::biff8::EditedStream;
using qm::wb::biff8::StringReader;

const std::optional<std::string> kTexts[] = {"&LQM &P&CX&RY", "", std::nullopt, "&C\xE2\x82\xAC \xF0\x9F\x98\x80 &N",
                                             "&R\xC3\xA9t\xC3\xA9 &D"};
constexpr size_t kCount = sizeof kTexts / sizeof kTexts[0];

void checkError(const qm::wb::Error& e, const char* step) {
    QM_FUZZ_CHECK(*e.what(), "the layer failed while %s without a sentence", step);
}

const char* shown(const std::optional<std::string>& s) { return s ? s->c_str() : "(none)"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const StringReader old(std::string(reinterpret_cast<const char*>(data), size));
    std::optional<Book> book;
    try {
        book = Book::parse(old, "\"fuzz.xls\"");
    } catch (const qm::wb::Error& e) {
        checkError(e, "parsing");
        return 0;
    }

    // Nothing set: one copy of the whole stream.
    const Book::Texts none(book->sheets().size());
    const auto same = book->edit(none);
    QM_FUZZ_CHECK(
        size == 0 || (same.size() == 1 && same[0].from == 0 && same[0].length == size && same[0].bytes.empty()),
        "an edit that sets nothing makes %zu pieces", same.size());

    // A text an Excel 5.0/95 workbook's code page cannot hold is refused with its sentence, and
    // the slot kept as it is.
    const auto writable = [&](const std::optional<std::string>& text) -> std::optional<std::string> {
        if (!text) return text;
        try {
            book->checkWritable(*text, "header");
            return text;
        } catch (const qm::wb::Error& e) {
            checkError(e, "checking a text");
            QM_FUZZ_CHECK(book->biff5(), "a BIFF8 workbook refused a text: %s", e.what());
            return std::nullopt;
        }
    };
    Book::Texts texts;
    for (size_t i = 0; i < book->sheets().size(); ++i)
        texts.emplace_back(writable(kTexts[(i + size) % kCount]), writable(kTexts[(i * 3 + size / 7) % kCount]));
    const EditedStream edited(old, book->edit(texts));

    try {
        const Book again = Book::parse(edited, "\"fuzz.xls\"");
        QM_FUZZ_CHECK(again.sheets().size() == book->sheets().size(), "the edited stream has %zu worksheets, not %zu",
                      again.sheets().size(), book->sheets().size());
        const auto expected = [](const std::optional<std::string>& set, const std::optional<std::string>& was) {
            return !set ? was : set->empty() ? std::nullopt : set;
        };
        for (size_t i = 0; i < texts.size(); ++i) {
            const auto& before = book->sheets()[i];
            const auto& after = again.sheets()[i];
            QM_FUZZ_CHECK(after.name == before.name, "worksheet %zu is named \"%s\", not \"%s\"", i + 1,
                          after.name.c_str(), before.name.c_str());
            const auto header = expected(texts[i].first, before.header);
            const auto footer = expected(texts[i].second, before.footer);
            QM_FUZZ_CHECK(after.header == header, "worksheet %zu's header reads %s, not %s", i + 1, shown(after.header),
                          shown(header));
            QM_FUZZ_CHECK(after.footer == footer, "worksheet %zu's footer reads %s, not %s", i + 1, shown(after.footer),
                          shown(footer));
        }
    } catch (const qm::wb::Error& e) {
        QM_FUZZ_CHECK(false, "the edited stream cannot be read again: %s", e.what());
    }
    return 0;
}
