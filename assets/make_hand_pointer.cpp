// Writes the hand pointer, "HAND-M.CUR": a 32 x 32 cursor of a hand pointing up with its index
// finger, drawn below character by character. The hot spot is the fingertip, the left of the
// two pixels at the top of the finger, and is stored in the cursor file's directory.
//
//   make_hand_pointer <output file>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kSize = 32;
constexpr int kHotX = 6;
constexpr int kHotY = 0;

// X: black outline, o: white fill, .: transparent.
constexpr const char* kPicture[kSize] = {
    "......XX........................",
    ".....XooX.......................",
    ".....XooX.......................",
    ".....XooX.......................",
    ".....XooX.......................",
    ".....XooXXX.....................",
    ".....XooXooXXX..................",
    ".....XooXooXooXXX...............",
    ".....XooXooXooXooX..............",
    ".XX..XooXooXooXooX..............",
    "XooX.XooXooXooXooX..............",
    "XoooXXooXooXooXooX..............",
    ".XoooXoooooooooooX..............",
    "..XooooooooooooooX..............",
    "...XoooooooooooooX..............",
    "...XoooooooooooooX..............",
    "....XooooooooooooX..............",
    "....XoooooooooooX...............",
    ".....XooooooooooX...............",
    ".....XooooooooooX...............",
    ".....XXXXXXXXXXXX...............",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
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

// A cursor file with one 32-bit image. It is laid out as an icon file, except that the
// directory says "cursor" (type 2) and its entry carries the hot spot where an icon has its
// plane and bit counts. Then the bitmap header (height doubled for the mask), the colour rows
// bottom up in blue-green-red-alpha order, and the transparency mask (1 = transparent), also
// bottom up, one bit a pixel, rows padded to four bytes.
std::string cursorFile() {
    const std::uint32_t colourBytes = kSize * kSize * 4;
    const std::uint32_t maskBytes = kSize * (kSize / 8);
    std::string out;
    put16(out, 0);  // reserved
    put16(out, 2);  // cursor
    put16(out, 1);  // one image
    out += static_cast<char>(kSize);
    out += static_cast<char>(kSize);
    out += '\0';  // no palette
    out += '\0';
    put16(out, kHotX);
    put16(out, kHotY);
    put32(out, 40 + colourBytes + maskBytes);
    put32(out, 6 + 16);  // where the image starts

    put32(out, 40);
    put32(out, kSize);
    put32(out, kSize * 2);
    put16(out, 1);   // planes
    put16(out, 32);  // bits a pixel
    put32(out, 0);   // uncompressed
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
        std::fprintf(stderr, "usage: make_hand_pointer <output file>\n");
        return 2;
    }
    const std::string data = cursorFile();
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_hand_pointer: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
