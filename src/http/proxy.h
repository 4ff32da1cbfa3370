#pragma once
// Which proxy a request goes through, chosen from the proxy variables for
// every request and every redirect hop, so that libcurl's own environment
// rules (which read the lower-case names first and ignore HTTP_PROXY) never
// apply.

#include <string>
#include <string_view>

#include "base/error.h"
#include "http/url.h"

namespace quorvandel::http {

// The values of the proxy variables, named as in the environment; "" for
// one that is unset.
struct ProxySettings {
  std::string HTTP_PROXY, http_proxy;
  std::string HTTPS_PROXY, https_proxy;
  std::string NO_PROXY, no_proxy;
};

// The variable that names the proxy for https or http requests, and its
// value trimmed: the upper-case name when it is not blank, else the
// lower-case one.
struct ProxyVariable {
  std::string_view name, value;
};
ProxyVariable proxyVariable(bool https, const ProxySettings& settings);

// The proxy URL for a request to url, as libcurl is to be given it, or "" to
// go direct. HTTP_PROXY then http_proxy serve http, HTTPS_PROXY then
// https_proxy serve https; NO_PROXY then no_proxy list the hosts that go
// direct; of each pair the first that is not blank counts, trimmed. Loopback
// always goes direct. Hosts and entries compare without one trailing dot. A proxy URL that cannot
// be used fails here, with its password hidden, before libcurl could echo it whole.
Result<std::string> proxyFor(const URL& url, const ProxySettings& settings);

}  // namespace quorvandel::http
