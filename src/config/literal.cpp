#include "config/literal.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/text.h"

namespace quorvandel::config {

namespace {

// Reads `digits` hexadecimal digits from the front of s.
std::optional<std::uint32_t> hexNumber(std::string_view s, std::size_t digits) {
  if (s.size() < digits) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    int d = hexValue(s[i]);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

// What a one-letter escape stands for, or 0 for a letter that is none.
char letterEscape(char c) {
  switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '\\': return '\\';
    default: return 0;
  }
}

// \xHH is a byte; \uHHHH and \UHHHHHHHH are a code point, written as UTF-8.
std::size_t unescapeHex(std::string_view s, std::string& out) {
  const std::size_t digits = s[0] == 'x' ? 2 : s[0] == 'u' ? 4 : 8;
  auto v = hexNumber(s.substr(1), digits);
  if (!v) return 0;
  if (s[0] == 'x') {
    out += static_cast<char>(*v);
  } else if (*v > 0x10FFFF || (*v >= 0xD800 && *v <= 0xDFFF)) {
    return 0;
  } else {
    appendUTF8(out, *v);
  }
  return 1 + digits;
}

// \OOO: a byte in three octal digits.
std::size_t unescapeOctal(std::string_view s, std::string& out) {
  if (s.size() < 3) return 0;
  unsigned v = 0;
  for (char c : s.substr(0, 3)) {
    if (c < '0' || c > '7') return 0;
    v = v * 8 + static_cast<unsigned>(c - '0');
  }
  if (v > 255) return 0;
  out += static_cast<char>(v);
  return 3;
}

// Decodes the escape after a backslash at the front of s (the backslash
// already consumed) and appends what it stands for. Returns the bytes used,
// or 0 when the escape is not valid inside a literal quoted with `quote`.
std::size_t unescape(std::string_view s, char quote, std::string& out) {
  if (s.empty()) return 0;
  const char c = s[0];
  if (char letter = letterEscape(c)) {
    out += letter;
    return 1;
  }
  if (c == '\'' || c == '"') {
    if (c != quote) return 0;
    out += c;
    return 1;
  }
  if (c == 'x' || c == 'u' || c == 'U') return unescapeHex(s, out);
  return unescapeOctal(s, out);
}

// Appends the character or escape at the front of s; raw bytes that are not
// UTF-8 become U+FFFD. Returns the bytes used, 0 when s starts with something
// a literal quoted with `quote` cannot hold there.
std::size_t unquoteChar(std::string_view s, char quote, std::string& out) {
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == static_cast<unsigned char>(quote)) return 0;
  if (c == '\\') {
    std::size_t n = unescape(s.substr(1), quote, out);
    return n == 0 ? 0 : n + 1;
  }
  if (c < 0x80) {
    out += static_cast<char>(c);
    return 1;
  }
  Rune r = decodeRune(s);
  appendUTF8(out, r.cp);
  return r.len;
}

std::optional<std::string> unquoteRaw(std::string_view body) {
  if (body.find('`') != std::string_view::npos) return std::nullopt;
  std::string out;
  std::copy_if(body.begin(), body.end(), std::back_inserter(out), [](char c) { return c != '\r'; });
  return out;
}

std::optional<std::string> unquoteDouble(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  while (!body.empty()) {
    std::size_t n = unquoteChar(body, '"', out);
    if (n == 0) return std::nullopt;
    body.remove_prefix(n);
  }
  return out;
}

std::optional<std::string> unquoteSingle(std::string_view body) {
  std::string out;
  if (body.empty()) return out;
  if (unquoteChar(body, '\'', out) != body.size()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> unquote(std::string_view s) {
  if (s.size() < 2 || s.front() != s.back()) return std::nullopt;
  std::string_view body = s.substr(1, s.size() - 2);
  switch (s.front()) {
    case '`': return unquoteRaw(body);
    case '"': return unquoteDouble(body);
    case '\'': return unquoteSingle(body);
    default: return std::nullopt;
  }
}

}  // namespace quorvandel::config
