#include "http/proxy.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvandel::http {
namespace {

// The proxy chosen for url, or the error.
std::string proxyWith(const ProxySettings& settings, std::string_view url) {
  auto checked = checkURL(url);
  EXPECT_TRUE(checked);
  auto proxy = proxyFor(*checked, settings);
  return proxy ? *proxy : "error: " + proxy.error().message();
}

TEST(ProxyFor, Choice) {
  struct Case {
    ProxySettings settings;
    std::string_view url, want;
  } cases[] = {
      {{}, "http://api.example.test/", ""},
      {{.HTTP_PROXY = "http://up:1", .http_proxy = "http://low:2"},
       "http://a.test/",
       "http://up:1"},
      {{.HTTP_PROXY = "  ", .http_proxy = "http://low:2"}, "http://a.test/", "http://low:2"},
      {{.http_proxy = "127.0.0.1:3128"}, "http://a.test/", "http://127.0.0.1:3128"},
      {{.HTTP_PROXY = "http://p:1"}, "https://a.test/", ""},
      {{.HTTPS_PROXY = "http://s:1", .https_proxy = "http://t:1"}, "https://a.test/", "http://s:1"},
      {{.HTTPS_PROXY = "http://s:1"}, "http://a.test/", ""},
      // loopback always goes direct
      {{.HTTP_PROXY = "http://p:1"}, "http://127.0.0.1:8787/", ""},
      {{.HTTP_PROXY = "http://p:1"}, "http://LOCALHOST:8787/", ""},
      {{.HTTP_PROXY = "http://p:1"}, "http://[::1]:8787/", ""},
      {{.HTTP_PROXY = "http://p:1"}, "http://0177.0.0.1:8787/", ""},
      {{.HTTP_PROXY = "http://p:1"}, "http://2130706433:8787/", ""},
      {{.HTTP_PROXY = "http://p:1"}, "http://api.localhost:8787/", ""},
      // a name with one trailing dot is the same name
      {{.HTTP_PROXY = "http://p:1"}, "http://localhost.:8787/", ""},
      {{.HTTP_PROXY = "http://p:1"}, "http://LOCALHOST.:8787/", ""},
      {{.HTTP_PROXY = "http://p:1"},
       "http://\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54\u3002:8787/",
       ""},
      {{.HTTP_PROXY = "http://p:1"}, "http://api.localhost.:8787/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "assistant.internal"},
       "http://assistant.internal./",
       ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = ".internal"}, "http://assistant.internal./", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "internal.:80"}, "http://assistant.internal/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "*.internal."}, "http://assistant.internal/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "."}, "http://a.test./", "http://p:1"},
      // NO_PROXY, upper case first
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "a.test"}, "http://a.test/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "other", .no_proxy = "a.test"},
       "http://a.test/",
       "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .no_proxy = "a.test"}, "http://a.test/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "example.test"}, "http://api.example.test/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = ".example.test"},
       "http://example.test/",
       "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "*.example.test"}, "http://api.example.test/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "ample.test"},
       "http://api.example.test/",
       "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "x, API.example.test "},
       "http://api.example.test/",
       ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "*"}, "http://anything/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "a.test:8080"}, "http://a.test:8080/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "a.test:8080"}, "http://a.test/", "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = ":80"}, "http://a.test./", "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "10.0.0.0/8"}, "http://10.1.2.3/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "10.0.0.0/8"}, "http://11.1.2.3/", "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "192.0.2.7"}, "http://192.0.2.7:81/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "2001:db8::/32"}, "http://[2001:db8::5]/", ""},
      // a prefix that ends inside a byte
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "172.16.0.0/12"}, "http://172.31.255.254/", ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "172.16.0.0/12"},
       "http://172.32.0.1/",
       "http://p:1"},
      // an IPv6 address in brackets, with a port
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "[2001:db8::5]:81"},
       "http://[2001:db8::5]:81/",
       ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "[2001:db8::5]:81"},
       "http://[2001:db8::5]/",
       "http://p:1"},
      // a prefix length that is not one matches nothing
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "11.0.0.0/-8"}, "http://10.1.2.3/", "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "11.0.0.0/-0"}, "http://10.1.2.3/", "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "11.0.0.0/"}, "http://10.1.2.3/", "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "10.0.0.0/8x"}, "http://10.1.2.3/", "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "10.0.0.0/33"}, "http://10.0.0.0/", "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "10.0.0.0/2147483647"},
       "http://10.1.2.3/",
       "http://p:1"},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "2001:db8::/129"},
       "http://[2001:db8::5]/",
       "http://p:1"},
      // international names compare in ASCII form, on either side
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "B\u00fccher.test"},
       "http://xn--bcher-kva.test/",
       ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "xn--bcher-kva.test"},
       "http://b\u00fccher.test/",
       ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = ".b\u00fccher.test"},
       "http://a.b\u00fccher.test/",
       ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "*.b\u00fccher.test"},
       "http://a.b\u00fccher.test/",
       ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "b\u00fccher.test:81"},
       "http://b\u00fccher.test:81/",
       ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "b\u00fccher.test:81"},
       "http://b\u00fccher.test/",
       "http://p:1"},
      // one that does not convert is compared as written, and matches nothing here
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "a\u200db.test, b\u00fccher.test"},
       "http://b\u00fccher.test/",
       ""},
      {{.HTTP_PROXY = "http://p:1", .NO_PROXY = "a\u200db.test"}, "http://ab.test/", "http://p:1"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(proxyWith(cases[i].settings, cases[i].url), cases[i].want) << "case " << i;
}

