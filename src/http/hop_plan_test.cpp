#include "http/hop_plan.h"

#include <gtest/gtest.h>

namespace quorvandel::http {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const Lines kAlways = {"Accept:", "Expect:", "Proxy-Connection:", "Accept-Encoding: gzip"};

Target target(std::string_view url, bool post = false, std::string referer = "") {
  auto checked = checkURL(url);
  EXPECT_TRUE(checked) << url;
  return {.url = checked ? *checked : URL{}, .referer = std::move(referer), .post = post};
}

Lines with(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// What each hop sends and where: the header lines libcurl must not add to,
// the body of a POST alone, the proxy and the variable that names one for
// the scheme, and roots of our own only where TLS is spoken.
TEST(PlanHop, EachHopAsData) {
  const TrustRoots roots;
  const Request request{.method = Method::Post,
                        .contentType = "application/json",
                        .body = "{\"message\":\"hi\"}",
                        .limits = {.exchange = 300s, .connect = 3s, .handshake = 2s},
                        .environment = {.proxies = {.HTTPS_PROXY = " ", .https_proxy = "p:1"}}};
  struct Case {
    std::string name;
    Target target;
    std::string proxy;
    Lines headers;
    Route route;
    bool roots;
  } cases[] = {
      {"a GET, direct", target("http://h:1/x"), "", kAlways, {false, "http_proxy"}, false},
      {"a POST",
       target("http://h:1/x", true),
       "",
       with(kAlways, {"Content-Type: application/json"}),
       {false, "http_proxy"},
       false},
      {"a redirect's GET, with its Referer",
       target("https://h/next", false, "https://h/x"),
       "",
       with(kAlways, {"Referer: https://h/x"}),
       {true, "https_proxy"},
       true},
      {"through a proxy",
       target("https://h/x"),
       "http://p:1",
       kAlways,
       {true, "https_proxy"},
       true},
      {"plain HTTP through an HTTPS proxy",
       target("http://h/x"),
       "https://p:1",
       kAlways,
       {false, "http_proxy"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HopPlan plan = planHop(c.target, request, c.proxy, &roots, 1234ms);
    EXPECT_EQ(plan.target.url.wire, c.target.url.wire);
    EXPECT_EQ(plan.proxy, c.proxy);
    EXPECT_EQ(plan.headers, c.headers);
    EXPECT_EQ(plan.route.https, c.route.https);
    EXPECT_EQ(plan.route.proxyVariable, c.route.proxyVariable);
    EXPECT_EQ(plan.body, c.target.post ? request.body : "");
    EXPECT_EQ(plan.roots, c.roots ? &roots : nullptr);
    EXPECT_EQ(plan.timeout, 1234ms);
    EXPECT_EQ(plan.connectTimeout, 7s);  // a backstop behind our own limits
  }
}

}  // namespace
}  // namespace quorvandel::http
