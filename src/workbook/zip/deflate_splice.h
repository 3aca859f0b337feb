// Editing near the end of a large deflated zip entry without compressing it all again.
//
// A worksheet part is often hundreds of megabytes of XML, and its header and footer sit at its
// very end. Deflating the whole part anew would cost many times the reading of it, so the
// engine keeps the stored compressed bytes up to the last deflate block boundary before the
// edit, and compresses only the small tail after it: the new stream continues the old one bit
// for bit (deflatePrime), with the 32 KB before the boundary as the dictionary, and the CRC-32
// of the whole is combined from the untouched prefix and the new tail (crc32_combine).
// zlib reports block boundaries (inflate with Z_BLOCK) but offers nothing that splices streams,
// so this part is written here, in four pieces:
//   deflate_inflate.h   inflating a part block by block, reporting output and boundaries
//   deflate_recorder.h  keeping the boundaries before the edit and the output after them
//   deflate_walk.h      finding the code inside a block where the edit begins
//   deflate_tail.h      writing the new compressed tail
// This header brings them together for the rest of the engine.
#pragma once

#include <cstdint>
#include <functional>

#include "workbook/zip/deflate_inflate.h"
#include "workbook/zip/deflate_recorder.h"
#include "workbook/zip/deflate_tail.h"
#include "workbook/zip/deflate_walk.h"
