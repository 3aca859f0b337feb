/*
 * Converts text between two named encodings through iconv in a single call, turning the library's
 * failures into faults that name the workbook's code page and, where iconv stopped on a byte, that
 * byte's offset.
 */
#include "platform/code_page_iconv.h"

#include <errno.h>
#include <iconv.h>

namespace qm::platform::iconv_code_page {

std::string name(unsigned codePage) {
    switch (codePage) {
    case 10000:
    case 32768: return "MACINTOSH";
    case 32769: return "CP1252";  // what the oldest Excel versions wrote for Windows ANSI
    case 367: return "ASCII";
    default: return "CP" + std::to_string(codePage);
    }
}

Result<std::string> convert(const std::string& from, const std::string& to, std::string_view in, unsigned codePage) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return fault("the code page " + std::to_string(codePage) + " is not known here", Fault::Kind::Unsupported);
    // Room for four output bytes per input byte plus 16 spare: 10 input bytes get a 56-byte
    // buffer, cut to what was written at the end.
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char* dst = out.data();
    size_t room = out.size();
    const size_t done = iconv(cd, &src, &left, &dst, &room);
    // Saved at once, since the flush call and iconv_close below may change errno.
    const int error = errno;
    // On success, a call with no input writes any closing shift sequence the target encoding
    // needs.
    if (done != static_cast<size_t>(-1)) iconv(cd, nullptr, nullptr, &dst, &room);
    iconv_close(cd);
    if (done == static_cast<size_t>(-1)) {
        const size_t at = in.size() - left;
        if (error == EILSEQ || error == EINVAL)
            return fault("the text has no place in code page " + std::to_string(codePage) + " at byte " +
                         std::to_string(at));
        return fault("the text could not be converted: code page " + std::to_string(codePage));
    }
    // A nonzero count means iconv substituted characters rather than stopping, which is taken as a
    // character with no place.
    if (done != 0) return fault("the text has no place in code page " + std::to_string(codePage));
    out.resize(out.size() - room);
    return out;
}

}  // namespace qm::platform::iconv_code_page
