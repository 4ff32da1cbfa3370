#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace quorvandel {

// s in double quotes, as error messages show outside text: quotes and
// backslashes escaped, control bytes, bytes that are not UTF-8 and
// characters that do not print written as escapes, the rest as it is.
std::string quote(std::string_view s);

// Appends the escape that quote writes for the character r, which starts
// with the byte first: \x1b, \n, \u0085, \U000e0001, or \xff for a byte
// that is not UTF-8. The settings reader reads each back.
void appendEscape(std::string& out, Rune r, char first);

// The byte b as a message shows one byte of outside text on its own: as it
// is when it is printable ASCII, else as the escape \x and two hex digits.
std::string shownByte(unsigned char b);

}  // namespace quorvandel
