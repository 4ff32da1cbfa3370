/*
 * Turns outside text into a form that a message can show unambiguously. quote walks its input one
 * decoded character at a time, copies what prints, puts a backslash before a quote or backslash,
 * and leaves the rest to appendEscape. Whether a character prints is a plain check in ASCII and a
 * table search above it.
 */
#include "base/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/text.h"

namespace quorvandel {

namespace {

struct Range {
  char32_t lo, hi;
};

constexpr Range kPrintable[] = {
#include "base/printable.inc"
};

bool isPrint(char32_t cp) {
  if (cp < 0x80) return isPrintableASCII(static_cast<char>(cp));
  // The search finds the first range that starts after cp, so only the one before it can hold cp;
  // this needs the table sorted by lo.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), cp,
                             [](char32_t v, const Range& r) { return v < r.lo; });
  return it != std::begin(kPrintable) && cp <= std::prev(it)->hi;
}

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint32_t v, int digits) {
  // For four digits shift runs 12, 8, 4, 0, so 0x85 comes out as 0085.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

void appendByteEscape(std::string& out, unsigned char b) {
  out += "\\x";
  appendHex(out, b, 2);
}

}  // namespace

void appendEscape(std::string& out, Rune r, char first) {
  if (!r.valid) {
    appendByteEscape(out, static_cast<unsigned char>(first));
    return;
  }
  switch (r.cp) {
    case '\a': out += "\\a"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\v': out += "\\v"; break;
    default:
      if (r.cp < 0x20 || r.cp == 0x7F) {
        appendByteEscape(out, static_cast<unsigned char>(r.cp));
      } else if (r.cp < 0x10000) {
        out += "\\u";
        appendHex(out, r.cp, 4);
      } else {
        out += "\\U";
        appendHex(out, r.cp, 8);
      }
  }
}

std::string shownByte(unsigned char b) {
  std::string out;
  if (isPrintableASCII(static_cast<char>(b)))
    out += static_cast<char>(b);
  else
    appendByteEscape(out, b);
  return out;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (r.valid && (r.cp == '"' || r.cp == '\\')) {
      out += '\\';
      out += static_cast<char>(r.cp);
    } else if (r.valid && isPrint(r.cp)) {
      out += s.substr(0, r.len);
    } else {
      appendEscape(out, r, s[0]);
    }
    s.remove_prefix(r.len);
  }
  out += '"';
  return out;
}

}  // namespace quorvandel
