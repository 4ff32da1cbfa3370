#pragma once
// Byte strings that normally hold UTF-8: decoding one character, encoding
// one, and trimming white space the way every input of the program is trimmed.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvandel {

// One decoded character. An ill-formed sequence decodes as one invalid byte
// (len 1), so callers replace bad input byte by byte.
struct Rune {
  char32_t cp;
  std::size_t len;
  bool valid;
};

// Decodes the character at the start of s, which must not be empty.
Rune decodeRune(std::string_view s);

void appendUTF8(std::string& out, char32_t cp);

constexpr char32_t kReplacement = 0xFFFD;

// Removes ASCII white space (blank, \t, \n, \v, \f, \r) and the Unicode
// spaces U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000 from both ends.
std::string_view trim(std::string_view s);

}  // namespace quorvandel
