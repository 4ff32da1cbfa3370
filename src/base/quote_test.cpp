#include "base/quote.h"

#include <gtest/gtest.h>

namespace quorvandel {
namespace {

TEST(Quote, EscapesWhatDoesNotPrint) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", R"("")"},
      {"api_url", R"("api_url")"},
      {"a \"b\" \\c", R"("a \"b\" \\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"\xff\xc3", R"("\xff\xc3")"},  // bytes that are not UTF-8
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"h\u00e9llo \u4e16\U0001F600", "\"h\u00e9llo \u4e16\U0001F600\""},
      {"\u00a0\u00ad\u2028\u200b", R"("\u00a0\u00ad\u2028\u200b")"},
      {"\u0085", R"("\u0085")"},
      {"\U000E0001\U0010FFFF", R"("\U000e0001\U0010ffff")"},  // tag, private use
      {"\u0301", "\"\u0301\""},                               // a mark prints
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

// A byte on its own, as the JSON reader's messages show the one it stopped at.
TEST(Quote, ShownByte) {
  struct Case {
    unsigned char in;
    std::string_view want;
  } cases[] = {
      {' ', " "},      {'~', "~"},      {'\'', "'"},     {'\\', "\\"},
      {0x1f, "\\x1f"}, {0x7f, "\\x7f"}, {0x80, "\\x80"}, {0xff, "\\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownByte(c.in), c.want) << int(c.in);
}

}  // namespace
}  // namespace quorvandel
