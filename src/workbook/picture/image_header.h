// The dimensions of a header or footer picture, read from the first bytes of a PNG or JPEG
// file. Internal to the engine (and its tests and fuzz target).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "workbook/error.h"

namespace qm::wb {

enum class ImageKind { Png, Jpeg };

struct ImageHeader {
    ImageKind kind = ImageKind::Png;
    uint32_t width = 0;  // pixels
    uint32_t height = 0;
    double dpiX = 96;  // as the file states it, 96 when it states none
    double dpiY = 96;
};

// Reads the kind, the size in pixels and the resolution. Throws PartFault (UnsupportedFormat)
// when the bytes are not a picture the program can place: not PNG or JPEG, or cut short or
// damaged before the dimensions.
ImageHeader readImageHeader(std::string_view bytes);

// The size in points at `scalePercent` (100: as the picture's own resolution says).
double imagePoints(uint32_t pixels, double dpi, double scalePercent);

}  // namespace qm::wb
