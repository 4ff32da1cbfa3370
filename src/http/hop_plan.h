#pragma once
// Every setting of one hop as data, made by a pure function, and set on
// libcurl's handle in one place: the URL on the wire, the proxy and the
// variable that named it, the header lines, the body, the limits, and the
// trust roots and TLS hooks. The options that no hop changes are set there
// too, from one table.

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/curl_handle.h"
#include "http/redirect.h"
#include "http/transport.h"
#include "http/trust.h"

namespace quorvandel::http {

struct HopPlan {
  Target target;
  std::string proxy;  // as libcurl is to be given it; "" to go direct
  Route route;
  std::vector<std::string> headers;
  std::string_view body;  // the request's own on a POST; none on a GET
  std::chrono::milliseconds timeout{0};
  // libcurl's own limit on connecting: ours apply, and this is a backstop.
  std::chrono::milliseconds connectTimeout{0};
  // The roots that verify every TLS peer, the server's and an HTTPS
  // proxy's alike; null when libcurl's, the system's, serve as they are.
  const TrustRoots* roots = nullptr;
};

// The route of a request for url, with the proxy variables.
Route routeOf(const URL& url, const ProxySettings& proxies);

// Whether a hop to url through proxy ("" for none) speaks TLS to anyone.
bool overTLS(const URL& url, std::string_view proxy);

// The plan of the hop to target, through proxy, with roots read for it (null
// when none were), and `left` of the exchange's time.
HopPlan planHop(Target target, const Request& request, std::string proxy, const TrustRoots* roots,
                std::chrono::milliseconds left);

// What the transfer hears of the hop: libcurl's error buffer and the
// callbacks, each handed `self`.
struct HopHooks {
  char* errors;  // CURL_ERROR_SIZE bytes
  curl_write_callback onHeader, onBody;
  curl_ssl_ctx_callback onTLSContext;
  void* self;
};

// The header lists libcurl reads while the hop runs.
struct HopLists {
  HeaderList headers, proxyHeaders;
};

// Sets every option of the hop on easy, its header lists into lists.
Result<> applyPlan(CURL* easy, const HopPlan& plan, const HopHooks& hooks, HopLists& lists);

}  // namespace quorvandel::http
