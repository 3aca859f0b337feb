// Only the size of a picture is needed (Excel scales the picture itself when it prints), so
// the few header fields are read here rather than through an image library that would decode
// the whole picture. The bytes come from any file a user names: every length is checked
// against what is left before it is followed, and every loop is bounded by the bytes.
#include "workbook/picture/image_header.h"

#include <cstring>

namespace qm::wb {

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Excel and the printers it drives refuse pictures beyond this many pixels a side; a larger
// value is damage, not a picture.
constexpr uint32_t kMaxSide = 1u << 16;

uint32_t be32(std::string_view b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

uint16_t be16(std::string_view b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]));
}

void checkSides(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) throw PartFault(ErrorKind::UnsupportedFormat, "it states a width or height of zero");
    if (width > kMaxSide || height > kMaxSide)
        throw PartFault(ErrorKind::UnsupportedFormat, "it states a size of more than 65536 pixels a side");
}

ImageHeader readPng(std::string_view b) {
    ImageHeader h;
    h.kind = ImageKind::Png;
    // The signature, then IHDR first of all chunks: length 13, "IHDR", width, height, ...
    if (b.size() < 8 + 8 + 13 || std::memcmp(b.data() + 12, "IHDR", 4) != 0 || be32(b, 8) != 13)
        throw PartFault(ErrorKind::UnsupportedFormat, "it is a PNG file cut short or damaged before its size");
    h.width = be32(b, 16);
    h.height = be32(b, 20);
    checkSides(h.width, h.height);
    // pHYs, when it comes before the image data, gives pixels per metre (unit 1).
    size_t at = 8 + 8 + 13 + 4;
    while (at + 8 <= b.size()) {
        const uint32_t length = be32(b, at);
        const std::string_view type = b.substr(at + 4, 4);
        if (type == "IDAT" || type == "IEND") break;
        if (length > b.size() - at - 8) break;  // cut short: the size is known, the resolution is not
        if (type == "pHYs" && length == 9 && b[at + 8 + 8] == 1) {
            const uint32_t x = be32(b, at + 8), y = be32(b, at + 12);
            if (x > 0 && y > 0) {
                h.dpiX = x * 0.0254;
                h.dpiY = y * 0.0254;
            }
            break;
        }
        if (length > b.size() - at - 12) break;
        at += 12 + static_cast<size_t>(length);
    }
    return h;
}

ImageHeader readJpeg(std::string_view b) {
    ImageHeader h;
    h.kind = ImageKind::Jpeg;
    bool haveDensity = false;
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF)
            throw PartFault(ErrorKind::UnsupportedFormat, "it is a JPEG file damaged before its size");
        const unsigned char marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) break;                 // end of image, start of scan: no size seen
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {  // markers without a length
            at += 2;
            continue;
        }
        const uint16_t length = be16(b, at + 2);
        if (length < 2 || length > b.size() - at - 2) break;
        const std::string_view seg = b.substr(at + 4, length - 2u);
        if (marker == 0xE0 && !haveDensity && seg.size() >= 12 && seg.substr(0, 5) == std::string_view("JFIF\0", 5)) {
            const unsigned char units = static_cast<unsigned char>(seg[7]);
            const uint16_t x = be16(seg, 8), y = be16(seg, 10);
            if (units != 0 && x > 0 && y > 0) {
                const double perInch = units == 2 ? 2.54 : 1.0;  // 1: per inch, 2: per centimetre
                h.dpiX = x * perInch;
                h.dpiY = y * perInch;
                haveDensity = true;
            }
        }
        // Baseline, extended, progressive and lossless frames, Huffman or arithmetic coded:
        // every start-of-frame but the markers C4 (DHT), C8 (reserved) and CC (DAC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (seg.size() < 5)
                throw PartFault(ErrorKind::UnsupportedFormat, "it is a JPEG file with a damaged frame header");
            h.height = be16(seg, 1);
            h.width = be16(seg, 3);
            checkSides(h.width, h.height);
            return h;
        }
        at += 2 + static_cast<size_t>(length);
    }
    throw PartFault(ErrorKind::UnsupportedFormat, "it is a JPEG file cut short or damaged before its size");
}

}  // namespace

ImageHeader readImageHeader(std::string_view bytes) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return readPng(bytes);
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
        return readJpeg(bytes);
    throw PartFault(ErrorKind::UnsupportedFormat, "it is neither a PNG nor a JPEG picture");
}

double imagePoints(uint32_t pixels, double dpi, double scalePercent) {
    return pixels * 72.0 / (dpi > 0 ? dpi : 96.0) * scalePercent / 100.0;
}

}  // namespace qm::wb
