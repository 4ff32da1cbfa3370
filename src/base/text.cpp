/*
 * Handles text as bytes, without a locale: ASCII case folding, decoding one UTF-8 character,
 * trimming white space. decodeRune takes the length from the lead byte, has secondOk check the
 * byte after it, then gathers the payload bits. trim asks spaceAtStart and spaceAtEnd for the
 * length of the space at either end and cuts it off until they answer 0.
 */
#include "base/text.h"

#include <algorithm>
#include <array>

namespace quorvandel {

namespace {

// Bytes from 0x80 up fall outside A-Z whether char is signed or not, so UTF-8 sequences pass
// through unchanged.
char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string asciiLower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), lowerByte);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, lowerByte, lowerByte);
}

namespace {

bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// The second byte's range depends on the lead byte, so that overlong forms,
// surrogates and code points above U+10FFFF are all ill-formed.
bool secondOk(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return isCont(b);
  }
}

}  // namespace

Rune decodeRune(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const Rune bad{kReplacement, 1, false};
  unsigned char b0 = p[0];
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t len;
  char32_t cp;
  // 0x80-0xBF cannot lead, 0xC0 and 0xC1 could start only overlong forms, and 0xF5 up would exceed
  // U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
  } else {
    return bad;
  }
  // The size test must come first: it guarantees that p[1], and the bytes the loop reads, exist.
  if (s.size() < len || !secondOk(b0, p[1])) return bad;
  for (std::size_t i = 1; i < len; ++i) {
    if (!isCont(p[i])) return bad;
    // Six bits per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  return {cp, len, true};
}

namespace {

// Every multi-byte white-space character; each starts with a lead byte, so
// matching its bytes at either end of a string always finds a whole character.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t spaceAtStart(std::string_view s) {
  if (s.empty()) return 0;
  if (isAsciiSpace(s.front())) return 1;
  if (static_cast<unsigned char>(s.front()) < 0xC2) return 0;
  for (auto w : kWideSpaces)
    if (s.starts_with(w)) return w.size();
  return 0;
}

std::size_t spaceAtEnd(std::string_view s) {
  if (s.empty()) return 0;
  if (isAsciiSpace(s.back())) return 1;
  // Every entry of kWideSpaces ends in a continuation byte, so an ASCII last byte needs no search.
  if (static_cast<unsigned char>(s.back()) < 0x80) return 0;
  for (auto w : kWideSpaces)
    if (s.ends_with(w)) return w.size();
  return 0;
}

}  // namespace

// The result points into the caller's bytes and must not outlive them; text of nothing but spaces
// ends as an empty view.
std::string_view trim(std::string_view s) {
  while (std::size_t n = spaceAtStart(s)) s.remove_prefix(n);
  while (std::size_t n = spaceAtEnd(s)) s.remove_suffix(n);
  return s;
}

}  // namespace quorvandel
