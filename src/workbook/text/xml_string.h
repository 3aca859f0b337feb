// Text of OOXML string elements (ST_Xstring): characters XML cannot carry, and CR, are
// written as _xHHHH_ (UTF-16 code unit in hex); a literal "_xHHHH_" in the text is
// protected by writing its underscore as _x005F_.
#pragma once

#include <string>
#include <string_view>

namespace qm::wb::xml {

// Element text as XML needs it: & < > escaped, then the _xHHHH_ escapes above. LF and TAB
// stay raw. Invalid UTF-8 bytes are written as U+FFFD.
std::string encodeXstring(std::string_view text);

// The inverse of the _xHHHH_ escapes, applied to text whose XML entities are already
// decoded. Surrogate pairs written as two escapes become one character.
std::string decodeXstring(std::string_view text);

}  // namespace qm::wb::xml
