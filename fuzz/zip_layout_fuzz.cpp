// The direct writer's reading of a zip file's layout, over any bytes, and its writing of what it
// accepts. An accepted layout must lie inside the input, its entries apart, and libzip must read
// the input with the same entries (the engine reads such packages without libzip and opens
// libzip on them only when it needs it); a copy written from
// it (every third entry given new content, stored or deflated as the entry was) must be read
// again by the same reader and by libzip with its consistency checks, with the same entries,
// the copied ones unchanged in their records and the new ones reading back as given. Any
// difference aborts.
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "workbook/zip/zip_direct.h"

using qm::wb::DirectZipWriter;
using qm::wb::readZipLayout;
using qm::wb::ZipLayout;
using qm::wb::ZipRecord;

namespace {

// The new content of entry `i`, when it gets one.
std::optional<std::string> newContent(size_t i) {
    if (i % 3 != 1) return std::nullopt;
    return "<new entry=\"" + std::to_string(i) + "\">" + std::string(i % 200, 'n') + "</new>";
}

void checkBounds(std::string_view bytes, const ZipLayout& layout) {
    QM_FUZZ_CHECK(layout.centralStart <= bytes.size(), "the central directory starts past the end");
    std::vector<const ZipRecord*> byOffset;
    for (const ZipRecord& r : layout.entries) {
        QM_FUZZ_CHECK(r.local < r.data && r.data + r.compressedSize <= r.end && r.end <= layout.centralStart,
                      "an entry's extents are out of order or past the central directory");
        QM_FUZZ_CHECK(r.central >= layout.centralStart && r.central + r.centralSize <= bytes.size(),
                      "a central record lies outside the central directory");
        QM_FUZZ_CHECK(r.method != 0 || r.compressedSize == r.size, "a stored entry's sizes differ");
        byOffset.push_back(&r);
    }
    std::sort(byOffset.begin(), byOffset.end(),
              [](const ZipRecord* a, const ZipRecord* b) { return a->local < b->local; });
    for (size_t k = 1; k < byOffset.size(); ++k)
        QM_FUZZ_CHECK(byOffset[k - 1]->end <= byOffset[k]->local, "two entries share bytes");
}

using ZipOwner = std::unique_ptr<zip_t, decltype(&zip_discard)>;

ZipOwner openWithLibzip(std::string_view bytes, int flags = ZIP_RDONLY | ZIP_CHECKCONS) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* raw = source ? zip_open_from_source(source, flags, &error) : nullptr;
    if (!raw && source) zip_source_free(source);
    zip_error_fini(&error);
    return ZipOwner(raw, zip_discard);
}

bool libzipOpens(std::string_view bytes) { return openWithLibzip(bytes) != nullptr; }

// libzip has opened `z` (`what` says which package) and must number and name its entries as
// `layout` does.
void checkSameEntries(zip_t* z, const ZipLayout& layout, const char* what) {
    QM_FUZZ_CHECK(z, "libzip cannot open %s", what);
    QM_FUZZ_CHECK(zip_get_num_entries(z, 0) == static_cast<zip_int64_t>(layout.entries.size()),
                  "libzip counts the entries of %s otherwise", what);
    for (size_t i = 0; i < layout.entries.size(); ++i) {
        const char* name = zip_get_name(z, i, ZIP_FL_ENC_RAW);
        QM_FUZZ_CHECK(name && name == layout.entries[i].name, "libzip names entry %zu of %s otherwise", i, what);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<ZipLayout> layout = readZipLayout(bytes);
    if (!layout) return 0;
    checkBounds(bytes, *layout);

    // A package read by this reader is opened by libzip only when something asks for it, as
    // the engine opens packages: libzip must then read it, with the same entries in the same
    // order.
    checkSameEntries(openWithLibzip(bytes, ZIP_RDONLY).get(), *layout, "a package this reader accepts");

    DirectZipWriter writer(bytes, *layout);
    for (size_t i = 0; i < layout->entries.size(); ++i) {
        const std::optional<std::string> content = newContent(i);
        QM_FUZZ_CHECK(content ? writer.replace(i, *content) : writer.copy(i),
                      "entry %zu of an accepted layout is refused", i);
    }
    const std::optional<std::string> written = writer.finish();
    if (!written) {
        // Refused only for a name written twice.
        std::vector<std::string_view> names;
        for (const ZipRecord& r : layout->entries) names.push_back(r.name);
        std::sort(names.begin(), names.end());
        QM_FUZZ_CHECK(std::adjacent_find(names.begin(), names.end()) != names.end(),
                      "an accepted layout is not written");
        return 0;
    }

    const std::optional<ZipLayout> again = readZipLayout(*written);
    QM_FUZZ_CHECK(again, "the written package is not read again");
    QM_FUZZ_CHECK(again->entries.size() == layout->entries.size() && again->comment == layout->comment,
                  "the written package has other entries or another comment");
    for (size_t i = 0; i < layout->entries.size(); ++i) {
        const ZipRecord& a = layout->entries[i];
        const ZipRecord& b = again->entries[i];
        QM_FUZZ_CHECK(a.name == b.name, "entry %zu has another name", i);
        if (newContent(i)) continue;
        QM_FUZZ_CHECK(bytes.substr(a.local, a.end - a.local) == written->substr(b.local, b.end - b.local),
                      "copied entry %zu changed", i);
        std::string central(bytes.substr(a.central, a.centralSize));
        central.replace(42, 4, *written, b.central + 42, 4);
        QM_FUZZ_CHECK(central == written->substr(b.central, b.centralSize), "the central record of entry %zu changed",
                      i);
    }

    // Whatever libzip opens with its consistency checks, it opens written anew.
    if (!libzipOpens(bytes)) return 0;
    ZipOwner z = openWithLibzip(*written);
    checkSameEntries(z.get(), *layout, "the written package");
    for (size_t i = 0; i < layout->entries.size(); ++i) {
        const std::optional<std::string> content = newContent(i);
        if (!content) continue;
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen_index(z.get(), i, 0), zip_fclose);
        QM_FUZZ_CHECK(f, "libzip cannot open new entry %zu", i);
        std::string back(content->size() + 1, '\0');
        const zip_int64_t got = zip_fread(f.get(), back.data(), back.size());
        QM_FUZZ_CHECK(
            got == static_cast<zip_int64_t>(content->size()) && back.compare(0, content->size(), *content) == 0,
            "new entry %zu reads back otherwise", i);
    }
    return 0;
}
