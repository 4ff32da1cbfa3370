// What a terminal is shown of outside bytes. The input is cut into pieces as
// chat writes them, each neutralised on its own; whatever the bytes and the
// cuts, the terminal receives no control character: no C0 control but tab,
// line feed and a carriage return right before a line feed, no DEL, and no
// C1 control: none as UTF-8 and no byte 0x80-0x9F outside UTF-8 to a UTF-8
// terminal, no byte 0x80-0x9F at all to an 8-bit one.

#include <string>

#include "base/terminal.h"
#include "base/text.h"
#include "fuzz.h"

namespace {

using quorvandel::Charset;
using quorvandel::decodeRune;
using quorvandel::neutralise;

void checkC0(std::string_view rest) {
  auto first = static_cast<unsigned char>(rest[0]);
  if (first == '\r') {
    FUZZ_CHECK(rest.size() > 1 && rest[1] == '\n');
  } else if (first < 0x20) {
    FUZZ_CHECK(first == '\t' || first == '\n');
  } else {
    FUZZ_CHECK(first != 0x7F);
  }
}

void checkNoControls(std::string_view shown, Charset charset) {
  for (std::string_view rest = shown; !rest.empty();) {
    auto first = static_cast<unsigned char>(rest[0]);
    if (first < 0x80) {
      checkC0(rest);
      rest.remove_prefix(1);
      continue;
    }
    auto r = decodeRune(rest);
    if (charset == Charset::EightBit) {
      FUZZ_CHECK(first >= 0xA0);
      rest.remove_prefix(1);
      continue;
    }
    FUZZ_CHECK(r.valid ? r.cp >= 0xA0 : first >= 0xA0);
    rest.remove_prefix(r.len);
  }
}

// Text with nothing to show differently passes unchanged, and what is shown
// is shown the same again.
void checkWhole(std::string_view s, Charset charset) {
  const std::string shown = neutralise(s, charset);
  FUZZ_CHECK(shown.size() >= s.size());
  if (shown.size() == s.size()) FUZZ_CHECK_EQ(shown, std::string(s));
  FUZZ_CHECK_EQ(neutralise(shown, charset), shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Cut c = fuzz::cut(data, size);
  for (Charset charset : {Charset::UTF8, Charset::EightBit}) {
    std::string shown;
    for (std::string_view piece : c.pieces) shown += neutralise(piece, charset);
    checkNoControls(shown, charset);
    checkWhole(c.payload, charset);
  }
  return 0;
}