// The proxy URL is checked before libcurl sees it, whose own messages would
// show it whole, password and all.
TEST(ProxyFor, ProxyURL) {
  struct Case {
    std::string_view proxy, want;
  } cases[] = {
      {"socks5://127.0.0.1:1080", "socks5h://127.0.0.1:1080"},
      {"SOCKS5://u:p@127.0.0.1:1080", "socks5h://u:p@127.0.0.1:1080"},
      {"socks5h://p:1", "socks5h://p:1"},
      {"socks4://p:1", "socks4://p:1"},
      {"socks4a://p:1", "socks4a://p:1"},
      {"https://p:443/", "https://p:443/"},
      {"http://p:", "http://p:80"},
      // without a port, the scheme's own: libcurl would take 1080 for all
      {"http://proxy.corp", "http://proxy.corp:80"},
      {"https://u:p@proxy.corp/", "https://u:p@proxy.corp:443/"},
      {"socks5://proxy.corp", "socks5h://proxy.corp:1080"},
      {"http://u:p%00w@p:1",
       "error: bad proxy URL \"http://u:***@p:1\": invalid control character in user name or "
       "password"},
      {"p:3128", "http://p:3128"},
      {"ftp://u:s3cr3t@127.0.0.1:21",
       "error: bad proxy URL \"ftp://u:***@127.0.0.1:21\": unsupported scheme \"ftp\""},
      {"http://u:s3cr3t@127.0.0.1:99999",
       "error: bad proxy URL \"http://u:***@127.0.0.1:99999\": invalid port"},
      {"http://p:0", "error: bad proxy URL \"http://p:0\": invalid port"},
      {"http://u:s3/cr3t@p:x", "error: bad proxy URL \"http://u:***@p:x\": invalid port"},
      {"http://[::1]:70000", "error: bad proxy URL \"http://[::1]:70000\": invalid port"},
      {"http://u:s3cr3t@pro xy:1",
       "error: bad proxy URL \"http://u:***@pro xy:1\": invalid character in URL"},
      {"http://p:1/\x1b]0;x\a",
       "error: bad proxy URL \"http://p:1/\\x1b]0;x\\a\": invalid character in URL"},
      {"http://u:s3cr3t@[::1/", "error: bad proxy URL \"http://u:***@[::1/\": Bad IPv6 address"},
      {"http://u:p@B\u00fccher.test:3128", "http://u:p@xn--bcher-kva.test:3128"},
      {"b\u00fccher.test", "http://xn--bcher-kva.test:80"},
      {"http://h\uff1a80",
       "error: bad proxy URL \"http://h\uff1a80\": invalid host name \"h\uff1a80\": its ASCII form "
       "is \"h:80\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(proxyWith({.HTTP_PROXY = std::string(c.proxy)}, "http://a.test/"), c.want) << c.proxy;
}

TEST(ProxyFor, LoopbackAndNoProxyNeverLookAtTheProxyURL) {
  EXPECT_EQ(proxyWith({.HTTP_PROXY = "ftp://x"}, "http://127.0.0.1/"), "");
  EXPECT_EQ(proxyWith({.HTTP_PROXY = "ftp://x", .NO_PROXY = "*"}, "http://a.test/"), "");
}

}  // namespace
}  // namespace quorvandel::http
