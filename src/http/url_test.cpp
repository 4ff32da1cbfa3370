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
      // an international name is sent in its ASCII form
      {"http://B\u00fccher.test:8787/x", "xn--bcher-kva.test", 8787, false},
      {"http://Under_Score.test/x", "under_score.test", 80, false},
  };
  for (const auto& c : cases) {
    auto url = checkURL(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error().message();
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
      {"http://h/\x01", true, "invalid control character in URL"},
      {"http://h/a\x7f", true, "invalid control character in URL"},
      {"http://h/p%zz", true, "invalid URL escape \"%zz\""},
      {"http://h/p%4", true, "invalid URL escape \"%4\""},
      {"http://u:%@h/", true, "invalid URL escape \"%@h\""},
      {"http://h h/", true, "invalid character ' ' in host name"},
      {"http://u v@h:1 /", true, "invalid character ' ' in host name"},
      {"http://h:99999/x", true, "Port number was not a decimal number between 0 and 65535"},
      {"http://[::1/x", true, "Bad IPv6 address"},
      {"http://a\xff.test/x", true, "invalid host name \"a\\xff.test\": string encoding error"},
      {"http://h\uff1a80/x", true, "invalid host name \"h\uff1a80\": its ASCII form is \"h:80\""},
  };
  for (const auto& c : cases) {
    auto url = checkURL(c.url);
    ASSERT_FALSE(url) << c.url;
    const Failure* failure = url.error().detail<Failure>();
    ASSERT_NE(failure, nullptr) << c.url;
    EXPECT_EQ(failure->what, c.parse ? Failed::URLSyntax : Failed::URL) << c.url;
    EXPECT_EQ(url.error().message(), c.cause) << c.url;
  }
}

TEST(CheckURL, WireFormEncodesWhatCannotStandInARequest) {
  struct Case {
    std::string_view url, wire;
  } cases[] = {
      {"http://h/p q", "http://h/p%20q"},
      {"http://h/\xc3\xa9t\xc3\xa9", "http://h/%C3%A9t%C3%A9"},
      {"http://h/\"<>\\^`{|}?a b#c d", "http://h/%22%3C%3E%5C%5E%60%7B%7C%7D?a%20b#c%20d"},
      {"http://h/v1/../x/./y%2F", "http://h/v1/../x/./y%2F"},
      {"http://u:p@ss@h:1/", "http://u:p%40ss@h:1/"},
      {"http://h/x?k=%zz&v=%#f%", "http://h/x?k=%zz&v=%#f%"},
      {"http://h/a@b", "http://h/a@b"},
      {"http://\u00fc:p\u00fc@B\u00fccher.test:1/\u00fc",
       "http://%C3%BC:p%C3%BC@xn--bcher-kva.test:1/%C3%BC"},
  };
  for (const auto& c : cases) {
    auto url = checkURL(c.url);
    ASSERT_TRUE(url) << c.url << ": " << url.error().message();
    EXPECT_EQ(url->wire, c.wire);
    EXPECT_EQ(url->text, c.url);
  }
  EXPECT_EQ(checkURL("http://u:p@ss@h:1/")->host, "h");
}

// As libcurl names a peer it could not connect to: the case of the host
// kept, and the scheme's port where the URL names none.
TEST(EndpointOf, HostAndPort) {
  struct Case {
    std::string_view url, host;
    int port;
  } cases[] = {
      {"http://LocalHost:8787/x", "LocalHost", 8787},
      {"https://[::1]/x", "::1", 443},
      {"http://127.1/", "127.0.0.1", 80},
      {"http://u:p@proxy", "proxy", 80},
      {"socks5h://Proxy:9", "Proxy", 9},
  };
  for (const auto& c : cases) {
    auto peer = endpointOf(c.url);
    ASSERT_TRUE(peer) << c.url << ": " << peer.error().message();
    EXPECT_EQ(peer->host, c.host) << c.url;
    EXPECT_EQ(peer->port, c.port) << c.url;
  }
  EXPECT_EQ(endpointOf("http://[::1/").error().message(), "Bad IPv6 address");
}

TEST(URLForms, WithPortAndUserInfo) {
  EXPECT_EQ(withPort("http://proxy.corp", 80), "http://proxy.corp:80");
  EXPECT_EQ(withPort("http://u:p@h:/x", 80), "http://u:p@h:80/x");
  EXPECT_EQ(withPort("https://[::1]", 443), "https://[::1]:443");
  EXPECT_EQ(withPort("socks5://h:9", 1080), "socks5://h:9");
  EXPECT_EQ(decodedUserInfo("http://u%41:p%00w%zz@h:1/x@y"), std::string("uA:p\0w%zz", 9));
  EXPECT_EQ(decodedUserInfo("http://h/a@b"), "");
}

// The examples of RFC 3986 sections 5.4.1 and 5.4.2, every one.
TEST(ResolveReference, RFC3986Examples) {
  struct Case {
    std::string_view reference, target;
  } cases[] = {
      // normal
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // abnormal
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // the strict reading
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolveReference("http://a/b/c/d;p?q", c.reference), c.target) << c.reference;
}

