// Writes the list's drag pointer, "drag.ico": a 32 x 32 icon of an arrow with an up-and-down
// mark, drawn below character by character. The arrow's tip is the top-left pixel, which is
// where an icon used as a pointer has its hot spot.
//
//   make_drag_pointer <output file>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kSize = 32;

// X: black outline, o: white fill, .: transparent.
constexpr const char* kPicture[kSize] = {
    "X...............................",
    "XX..............................",
    "XoX.............................",
    "XooX............................",
    "XoooX...........................",
    "XooooX..........................",
    "XoooooX.........................",
    "XooooooX........................",
    "XoooooooX.......................",
    "XooooooooX......................",
    "XoooooooooX.....................",
    "XooooooXXXXX....................",
    "XoooXooX................X.......",
    "XooXXooX...............XoX......",
    "XoX..XooX.............XoooX.....",
    "XX...XooX............XoooooX....",
    "X.....XooX..........XoooooooX...",
    "......XooX..........XXXXoXXXX...",
    ".......XX..............XoX......",
    ".......................XoX......",
    ".......................XoX......",
    ".......................XoX......",
    ".......................XoX......",
    ".......................XoX......",
    "....................XXXXoXXXX...",
    "....................XoooooooX...",
    ".....................XoooooX....",
    "......................XoooX.....",
    ".......................XoX......",
    "........................X.......",
    "................................",
    "................................",
};

void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// An icon file with one 32-bit image: directory, bitmap header (height doubled for the mask),
// the colour rows bottom up in blue-green-red-alpha order, then the transparency mask
// (1 = transparent), also bottom up, one bit a pixel, rows padded to four bytes.
std::string iconFile() {
    const std::uint32_t colourBytes = kSize * kSize * 4;
    const std::uint32_t maskBytes = kSize * (kSize / 8);
    std::string out;
    put16(out, 0);  // reserved
    put16(out, 1);  // icon
    put16(out, 1);  // one image
    out += static_cast<char>(kSize);
    out += static_cast<char>(kSize);
    out += '\0';  // no palette
    out += '\0';
    put16(out, 1);   // planes
    put16(out, 32);  // bits a pixel
    put32(out, 40 + colourBytes + maskBytes);
    put32(out, 6 + 16);  // where the image starts

    put32(out, 40);
    put32(out, kSize);
    put32(out, kSize * 2);
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);  // uncompressed
    put32(out, colourBytes);
    for (int i = 0; i < 4; ++i) put32(out, 0);

    for (int y = kSize - 1; y >= 0; --y) {
        for (int x = 0; x < kSize; ++x) {
            const char c = kPicture[y][x];
            const char level = c == 'o' ? '\xff' : '\0';
            out.append(3, level);
            out += c == '.' ? '\0' : '\xff';
        }
    }
    for (int y = kSize - 1; y >= 0; --y) {
        for (int byte = 0; byte < kSize / 8; ++byte) {
            unsigned bits = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (kPicture[y][byte * 8 + bit] == '.') bits |= 0x80u >> bit;
            out += static_cast<char>(bits);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_drag_pointer <output file>\n");
        return 2;
    }
    const std::string data = iconFile();
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_drag_pointer: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
