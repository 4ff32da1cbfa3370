#pragma once
// Which proxy a request goes through, chosen from the environment for every
// request and every redirect hop, so that libcurl's own environment rules
// (which read the lower-case names first and ignore HTTP_PROXY) never apply.

#include <string>

#include "base/error.h"
#include "http/url.h"

namespace quorvandel::http {

// The proxy URL for a request to url, as libcurl is to be given it, or "" to
// go direct. HTTP_PROXY then http_proxy serve http, HTTPS_PROXY then
// https_proxy serve https; NO_PROXY then no_proxy list the hosts that go
// direct; loopback always goes direct. A proxy URL that cannot be used fails
// here, with its password hidden, before libcurl could echo it whole.
Result<std::string> proxyFor(const URL& url);

}  // namespace quorvandel::http
