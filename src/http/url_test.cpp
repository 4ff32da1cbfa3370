#include "http/url.h"

#include <gtest/gtest.h>

namespace quorvandel::http {
namespace {

TEST(CheckURL, UsableURLs) {
  struct Case {
    std::string_view url, host;
    int port;
    bool https;
  } cases[] = {
      {"http://127.0.0.1:8787/api/quorvandel/status", "127.0.0.1", 8787, false},
      {"HTTPS://Example.COM/x", "example.com", 443, true},
      {"http://user:pw@host/x?q#f", "host", 80, false},
      {"http://[::1]:9/x", "::1", 9, false},
      {"http://h:/x", "h", 80, false},
      // libcurl reads these IPv4 forms as the address it connects to
      {"http://127.1:8787/x", "127.0.0.1", 8787, false},
      {"http://0x7f.0.0.1/x", "127.0.0.1", 80, false},
      {"http://2130706433/x", "127.0.0.1", 80, false},
      {"http://063.0.0.1/x", "51.0.0.1", 80, false},
  };
  for (const auto& c : cases) {
    auto url = checkURL(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error().cause;
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->https, c.https);
    EXPECT_EQ(url->text, c.url);
  }
}

TEST(CheckURL, UnusableURLs) {
  struct Case {
    std::string_view url;
    bool parse;
    std::string_view cause;
  } cases[] = {
      {"127.0.0.1:8787/api/x", true, "first path segment in URL cannot contain colon"},
      {":8787/api/x", true, "missing protocol scheme"},
      {"localhost:8787/api/x", false, "unsupported protocol scheme \"localhost\""},
      {"FTP://h/x", false, "unsupported protocol scheme \"ftp\""},
      {"/api/x", false, "missing protocol scheme"},
      {"example/api/x", false, "missing protocol scheme"},
      {"", false, "missing protocol scheme"},
      {"http:///x", false, "no host in URL"},
      {"http:/h/x", false, "no host in URL"},
      {"http://user@/x", false, "no host in URL"},
      {"http://h/a b", true, "invalid character ' ' in URL"},
      {"http://h/\x01", true, "invalid character 0x01 in URL"},
      {"http://h:99999/x", true, "Port number was not a decimal number between 0 and 65535"},
      {"http://[::1/x", true, "Bad IPv6 address"},
  };
  for (const auto& c : cases) {
    auto url = checkURL(c.url);
    ASSERT_FALSE(url) << c.url;
    EXPECT_EQ(url.error().parse, c.parse) << c.url;
    EXPECT_EQ(url.error().cause, c.cause) << c.url;
  }
}

TEST(URLForms, RefererAndRedaction) {
  EXPECT_EQ(refererOf("http://u:p@h:1/a?b#frag"), "http://h:1/a?b");
  EXPECT_EQ(refererOf("https://h/a"), "https://h/a");
  EXPECT_EQ(redactPassword("http://u:p@h/a"), "http://u:***@h/a");
  EXPECT_EQ(redactPassword("http://u@h/a"), "http://u@h/a");
  EXPECT_EQ(redactPassword("http://h/a@b:c"), "http://h/a@b:c");
}

TEST(URLForms, Loopback) {
  for (std::string_view h : {"localhost", "127.0.0.1", "127.9.8.7", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(isLoopbackHost(h)) << h;
  for (std::string_view h : {"128.0.0.1", "::2", "localhost.example", "api.example.test", "10.0.0.1"})
    EXPECT_FALSE(isLoopbackHost(h)) << h;
}

}  // namespace
}  // namespace quorvandel::http
