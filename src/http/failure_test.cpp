#include "http/failure.h"

#include <gtest/gtest.h>

#include "http/url.h"

namespace quorvandel::http {
namespace {

Error badURL(std::string_view url) {
  auto checked = checkURL(url);
  EXPECT_FALSE(checked) << url;
  return checked ? Error("") : checked.error();
}

// A request's error names the method and the URL, its password hidden; a URL
// that does not parse at all is named as a parse, with more of it hidden. Only
// the cause's own failure decides: a redirect whose location did not parse
// names the request it answered.
TEST(RequestError, NamesTheRequestOrTheParse) {
  struct Case {
    std::string_view word, url;
    Error cause;
    std::string message;
  } cases[] = {
      {"Get", "http://alice:s3cret@h/x", Error("Empty reply from server"),
       "Get \"http://alice:***@h/x\": Empty reply from server"},
      {"Post", "ftp://h/x", badURL("ftp://h/x"),
       "Post \"ftp://h/x\": unsupported protocol scheme \"ftp\""},
      {"Get", "http://u:p@[::1/x", badURL("http://u:p@[::1/x"),
       "parse \"http://u:***@[::1/x\": Bad IPv6 address"},
      {"Get", "http://h/a",
       Error("bad redirect location \"http://[::1/x\": Bad IPv6 address", badURL("http://[::1/x"))
           .with(Failure{.what = Failed::Redirect}),
       "Get \"http://h/a\": bad redirect location \"http://[::1/x\": Bad IPv6 address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Failure* before = c.cause.detail<Failure>();
    const Error error = requestError(c.word, c.url, c.cause);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.detail<Failure>() ? error.detail<Failure>()->what : Failed::Other,
              before ? before->what : Failed::Other);
  }
}

}  // namespace
}  // namespace quorvandel::http
