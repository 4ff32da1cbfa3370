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
    auto next = nextHop(target(c.from, c.post), c.code, c.location, 1);
    ASSERT_TRUE(next) << c.from << " " << c.code << ": " << next.error().cause;
    EXPECT_EQ(next->url.text, c.to) << c.from << " " << c.code;
    EXPECT_EQ(next->referer, c.referer) << c.from << " " << c.code;
    EXPECT_EQ(next->post, c.postAgain) << c.from << " " << c.code;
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
      {"http://u:s3cr3t@[::1/x", 1, "http://h/a",
       "bad redirect location \"http://u:***@[::1/x\": Bad IPv6 address"},
      {"/p%zz", 1, "http://h/a", "bad redirect location \"/p%zz\": invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    auto next = nextHop(target("http://h/a", false), 302, c.location, c.count);
    ASSERT_FALSE(next) << c.location;
    EXPECT_EQ(next.error().url, c.url) << c.location;
    EXPECT_EQ(next.error().cause, c.cause) << c.location;
  }
  EXPECT_TRUE(nextHop(target("http://h/a", false), 302, "/next", kMaxRedirects - 1));
}

}  // namespace
}  // namespace quorvandel::http
