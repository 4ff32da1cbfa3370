#include "config/literal.h"

#include <gtest/gtest.h>

namespace quorvandel::config {
namespace {

TEST(Unquote, Literals) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> want;
  } cases[] = {
      // double-quoted
      {R"("")", ""},
      {R"("a b")", "a b"},
      {R"("  padded  ")", "  padded  "},
      {R"("tab\there")", "tab\there"},
      {R"("\a\b\f\n\r\t\v\\\"")", "\a\b\f\n\r\t\v\\\""},
      {R"("\101\x41\u00e9\U0001F600")", "AA\u00e9\U0001F600"},
      {R"("\xfF\377")", "\xff\xff"},  // escapes give raw bytes
      {R"("a#b")", "a#b"},
      {R"("it's")", "it's"},
      {"\"\xff\"", "\ufffd"},  // a raw byte that is not UTF-8
      {"\"\xe2\x82x\"", "\ufffd\ufffdx"},
      {R"("\q")", std::nullopt},    // no such escape
      {R"("\'")", std::nullopt},    // \' belongs to single quotes
      {R"("\400")", std::nullopt},  // octal above 255
      {R"("\12")", std::nullopt},   // octal needs three digits
      {R"("\108")", std::nullopt},  // 8 is no octal digit
      {R"("\x4")", std::nullopt},
      {R"("\ud800")", std::nullopt},      // surrogate
      {R"("\udfff")", std::nullopt},      // the last surrogate
      {R"("\U00110000")", std::nullopt},  // beyond Unicode
      {R"("a"b")", std::nullopt},         // the literal ends at the inner quote
      {R"("abc\")", std::nullopt},        // the last quote is escaped
      {R"(")", std::nullopt},
      {R"("abc)", std::nullopt},
      // back-quoted
      {"`a\\tb`", "a\\tb"},
      {"`a\rb\r`", "ab"},
      {"`a`b`", std::nullopt},
      // single-quoted
      {"'x'", "x"},
      {"''", ""},
      {R"('\'')", "'"},
      {R"('"')", "\""},
      {R"('\"')", std::nullopt},
      {R"('\n')", "\n"},
      {R"('\xff')", "\xff"},
      {"'\xc3\xa9'", "\u00e9"},
      {"'\xff'", "\ufffd"},
      {"'ab'", std::nullopt},
      {"'''", std::nullopt},
      // not quoted at all
      {"plain", std::nullopt},
      {"\"mixed'", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = unquote(c.in);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.in;
    }
  }
}

}  // namespace
}  // namespace quorvandel::config
