// What a terminal is shown of outside bytes. The input is cut into pieces as
// chat writes them, each neutralised on its own; whatever the bytes and the
// cuts, the terminal receives no control character: no C0 control but tab,
// line feed and a carriage return right before a line feed, no DEL, no C1
// control as UTF-8, and no byte 0x80-0x9F outside UTF-8.

#include <string>

#include "base/terminal.h"
#include "base/text.h"
#include "fuzz.h"

namespace {

using quorvandel::decodeRune;
using quorvandel::neutralise;

void checkNoControls(std::string_view shown) {
  for (std::string_view rest = shown; !rest.empty();) {
    auto r = decodeRune(rest);
    auto first = static_cast<unsigned char>(rest[0]);
    if (!r.valid) {
      FUZZ_CHECK(first >= 0xA0);
    } else if (r.cp == '\r') {
      FUZZ_CHECK(rest.size() > 1 && rest[1] == '\n');
    } else if (r.cp < 0x20) {
      FUZZ_CHECK(r.cp == '\t' || r.cp == '\n');
    } else {
      FUZZ_CHECK(r.cp < 0x7F || r.cp >= 0xA0);
    }
    rest.remove_prefix(r.len);
  }
}

// Text with nothing to show differently passes unchanged, and what is shown
// is shown the same again.
void checkWhole(std::string_view s) {
  const std::string shown = neutralise(s);
  FUZZ_CHECK(shown.size() >= s.size());
  if (shown.size() == s.size()) FUZZ_CHECK_EQ(shown, std::string(s));
  FUZZ_CHECK_EQ(neutralise(shown), shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Cut c = fuzz::cut(data, size);
  std::string shown;
  for (std::string_view piece : c.pieces) shown += neutralise(piece);
  checkNoControls(shown);
  checkWhole(c.payload);
  return 0;
}
