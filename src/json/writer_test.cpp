#include "json/writer.h"

#include <gtest/gtest.h>

#include "json/reader.h"

namespace quorvandel::json {
namespace {

TEST(AppendString, Escaping) {
  struct Case {
    std::string_view in;
    std::string_view want;  // without the quotes
  } cases[] = {
      {"", ""},
      {"plain text / slash", "plain text / slash"},
      {"a\"b\\c", R"(a\"b\\c)"},
      {"\b\f\n\r\t", R"(\b\f\n\r\t)"},
      {std::string_view("\x00\x01\x0b\x1f", 4), R"(\u0000\u0001\u000b\u001f)"},
      {"<a href=x>&amp;", R"(\u003ca href=x\u003e\u0026amp;)"},
      {"\x7f", "\x7f"},
      {"é€😀", "é€😀"},
      {"\U0010FFFF", "\U0010FFFF"},
      {"\u2028\u2029", R"(\u2028\u2029)"},
      {"\u2027\u202a", "\u2027\u202a"},  // the neighbours stay
      // each byte that begins no well-formed character is replaced on its own
      {"a\xff"
       "b",
       R"(a\ufffdb)"},
      {"\xc3", R"(\ufffd)"},
      {"\xc0\xaf", R"(\ufffd\ufffd)"},
      {"\xe2\x82x", R"(\ufffd\ufffdx)"},
      {"\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)"},
      {"\xf4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
      {"\xf0\x9f\x98", R"(\ufffd\ufffd\ufffd)"},
      {"\xe2\x80\xa8\xe2\x80", R"(\u2028\ufffd\ufffd)"},
      // everything at once
      {"a\"b\\c/<>&\b\f\n\r\t\x01\x1f\x7f"
       "é€😀\u2028\u2029\xff|\xc3|\xed\xa0\x80|\xe2\x82|",
       R"(a\"b\\c/\u003c\u003e\u0026\b\f\n\r\t\u0001\u001f)"
       "\x7f"
       R"(é€😀\u2028\u2029\ufffd|\ufffd|\ufffd\ufffd\ufffd|\ufffd\ufffd|)"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    appendString(out, c.in);
    EXPECT_EQ(out, "x\"" + std::string(c.want) + "\"") << c.in;
  }
}

TEST(WriteObject, MembersInOrder) {
  EXPECT_EQ(writeObject({{"message", "hi"}, {"model", "qwen3-coder:30b", true}}),
            R"({"message":"hi","model":"qwen3-coder:30b"})");
  EXPECT_EQ(writeObject({{"message", "hi"}, {"model", "", true}}), R"({"message":"hi"})");
  EXPECT_EQ(writeObject({{"message", "", true}, {"model", "m", true}}), R"({"model":"m"})");
  EXPECT_EQ(writeObject({{"message", ""}, {"model", "", true}}), R"({"message":""})");
  EXPECT_EQ(writeObject({}), "{}");
  EXPECT_EQ(writeObject({{"a<b", "\n"}}), R"({"a\u003cb":"\n"})");
}

// Whatever the text, the server reads back the same text, with one U+FFFD
// for each byte that was not UTF-8.
TEST(WriteObject, ReadsBackAsWritten) {
  std::string everyByte;
  std::string want;
  for (int b = 0; b < 256; ++b) {
    everyByte += static_cast<char>(b);
    want += b < 0x80 ? std::string(1, static_cast<char>(b)) : "\uFFFD";
  }
  struct Case {
    std::string in, want;
  } cases[] = {
      {everyByte, want},
      {"Grüße, 世界 😀 \u2028 <tag> & \"q\"", "Grüße, 世界 😀 \u2028 <tag> & \"q\""},
      {"\xed\xa0\x80\xf0\x9f\x98\x80", "\uFFFD\uFFFD\uFFFD😀"},
  };
  for (const auto& c : cases) {
    std::string message = "stale";
    std::string body = writeObject({{"message", c.in}});
    ASSERT_TRUE(decodeBody(body, {{"message", &message}})) << body;
    EXPECT_EQ(message, c.want) << body;
  }
}

}  // namespace
}  // namespace quorvandel::json
