/*
 * Runs single status lines through parseStatusLine and compares the code and text of accepted
 * ones, or the exact message of refused ones. Both tables are read with overTLS set, so that
 * HTTP/2 lines are judged by their form; two checks at the end cover the case without TLS.
 */
#include "http/status_line.h"

#include <gtest/gtest.h>

namespace quorvandel::http {
namespace {

TEST(StatusLine, Accepted) {
  struct Case {
    std::string_view line;
    int code;
    // Extra blanks before the code are dropped, but whatever follows it is kept: "503" and "503 "
    // stay distinct. For HTTP/2 the phrase is looked up, and 299, which has none, gives "299 ".
    std::string_view text;
  } cases[] = {
      {"HTTP/1.1 404 Not Found", 404, "404 Not Found"},
      {"HTTP/1.1 503", 503, "503"},
      {"HTTP/1.1 503 ", 503, "503 "},
      {"HTTP/1.1 299 Weird Words Here  ", 299, "299 Weird Words Here  "},
      {"HTTP/1.0 200 OK", 200, "200 OK"},
      {"HTTP/1.1  200 OK", 200, "200 OK"},
      {"HTTP/1.1 600 High", 600, "600 High"},
      {"HTTP/1.1 200 d\xc3\xa9j\xc3\xa0", 200, "200 d\xc3\xa9j\xc3\xa0"},
      {"HTTP/2 200 ", 200, "200 OK"},
      {"HTTP/2 404 ", 404, "404 Not Found"},
      {"HTTP/2 503 ", 503, "503 Service Unavailable"},
      {"HTTP/2 299 ", 299, "299 "},
  };
  for (const auto& c : cases) {
    auto s = parseStatusLine(c.line, true);
    // A refusal ends the test here, because s holds no Status to read below.
    ASSERT_TRUE(s) << c.line << ": " << s.error().message();
    EXPECT_EQ(s->code, c.code);
    EXPECT_EQ(s->text, c.text);
  }
}

TEST(StatusLine, Refused) {
  struct Case {
    // A tab does not end the code, so "200\tTab" is refused as one word, with the tab escaped in
    // the message.
    std::string_view line, message;
  } cases[] = {
      {"HTTP/1.1 200\tTab", "malformed HTTP status code \"200\\tTab\""},
      {"HTTP/1.1 2000 OK", "malformed HTTP status code \"2000\""},
      {"HTTP/1.1 20 OK", "malformed HTTP status code \"20\""},
      {"HTTP/1.1 abc OK", "malformed HTTP status code \"abc\""},
      {"http/1.1 200 OK", "malformed HTTP version \"http/1.1\""},
      {"HTTP/1.2 200 OK", "malformed HTTP version \"HTTP/1.2\""},
      {"FOO", "malformed HTTP response \"FOO\""},
      // HTTP/2 is no HTTP/1.x version, and its replies carry no phrase
      {"HTTP/2 404 Custom words", "malformed HTTP version \"HTTP/2\""},
      {"HTTP/2 404", "malformed HTTP version \"HTTP/2\""},
      {"HTTP/3 200 ", "malformed HTTP version \"HTTP/3\""},
  };
  for (const auto& c : cases) {
    auto s = parseStatusLine(c.line, true);
    // error() may be asked for only when parsing failed, so an accepted line must stop the test
    // first.
    ASSERT_FALSE(s) << c.line;
    EXPECT_EQ(s.error().message(), c.message);
  }
  // Without TLS no HTTP/2 was asked for, so no reply can be one.
  EXPECT_EQ(parseStatusLine("HTTP/2 200 ", false).error().message(),
            "malformed HTTP version \"HTTP/2\"");
  // The flag bears on HTTP/2 lines; an HTTP/1.1 line is accepted with or without TLS.
  EXPECT_TRUE(parseStatusLine("HTTP/1.1 200 OK", false));
}

}  // namespace
}  // namespace quorvandel::http
