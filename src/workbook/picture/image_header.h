// The dimensions of a header or footer picture, read from the first bytes of a PNG or JPEG
// file. Internal to the engine (and its tests and fuzz target).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace qm::wb {

enum class ImageKind { Png, Jpeg };

struct ImageHeader {
    ImageKind kind = ImageKind::Png;
    uint32_t width = 0;  // pixels
    uint32_t height = 0;
    double dpiX = 96;  // as the file states it, 96 when it states none
    double dpiY = 96;
};

// Why the bytes are not a picture the program can place: not PNG or JPEG, or cut short or
// damaged before the dimensions. what() is a clause ("it is cut short before its size").
struct BadImage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the kind, the size in pixels and the resolution. Throws BadImage.
ImageHeader readImageHeader(std::string_view bytes);

// The size in points at `scalePercent` (100: as the picture's own resolution says).
double imagePoints(uint32_t pixels, double dpi, double scalePercent);

}  // namespace qm::wb
