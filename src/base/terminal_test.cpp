#include "base/terminal.h"

#include <gtest/gtest.h>

namespace quorvandel {
namespace {

TEST(Neutralise, ShowsControlsAndKeepsText) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {"plain text, a \\ backslash", "plain text, a \\ backslash"},
      {"tab\tand\nline feed\n", "tab\tand\nline feed\n"},
      {"crlf\r\nlines\r\n", "crlf\r\nlines\r\n"},
      {"50%\rdone", "50%\\rdone"},  // a lone carriage return rewrites the line
      {"ends in\r", "ends in\\r"},  // no line feed follows in this text
      {"a\r\r\n", "a\\r\r\n"},
      {"\x1b]52;c;cm0gLXJmIH4=\x07", "\\x1b]52;c;cm0gLXJmIH4=\\a"},  // clipboard
      {"\x1b]8;;http://evil.test/\x1b\\safe\x1b]8;;\x1b\\",
       "\\x1b]8;;http://evil.test/\\x1b\\safe\\x1b]8;;\\x1b\\"},  // hidden link
      {"\x1b]0;title\x07", "\\x1b]0;title\\a"},
      {"\x1b[2J\x1b[1;1Hgone", "\\x1b[2J\\x1b[1;1Hgone"},
      {"\0\b\v\f\x01\x7f"sv, "\\x00\\b\\v\\f\\x01\\x7f"},
      {"\u009b31mred\u0085", "\\u009b31mred\\u0085"},  // C1 controls as UTF-8
      {"\x9b"
       "31m\x80",
       "\\x9b31m\\x80"},  // ... and as lone bytes
      {"\xe2\x9b"
       "1",
       "\xe2\\x9b1"},                      // a cut-off character
      {"\xff\xc3 \xa0", "\xff\xc3 \xa0"},  // other bytes outside UTF-8
      {"\u20ac \u2014 \U0001F600 \u00e9", "\u20ac \u2014 \U0001F600 \u00e9"},
      {"\u00a0\u2028\u200b\u202e", "\u00a0\u2028\u200b\u202e"},  // not controls
  };
  for (const auto& c : cases) EXPECT_EQ(neutralise(c.in), c.want) << testing::PrintToString(c.in);
}

// To a terminal that reads one byte a character, each byte 0x80-0x9F is a
// C1 control wherever it stands, inside UTF-8 too: U+201B is E2 80 9B, and
// 9B is CSI. Every other byte is text to it.
TEST(Neutralise, EightBitTerminalGetsNoC1Byte) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"\u201b2J", "\xe2\\x80\\x9b2J"},
      {"\u2019\u2014\u201c", "\xe2\\x80\\x99\xe2\\x80\\x94\xe2\\x80\\x9c"},
      {"caf\u00e9 \xe9t\xe9 \xff", "caf\u00e9 \xe9t\xe9 \xff"},
      {"\x9b"
       "31m \u009b",
       "\\x9b31m \xc2\\x9b"},
      {"\x1b[2J\r\n\rx\t", "\\x1b[2J\r\n\\rx\t"},
      {"\x9f\xa0", "\\x9f\xa0"},  // the last C1 control, then the first text byte
  };
  for (const auto& c : cases)
    EXPECT_EQ(neutralise(c.in, Charset::EightBit), c.want) << testing::PrintToString(c.in);
}

TEST(Charset, OfTheLocale) {
  struct Case {
    std::string_view name;
    const char* installed;
    Charset charset;
  } cases[] = {
      {"C", "ANSI_X3.4-1968", Charset::UTF8},
      {"POSIX", nullptr, Charset::UTF8},
      {"C.UTF-8", "UTF-8", Charset::UTF8},
      {"en_US.utf8", nullptr, Charset::UTF8},
      {"de_DE.UTF-8@euro", nullptr, Charset::UTF8},
      {"en_US.ISO-8859-1", "ISO-8859-1", Charset::EightBit},
      {"en_US.ISO-8859-1", nullptr, Charset::EightBit},
      {"ru_RU.KOI8-R", nullptr, Charset::EightBit},
      {"de_DE.ISO-8859-15@euro", nullptr, Charset::EightBit},
      // Installed, the locale tells its codeset; not installed, a name
      // without one tells nothing.
      {"en_US", "ISO-8859-1", Charset::EightBit},
      {"en_US", nullptr, Charset::UTF8},
  };
  for (const auto& c : cases) EXPECT_EQ(charsetOfLocale(c.name, c.installed), c.charset) << c.name;
}

}  // namespace
}  // namespace quorvandel
