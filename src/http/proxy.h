#pragma once
// Which proxy a request goes through, chosen from the environment for every
// request and every redirect hop, so that libcurl's own environment rules
// (which read the lower-case names first and ignore HTTP_PROXY) never apply.

#include <string>

#include "http/url.h"

namespace quorvandel::http {

// The proxy URL for a request to url, or "" to go direct. HTTP_PROXY then
// http_proxy serve http, HTTPS_PROXY then https_proxy serve https; NO_PROXY
// then no_proxy list the hosts that go direct; loopback always goes direct.
std::string proxyFor(const URL& url);

}  // namespace quorvandel::http
