#pragma once
// What a terminal is shown of bytes the program did not choose. A server's
// reply or a model's answer can carry escape sequences that a terminal acts
// on (writing the clipboard, hiding a link's target, moving the cursor,
// answering queries as if typed); on a terminal they are shown instead.

#include <string>
#include <string_view>

namespace quorvandel {

// How the terminal reads bytes: as UTF-8, or one byte a character, as an
// 8-bit terminal in a Latin-1 or KOI8-R locale does. To the latter every
// byte 0x80-0x9F is a C1 control, CSI among them, wherever it stands.
enum class Charset { UTF8, EightBit };

// The charset of the locale named `name` ("en_US.ISO-8859-1"), whose
// codeset is `installed` where the locale is installed ("ISO-8859-1" for
// "en_US") and null where it is not; then the codeset the name carries
// counts. The C and POSIX locales, a name without a codeset and the C
// locale's ASCII count as UTF-8: a system that sets no locale at all nearly
// always has a terminal that reads UTF-8.
Charset charsetOfLocale(std::string_view name, const char* installed);

// bytes with every control character written as the escape quote writes for
// it (ESC as \x1b, a lone carriage return as \r, U+009B as \u009b, a byte
// 0x80-0x9F outside UTF-8 as \x9b). Tab, line feed and a carriage return
// right before a line feed stay, as does all other text, UTF-8 or not. On an
// 8-bit terminal every byte 0x80-0x9F is written as \x80-\x9f, inside UTF-8
// or not. Each call stands alone: nothing is carried over to the next.
std::string neutralise(std::string_view bytes, Charset charset = Charset::UTF8);

}  // namespace quorvandel
