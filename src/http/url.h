#pragma once
// The checks a URL passes before any byte is sent, and the few pieces of a
// URL the client needs: its scheme, its host, and its Referer form.

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvandel::http {

struct URL {
  std::string text;  // as given; libcurl parses it again when it sends
  bool https = false;
  std::string host;  // as libcurl reads it: lower case, no brackets, no port
  int port = 0;      // as given, else the scheme's own
};

// Why a URL cannot be used: it does not parse at all, or it parses but names
// no scheme we speak or no host.
struct URLProblem {
  bool parse = false;
  std::string cause;
};

std::expected<URL, URLProblem> checkURL(std::string_view text);

// The URL as a Referer header names it: no user name, password or fragment.
std::string refererOf(std::string_view url);

// The URL as error messages show it: any password replaced by "***".
std::string redactPassword(std::string_view url);

// localhost, 127.0.0.0/8 and ::1 (also as an IPv4-mapped address).
bool isLoopbackHost(std::string_view host);

}  // namespace quorvandel::http
