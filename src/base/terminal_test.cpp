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

}  // namespace
}  // namespace quorvandel
