#pragma once
// What a terminal is shown of bytes the program did not choose. A server's
// reply or a model's answer can carry escape sequences that a terminal acts
// on (writing the clipboard, hiding a link's target, moving the cursor,
// answering queries as if typed); on a terminal they are shown instead.

#include <string>
#include <string_view>

namespace quorvandel {

// bytes with every control character written as the escape quote writes for
// it (ESC as \x1b, a lone carriage return as \r, U+009B as \u009b, a byte
// 0x80-0x9F outside UTF-8 as \x9b). Tab, line feed and a carriage return
// right before a line feed stay, as does all other text, UTF-8 or not. Each
// call stands alone: nothing is carried over to the next.
std::string neutralise(std::string_view bytes);

}  // namespace quorvandel
