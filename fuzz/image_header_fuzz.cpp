// The picture header reader over any bytes: it either gives a kind and a size within its bounds
// (every side from 1 to 65536 pixels, a resolution above 0) or refuses with a PartFault and a
// clause; anything else thrown, or a read past the bytes (the sanitizers see it), is a fault.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "workbook/picture/image_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const qm::wb::ImageHeader h = qm::wb::readImageHeader(bytes);
        QM_FUZZ_CHECK(h.width >= 1 && h.width <= 65536 && h.height >= 1 && h.height <= 65536,
                      "a size of %u x %u pixels was taken", h.width, h.height);
        QM_FUZZ_CHECK(h.dpiX > 0 && h.dpiY > 0, "a resolution of %f x %f was taken", h.dpiX, h.dpiY);
        const double pt = qm::wb::imagePoints(h.width, h.dpiX, 100);
        QM_FUZZ_CHECK(pt > 0, "a width of %f points", pt);
    } catch (const qm::wb::PartFault& e) {
        QM_FUZZ_CHECK(*e.what(), "a refusal without a clause");
    }
    return 0;
}
