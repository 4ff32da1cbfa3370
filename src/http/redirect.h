#pragma once
// The redirect rule: which request a redirect reply leads to. The client
// follows 301, 302, 303, 307 and 308 with a Location (ReplyHead says which
// replies those are), at most kMaxRedirects in a row.

#include <expected>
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

// Why a redirect leads nowhere: the URL the error names, and the cause.
struct Refusal {
  std::string url;
  std::string cause;
};

// The request that follows the redirect reply with status code and location
// to the request from, the count-th redirect reply in a row. The location is
// resolved against the URL that was asked for. A step from HTTPS to HTTP
// carries no Referer. Only 307 and 308 promise that the same request may be
// sent again; after the others a POST becomes a GET.
std::expected<Target, Refusal> nextHop(const Target& from, int code, std::string_view location,
                                       int count);

}  // namespace quorvandel::http
