#include "http/redirect.h"

#include <gtest/gtest.h>

namespace quorvandel::http {
namespace {

Target target(std::string_view url, bool post) {
  return Target{.url = *checkURL(url), .post = post};
}

TEST(NextHop, CodeMethodAndScheme) {
  struct Case {
    std::string_view from;
    bool post;
    int code;
    std::string_view location, to, referer;
    bool postAgain;
  } cases[] = {
      {"http://h/a/b", false, 302, "c", "http://h/a/c", "http://h/a/b", false},
      {"http://h/a", true, 301, "/x", "http://h/x", "http://h/a", false},
      {"http://h/a", true, 302, "/x", "http://h/x", "http://h/a", false},
      {"http://h/a", true, 303, "/x", "http://h/x", "http://h/a", false},
      {"http://h/a", true, 307, "/x", "http://h/x", "http://h/a", true},
      {"http://h/a", true, 308, "/x", "http://h/x", "http://h/a", true},
      {"http://h/a", false, 307, "/x", "http://h/x", "http://h/a", false},
      // the Referer names no credentials or fragment, and none goes from HTTPS to HTTP
      {"http://u:p@h/a#f", false, 302, "/x", "http://u:p@h/x", "http://h/a", false},
      {"https://h/a", false, 302, "http://o/x", "http://o/x", "", false},
      {"http://h/a", false, 302, "https://o/x", "https://o/x", "http://h/a", false},
      {"https://h/a", false, 302, "//o/x", "https://o/x", "https://h/a", false},
  };
  for (const auto& c : cases) {
    auto next = nextHop(target(c.from, c.post), c.code, c.location, 1, "Get");
    ASSERT_TRUE(next) << c.from << " " << c.code << ": " << next.error().message();
    EXPECT_EQ(next->url.text, c.to) << c.from << " " << c.code;
    EXPECT_EQ(next->referer, c.referer) << c.from << " " << c.code;
    EXPECT_EQ(next->post, c.postAgain) << c.from << " " << c.code;
  }
}

// Where a Location leads, as libcurl is given it: resolved against the URL
// asked for, dot segments removed whether it is relative or absolute, the
// bytes that cannot stand in a request encoded, its query as given.
TEST(NextHop, Targets) {
  struct Case {
    std::string_view from, location, wire;
  } cases[] = {
      {"http://h/api/s", "/x/../y/./z", "http://h/y/z"},
      {"http://h/api/q/s", "../x", "http://h/api/x"},
      {"http://h/api/s", "p q/\xc3\xa9", "http://h/api/p%20q/%C3%A9"},
      {"http://h/api/s", "?q=1", "http://h/api/s?q=1"},
      {"http://h/api/s", "/x?k=%zz&s=a b", "http://h/x?k=%zz&s=a%20b"},
      {"http://h/a", "http://o:1/a/../b/.", "http://o:1/b/"},
      // a fragment alone names the URL asked for; libcurl sends no fragment
      {"http://h/api/s", "#frag", "http://h/api/s#frag"},
      {"http://h/x?q#f", "#frag", "http://h/x?q#frag"},
  };
  for (const auto& c : cases) {
    auto next = nextHop(target(c.from, false), 302, c.location, 1, "Get");
    ASSERT_TRUE(next) << c.location << ": " << next.error().message();
    EXPECT_EQ(next->url.wire, c.wire) << c.location;
  }
}

TEST(NextHop, Refusals) {
  struct Case {
    std::string_view location;
    int count;
    std::string_view url, cause;
  } cases[] = {
      {"/next", kMaxRedirects, "http://h/next", "stopped after 10 redirects"},
      {"ftp://h/x", 1, "ftp://h/x", "unsupported protocol scheme \"ftp\""},
      {"localhost:1/x", 1, "localhost:1/x", "unsupported protocol scheme \"localhost\""},
      // a location that does not parse is the server's text, quoted, as the
      // cause of the request it answered
      {"/a\x1b]0;pwned\a", 1, "http://h/a",
       "bad redirect location \"/a\\x1b]0;pwned\\a\": invalid control character in URL"},
      {"http://[::1/x", 1, "http://h/a",
       "bad redirect location \"http://[::1/x\": Bad IPv6 address"},
      {"http://u:s3cr3t@[::1/x", 1, "http://h/a",
       "bad redirect location \"http://u:***@[::1/x\": Bad IPv6 address"},
      {"/p%zz", 1, "http://h/a", "bad redirect location \"/p%zz\": invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    auto next = nextHop(target("http://h/a", false), 302, c.location, c.count, "Post");
    ASSERT_FALSE(next) << c.location;
    EXPECT_EQ(next.error().message(),
              "Post \"" + std::string(c.url) + "\": " + std::string(c.cause))
        << c.location;
    const Failure* failure = next.error().detail<Failure>();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->what, Failed::Redirect) << c.location;
  }
  EXPECT_TRUE(nextHop(target("http://h/a", false), 302, "/next", kMaxRedirects - 1, "Get"));
}

}  // namespace
}  // namespace quorvandel::http
