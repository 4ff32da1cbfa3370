#include "base/terminal.h"

#include "base/quote.h"
#include "base/text.h"

namespace quorvandel {

namespace {

bool isPlainASCII(char c) { return isPrintableASCII(c) || c == '\t' || c == '\n'; }

bool isC1Byte(unsigned char b) { return b >= 0x80 && b < 0xA0; }

// Whether the byte at the start of s, which is not plain ASCII, is shown as
// it is, and how many bytes of s go with it.
std::size_t shownAsItIs(std::string_view s, Charset charset) {
  auto b = static_cast<unsigned char>(s[0]);
  if (b == '\r') return s.size() > 1 && s[1] == '\n' ? 2 : 0;
  if (b < 0x80) return 0;
  if (charset == Charset::EightBit) return isC1Byte(b) ? 0 : 1;
  // U+0080-U+009F are the C1 controls, and so is a byte 0x80-0x9F that is
  // no part of UTF-8 to a terminal that reads single bytes. Other bytes
  // outside UTF-8 are shown by the terminal as it shows them.
  Rune r = decodeRune(s);
  if (r.valid ? r.cp < 0xA0 : b < 0xA0) return 0;
  return r.len;
}

// The length of the start of s that a terminal is shown as it is.
std::size_t plainLength(std::string_view s, Charset charset) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (isPlainASCII(s[i])) {
      ++i;
      continue;
    }
    std::size_t len = shownAsItIs(s.substr(i), charset);
    if (len == 0) break;
    i += len;
  }
  return i;
}

}  // namespace

Charset charsetOfLocale(std::string_view name, const char* installed) {
  std::string_view codeset;
  if (installed) {
    codeset = installed;
  } else if (std::size_t dot = name.find('.'); dot != std::string_view::npos) {
    codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  }
  std::string lower = asciiLower(codeset);
  if (name == "C" || name == "POSIX" || lower.empty() || lower == "utf-8" || lower == "utf8" ||
      lower == "ansi_x3.4-1968")
    return Charset::UTF8;
  return Charset::EightBit;
}

std::string neutralise(std::string_view bytes, Charset charset) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t plain = plainLength(bytes, charset);
    out += bytes.substr(0, plain);
    bytes.remove_prefix(plain);
    if (bytes.empty()) break;
    // One byte at a time on an 8-bit terminal, where each is a character.
    Rune r = charset == Charset::UTF8 || static_cast<unsigned char>(bytes[0]) < 0x80
                 ? decodeRune(bytes)
                 : Rune{.cp = 0, .len = 1, .valid = false};
    appendEscape(out, r, bytes[0]);
    bytes.remove_prefix(r.len);
  }
  return out;
}

}  // namespace quorvandel
