/*
 * Runs two tables of names through the conversion, one of names that convert and one of names that
 * are refused, and compares each result or error message exactly.
 */
#include "http/host_name.h"

#include <gtest/gtest.h>

namespace quorvandel::http {
namespace {

TEST(AsciiHostName, Converted) {
  struct Case {
    std::string_view host, ascii;
  } cases[] = {
      {"b\u00fccher.test", "xn--bcher-kva.test"},
      {"B\u00dcCHER.Test", "xn--bcher-kva.test"},
      // non-transitional: the sharp s stays itself
      {"fa\u00df.de", "xn--fa-hia.de"},
      {"a_\u00fc.test", "xn--a_-yka.test"},
      {"\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54", "localhost"},
      {"b\u00fccher\u3002test", "xn--bcher-kva.test"},
      // ASCII stays as written
      {"Api_Server.Example.TEST", "Api_Server.Example.TEST"},
      {"xn--zz.test", "xn--zz.test"},
      {"127.0.0.1", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    auto ascii = asciiHostName(c.host);
    // Ends the test at the first host that fails, since ascii then holds no value to compare.
    ASSERT_TRUE(ascii) << c.host << ": " << ascii.error().message();
    EXPECT_EQ(*ascii, c.ascii) << c.host;
  }
}

TEST(AsciiHostName, Refused) {
  // The first three are refused by libidn2 itself; the last two convert, and fail on the ":" or
  // "@" in the result.
  struct Case {
    std::string_view host, error;
  } cases[] = {
      {"a\u200db.test",
       "invalid host name \"a\\u200db.test\": string contains a forbidden context-j character"},
      {"\xff.test", "invalid host name \"\\xff.test\": string encoding error"},
      {"\u00fc-.test",
       "invalid host name \"\u00fc-.test\": string start/ends with forbidden hyphen"},
      // fullwidth forms that would name a port or a user
      {"h\uff1a80", "invalid host name \"h\uff1a80\": its ASCII form is \"h:80\""},
      {"\uff41\uff20\uff42", "invalid host name \"\uff41\uff20\uff42\": its ASCII form is \"a@b\""},
  };
  for (const auto& c : cases) {
    auto ascii = asciiHostName(c.host);
    ASSERT_FALSE(ascii) << c.host;
    // The whole message is compared, so the escapes for an invisible joiner and a bad byte are
    // checked too.
    EXPECT_EQ(ascii.error().message(), c.error);
  }
}

}  // namespace
}  // namespace quorvandel::http
