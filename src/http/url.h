#pragma once
// The checks a URL passes before any byte is sent, and the few pieces of a
// URL the client needs: its scheme, its host, and its Referer form.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/failure.h"

namespace quorvandel::http {

struct URL {
  std::string text;  // as given, and as error messages show it
  // What libcurl is given: the host in ASCII form, the bytes that cannot
  // stand in a request target percent-encoded, and every "@" of the user
  // info but the last one.
  std::string wire;
  bool https = false;
  std::string host;  // as libcurl reads it: lower case, no brackets, no port
  int port = 0;      // as given, else the scheme's own
};

// The URL, or why it cannot be used: an error whose Failure says whether it
// does not parse at all (URLSyntax) or parses but names no scheme we speak
// or no host (URL); the error of one that does not parse names the parse,
// not a request.
Result<URL> checkURL(std::string_view text);

// url with its host in ASCII form (asciiHostName); unchanged when it names
// no host or an ASCII one.
Result<std::string> withASCIIHost(std::string_view url);

// Where a URL leads, as libcurl's messages name it.
struct Endpoint {
  std::string host;  // as given, but for the brackets of an IPv6 address
  int port = 0;
};

// The host and port of url as libcurl reads them; the port as given, else
// the scheme's own. Why libcurl refuses the URL, when it does.
Result<Endpoint> endpointOf(std::string_view url);

// The port as url writes it after its host, "" when it writes none.
std::string_view writtenPort(std::string_view url);

// url with port written after its host when it writes none.
std::string withPort(std::string_view url, int port);

// The user name and password of url, ":" between them, percent escapes
// decoded; "" when it has none.
std::string decodedUserInfo(std::string_view url);

// The target of a redirect: location resolved against the URL of the request
// it answers by RFC 3986 section 5.2, dot segments removed. Only the URL the
// user gave is sent with its dot segments as written.
std::string resolveReference(std::string_view base, std::string_view location);

// The URL as a Referer header names it: no user name, password or fragment.
std::string refererOf(std::string_view url);

// Any URL as a user is shown it, by errors, hints and doctor: all from the
// first colon after the "//" (the first colon at all when there is no "//")
// to the last "@" is hidden as "***", whatever it was meant to be. A password
// may hold "/", "?", "#" or "@", and one of digits reads as a port:
// "http://u:2024#Spring@host" parses as host u, port 2024 and a fragment.
// The user name stays shown.
std::string shownURL(std::string_view url);

// An IP address of either family as 16 bytes, an IPv4 one mapped into IPv6
// (::ffff:a.b.c.d), so that both forms of one address compare equal; none
// when text is no address in the standard dotted or colon form.
using IPAddress = std::array<unsigned char, 16>;
std::optional<IPAddress> parseIP(std::string_view text);

// localhost and the names under it (RFC 6761, which libcurl resolves to
// loopback itself), 127.0.0.0/8 and ::1 (also as an IPv4-mapped address).
bool isLoopbackHost(std::string_view host);

}  // namespace quorvandel::http
