#pragma once
// The redirect rule: which request a redirect reply leads to. The client
// follows 301, 302, 303, 307 and 308 with a Location (ReplyHead says which
// replies those are), at most kMaxRedirects in a row.

#include <string>
#include <string_view>

#include "http/url.h"

namespace quorvandel::http {

inline constexpr int kMaxRedirects = 10;

// What one hop sends: where, with which Referer, and whether as a POST.
struct Target {
  URL url;
  std::string referer;  // "" for none
  bool post = false;
};

// The request that follows the redirect reply with status code and location
// to the request from, the count-th redirect reply in a row. The location is
// resolved against the URL that was asked for. A step from HTTPS to HTTP
// carries no Referer. Only 307 and 308 promise that the same request may be
// sent again; after the others a POST becomes a GET. A redirect that leads
// nowhere is the error of a request (requestError) with method word, its
// Failure a Redirect: of the request it leads to, or of the one it answered
// when its location does not parse.
Result<Target> nextHop(const Target& from, int code, std::string_view location, int count,
                       std::string_view word);

}  // namespace quorvandel::http
