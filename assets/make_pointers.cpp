// Draws the program's two pointer side files, character by character below, and writes them
// beside the program:
//   "drag.ico"   the file list's drag pointer: an arrow with an up-and-down mark, as an icon
//                (an icon used as a pointer has its hot spot at the top-left pixel, the tip);
//   "HAND-M.CUR" the hand pointer over buttons: a hand pointing up with its index finger, as a
//                cursor whose hot spot is the fingertip.
//
//   make_pointers <output folder>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kSize = 32;
using Picture = const char* const[kSize];

// X: black outline, o: white fill, .: transparent.
constexpr Picture kDragArrow = {
    "X...............................", "XX..............................", "XoX.............................",
    "XooX............................", "XoooX...........................", "XooooX..........................",
    "XoooooX.........................", "XooooooX........................", "XoooooooX.......................",
    "XooooooooX......................", "XoooooooooX.....................", "XooooooXXXXX....................",
    "XoooXooX................X.......", "XooXXooX...............XoX......", "XoX..XooX.............XoooX.....",
    "XX...XooX............XoooooX....", "X.....XooX..........XoooooooX...", "......XooX..........XXXXoXXXX...",
    ".......XX..............XoX......", ".......................XoX......", ".......................XoX......",
    ".......................XoX......", ".......................XoX......", ".......................XoX......",
    "....................XXXXoXXXX...", "....................XoooooooX...", ".....................XoooooX....",
    "......................XoooX.....", ".......................XoX......", "........................X.......",
    "................................", "................................",
};

constexpr Picture kHand = {
    "......XX........................", ".....XooX.......................", ".....XooX.......................",
    ".....XooX.......................", ".....XooX.......................", ".....XooXXX.....................",
    ".....XooXooXXX..................", ".....XooXooXooXXX...............", ".....XooXooXooXooX..............",
    ".XX..XooXooXooXooX..............", "XooX.XooXooXooXooX..............", "XoooXXooXooXooXooX..............",
    ".XoooXoooooooooooX..............", "..XooooooooooooooX..............", "...XoooooooooooooX..............",
    "...XoooooooooooooX..............", "....XooooooooooooX..............", "....XoooooooooooX...............",
    ".....XooooooooooX...............", ".....XooooooooooX...............", ".....XXXXXXXXXXXX...............",
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................",
};

void put16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// An icon or cursor file with one 32-bit image: the directory (type 1 icon, 2 cursor; a cursor's
// entry carries the hot spot where an icon's has its plane and bit counts), the bitmap header
// (height doubled for the mask), the colour rows bottom up in blue-green-red-alpha order, then
// the transparency mask (1 = transparent), also bottom up, one bit a pixel, rows padded to four
// bytes.
std::string pointerFile(const Picture& picture, bool cursor, int hotX, int hotY) {
    const std::uint32_t colourBytes = kSize * kSize * 4;
    const std::uint32_t maskBytes = kSize * (kSize / 8);
    std::string out;
    put16(out, 0);
    put16(out, cursor ? 2 : 1);
    put16(out, 1);  // one image
    out += static_cast<char>(kSize);
    out += static_cast<char>(kSize);
    out += '\0';  // no palette
    out += '\0';
    put16(out, cursor ? hotX : 1);   // hot spot, or planes
    put16(out, cursor ? hotY : 32);  // hot spot, or bits a pixel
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
            const char c = picture[y][x];
            const char level = c == 'o' ? '\xff' : '\0';
            out.append(3, level);
            out += c == '.' ? '\0' : '\xff';
        }
    }
    for (int y = kSize - 1; y >= 0; --y) {
        for (int byte = 0; byte < kSize / 8; ++byte) {
            unsigned bits = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (picture[y][byte * 8 + bit] == '.') bits |= 0x80u >> bit;
            out += static_cast<char>(bits);
        }
    }
    return out;
}

bool write(const std::string& path, const std::string& data) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    file.close();
    if (!file) std::fprintf(stderr, "make_pointers: cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pointers <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool ok = write(folder + "/drag.ico", pointerFile(kDragArrow, false, 0, 0)) &&
                    write(folder + "/HAND-M.CUR", pointerFile(kHand, true, 6, 0));
    return ok ? 0 : 1;
}
