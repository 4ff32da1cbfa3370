#include "base/terminal.h"

#include "base/quote.h"
#include "base/text.h"

namespace quorvandel {

namespace {

bool isPlainASCII(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n'; }

// The length of the start of s that a terminal is shown as it is.
std::size_t plainLength(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (isPlainASCII(b)) {
      ++i;
    } else if (b == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      i += 2;
    } else if (b < 0x80) {
      break;
    } else {
      // U+0080-U+009F are the C1 controls, and so is a byte 0x80-0x9F that
      // is no part of UTF-8 to a terminal that reads single bytes. Other
      // bytes outside UTF-8 are shown by the terminal as it shows them.
      Rune r = decodeRune(s.substr(i));
      if (r.valid ? r.cp < 0xA0 : b < 0xA0) break;
      i += r.len;
    }
  }
  return i;
}

}  // namespace

std::string neutralise(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t plain = plainLength(bytes);
    out += bytes.substr(0, plain);
    bytes.remove_prefix(plain);
    if (bytes.empty()) break;
    Rune r = decodeRune(bytes);
    appendEscape(out, r, bytes[0]);
    bytes.remove_prefix(r.len);
  }
  return out;
}

}  // namespace quorvandel
