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

// Writes cp as UTF-8 into out, which has room for four bytes; returns the
// number of bytes written.
inline std::size_t encodeUTF8(char32_t cp, char* out) {
  auto byte = [](char32_t v) { return static_cast<char>(v); };
  if (cp < 0x80) {
    out[0] = byte(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = byte(0xC0 | (cp >> 6));
    out[1] = byte(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = byte(0xE0 | (cp >> 12));
    out[1] = byte(0x80 | ((cp >> 6) & 0x3F));
    out[2] = byte(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (cp >> 18));
  out[1] = byte(0x80 | ((cp >> 12) & 0x3F));
  out[2] = byte(0x80 | ((cp >> 6) & 0x3F));
  out[3] = byte(0x80 | (cp & 0x3F));
  return 4;
}

inline void appendUTF8(std::string& out, char32_t cp) {
  char utf8[4];
  out.append(utf8, encodeUTF8(cp, utf8));
}

constexpr char32_t kReplacement = 0xFFFD;

// s with its ASCII letters in lower case and every other byte as it is.
std::string asciiLower(std::string_view s);

// Whether a and b are equal once their ASCII letters are in lower case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// An ASCII control character: below 0x20, or DEL.
constexpr bool isASCIIControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// An ASCII character that prints: from the blank to the tilde.
constexpr bool isPrintableASCII(char c) {
  return static_cast<unsigned char>(c) < 0x80 && !isASCIIControl(c);
}

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Removes ASCII white space (blank, \t, \n, \v, \f, \r) and the Unicode
// spaces U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000 from both ends.
std::string_view trim(std::string_view s);

}  // namespace quorvandel