TEST(ResolveReference, AgainstTheRequestURL) {
  const std::string_view base = "http://u:p@h:1/a/b/c?q=1#f";
  struct Case {
    std::string_view location, target;
  } cases[] = {
      {"https://o/x/../y", "https://o/y"},  {"//o:2/z/./w", "http://o:2/z/w"},
      {"/x/./y", "http://u:p@h:1/x/y"},     {"../d", "http://u:p@h:1/a/d"},
      {"#g", "http://u:p@h:1/a/b/c?q=1#g"}, {"p q", "http://u:p@h:1/a/b/p q"},
      {"127.0.0.1:80/x", "127.0.0.1:80/x"},  // does not parse, left to the check
  };
  for (const auto& c : cases) EXPECT_EQ(resolveReference(base, c.location), c.target) << c.location;
  EXPECT_EQ(resolveReference("http://h", "x"), "http://h/x");
  EXPECT_EQ(resolveReference("http://h?q", "#f"), "http://h?q#f");
  // The base's own dot segments go with the merge, as the RFC has it.
  EXPECT_EQ(resolveReference("http://h/v1/../api/s", "t"), "http://h/api/t");
}

TEST(URLForms, Referer) {
  EXPECT_EQ(refererOf("http://u:p@h:1/a?b#frag"), "http://h:1/a?b");
  EXPECT_EQ(refererOf("https://h/a"), "https://h/a");
}

// A password is hidden in every form a user may write one, as it is shown
// in errors and by doctor, whether the URL is usable or not.
TEST(URLForms, PasswordHiddenInEveryForm) {
  struct Case {
    std::string_view url, shown;
  } cases[] = {
      {"http://alice:s3cret@127.0.0.1:1/x", "http://alice:***@127.0.0.1:1/x"},
      {"http://alice:s3:cret@h/", "http://alice:***@h/"},
      {"http://u:p@ss@h/a", "http://u:***@h/a"},
      // "/", "?" or "#" in the password: the URL does not parse
      {"http://alice:s3/cret@127.0.0.1:1/x", "http://alice:***@127.0.0.1:1/x"},
      {"http://u:pa?ss@h/", "http://u:***@h/"},
      {"http://u:pa#ss@h/", "http://u:***@h/"},
      // ... or, when it starts with digits, parses with the user name as
      // the host and the digits as the port
      {"http://u:2024#Spring@host", "http://u:***@host"},
      {"http://u:123/PW@host/x", "http://u:***@host/x"},
      {"http://u:123?PW@host", "http://u:***@host"},
      // so a port before an "@" of the path cannot be told from a password
      {"http://h:80/a@b", "http://h:***@b"},
      {"//alice:s3cret@127.0.0.1:1/x", "//alice:***@127.0.0.1:1/x"},
      {"http:alice:s3cret@127.0.0.1:1/x", "http:***@127.0.0.1:1/x"},
      {"http:/alice:s3cret@127.0.0.1:1/x", "http:***@127.0.0.1:1/x"},
      {"alice:s3cret@127.0.0.1:1/x", "alice:***@127.0.0.1:1/x"},
      {"alice:s3cret@127.0.0.1:1", "alice:***@127.0.0.1:1"},
      {"alice:s3cret@host//x", "alice:***@host//x"},
      {"ftp://alice:s3cret@h/x", "ftp://alice:***@h/x"},
      {"127.0.0.1:8787/a@b", "127.0.0.1:***@b"},
      // nothing to hide
      {"alice@127.0.0.1:1/x", "alice@127.0.0.1:1/x"},
      {"http://u@h/a", "http://u@h/a"},
      {"http://u@h:x/", "http://u@h:x/"},
      {"http://h/a@b:c", "http://h/a@b:c"},
      {"http://h:99999/x", "http://h:99999/x"},
      {"localhost:8787/x", "localhost:8787/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(shownURL(c.url), c.shown) << c.url;
}

// Both forms of an IPv4 address are one address; what is no literal in the
// standard form is none.
TEST(URLForms, IPLiterals) {
  EXPECT_EQ(parseIP("10.1.2.3"), parseIP("::ffff:10.1.2.3"));
  EXPECT_EQ(parseIP("10.1.2.3"), parseIP("::FFFF:a01:203"));
  EXPECT_NE(parseIP("10.1.2.3"), parseIP("::10.1.2.3"));
  EXPECT_EQ(parseIP("::1"), (IPAddress{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  for (std::string_view text : {"", "10.1.2", "10.1.2.3.4", "010.1.2.3", "[::1]", "::1%lo", "h"})
    EXPECT_FALSE(parseIP(text)) << text;
}

TEST(URLForms, Loopback) {
  for (std::string_view h :
       {"localhost", "api.localhost", "127.0.0.1", "127.9.8.7", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(isLoopbackHost(h)) << h;
  for (std::string_view h :
       {"128.0.0.1", "::2", "localhost.example", "notlocalhost", "api.example.test", "10.0.0.1"})
    EXPECT_FALSE(isLoopbackHost(h)) << h;
}

}  // namespace
}  // namespace quorvandel::http
