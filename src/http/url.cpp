#include "http/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/quote.h"
#include "base/text.h"
#include "http/curl_handle.h"
#include "http/host_name.h"

namespace quorvandel::http {

namespace {

struct Parts {
  std::string_view scheme;     // empty when the URL has none
  std::string_view authority;  // what follows "//", up to the path
  // The authority in two: the user info up to and with the last "@", empty
  // when there is none, then the host and port.
  std::string_view userInfo, hostPort;
  bool hasAuthority = false;
};

// Where part, a view into url, starts in it.
std::size_t offset(std::string_view url, std::string_view part) {
  return static_cast<std::size_t>(part.data() - url.data());
}

bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Where the authority starts: after a leading "//" or "scheme://". Without
// either, 0: the text may still be meant as "user:password@host", the way a
// proxy variable is read.
std::size_t afterSlashes(std::string_view url) {
  if (url.starts_with("//")) return 2;
  const std::size_t sep = url.find("://");
  const bool scheme = sep != std::string_view::npos && sep > 0 &&
                      std::isalpha(static_cast<unsigned char>(url[0])) &&
                      std::all_of(url.begin(), url.begin() + sep, isSchemeChar);
  return scheme ? sep + 3 : 0;
}

// A URI reference in its five components (RFC 3986 appendix B, but that an
// empty scheme counts, to be refused by whoever reads it); a
// component that is absent differs from one that is present and empty.
struct Reference {
  std::optional<std::string_view> scheme, authority, query, fragment;
  std::string_view path;
};

Reference referenceOf(std::string_view s) {
  Reference r;
  if (std::size_t hash = s.find('#'); hash != std::string_view::npos) {
    r.fragment = s.substr(hash + 1);
    s = s.substr(0, hash);
  }
  if (std::size_t mark = s.find('?'); mark != std::string_view::npos) {
    r.query = s.substr(mark + 1);
    s = s.substr(0, mark);
  }
  if (std::size_t colon = s.find(':'); colon != std::string_view::npos && colon < s.find('/')) {
    r.scheme = s.substr(0, colon);
    s = s.substr(colon + 1);
  }
  if (s.starts_with("//")) {
    s.remove_prefix(2);
    std::size_t slash = s.find('/');
    r.authority = s.substr(0, slash);
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
  }
  r.path = s;
  return r;
}

// The scheme and authority of a URL, or why it does not parse. A colon
// before any "/", "?" or "#" ends a scheme only when what precedes it is a
// valid scheme name; otherwise the URL is a path whose first segment holds a
// colon, which does not parse ("127.0.0.1:8787/x" is such a case).
std::expected<Parts, std::string> split(std::string_view url) {
  const Reference r = referenceOf(url);
  Parts p;
  if (r.scheme) {
    std::string_view scheme = *r.scheme;
    if (scheme.empty()) return std::unexpected("missing protocol scheme");
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
        !std::all_of(scheme.begin(), scheme.end(), isSchemeChar))
      return std::unexpected("first path segment in URL cannot contain colon");
    p.scheme = scheme;
  }
  if (r.authority) {
    p.authority = *r.authority;
    p.hasAuthority = true;
    std::size_t at = p.authority.rfind('@');
    std::size_t host = at == std::string_view::npos ? 0 : at + 1;
    p.userInfo = p.authority.substr(0, host);
    p.hostPort = p.authority.substr(host);
  }
  return p;
}

// The host of an authority's host and port: no port, no IPv6 brackets.
std::string_view hostOf(std::string_view hostPort) {
  if (hostPort.starts_with('[')) {
    std::size_t close = hostPort.find(']');
    return hostPort.substr(1, close == std::string_view::npos ? close : close - 1);
  }
  return hostPort.substr(0, hostPort.find(':'));
}

// A "%" that does not start an escape of two hex digits, or "". The query
// and fragment go as given, as mainstream clients send them: only what names
// the server and the resource must be beyond doubt.
std::string badEscape(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  for (std::size_t at = url.find('%'); at != std::string_view::npos; at = url.find('%', at + 1)) {
    if (at + 2 >= url.size() || hexValue(url[at + 1]) < 0 || hexValue(url[at + 2]) < 0)
      return std::string(url.substr(at, 3));
  }
  return {};
}

// Bytes that cannot stand in a request target as they are (RFC 3986 and
// what servers refuse), sent percent-encoded instead.
bool mustEncode(char c) {
  return static_cast<unsigned char>(c) >= 0x80 ||
         std::string_view(" \"<>\\^`{|}").find(c) != std::string_view::npos;
}

void appendEncoded(std::string& out, std::string_view bytes, bool encodeAt) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    if (mustEncode(c) || (encodeAt && c == '@')) {
      auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
}

// The URL as libcurl is to read it. Its user info ends at the last "@"
// before the host, so an "@" of the password is encoded; the host and port
// are left to libcurl.
std::string wireForm(std::string_view url, const Parts& parts) {
  std::string out(url.substr(0, offset(url, parts.authority)));
  if (!parts.userInfo.empty()) {
    appendEncoded(out, parts.userInfo.substr(0, parts.userInfo.size() - 1), true);
    out += '@';
  }
  out += parts.hostPort;
  appendEncoded(out, url.substr(offset(url, parts.hostPort) + parts.hostPort.size()), false);
  return out;
}

// libcurl's own parser has the last word on ports, IPv6 literals and the
// like, so that nothing we accept is refused later when it is sent. Its host
// and port are the ones the request goes to: it reads "127.1", "0x7f.0.0.1"
// and "2130706433" as 127.0.0.1, so the proxy choice must see that address.
Result<URL> parsedByCurl(std::string_view text) {
  auto peer = endpointOf(text);
  if (!peer) return std::unexpected(peer.error());
  return URL{.wire = std::string(text), .host = asciiLower(peer->host), .port = peer->port};
}

// The path of a relative reference joined to the base's directory.
std::string merge(const Reference& base, std::string_view path) {
  if (base.authority && base.path.empty()) return "/" + std::string(path);
  std::size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(base.path.substr(0, slash + 1)) + std::string(path);
}

// "." and ".." segments taken out of a path, as RFC 3986 section 5.2.4 does.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      std::size_t slash = out.rfind('/');
      out.resize(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      std::size_t next = in.find('/', 1);
      out += in.substr(0, next);
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

std::string recompose(const Reference& t, std::string_view path) {
  std::string out;
  if (t.scheme) out.append(*t.scheme) += ':';
  if (t.authority) out.append("//").append(*t.authority);
  out += path;
  if (t.query) out.append("?").append(*t.query);
  if (t.fragment) out.append("#").append(*t.fragment);
  return out;
}

}  // namespace

Result<URL> checkURL(std::string_view text) {
  auto unparsed = [](std::string cause) {
    return fail(Error(std::move(cause)).with(Failure{.what = Failed::URLSyntax}));
  };
  auto unusable = [](std::string cause) {
    return fail(Error(std::move(cause)).with(Failure{.what = Failed::URL}));
  };
  if (std::any_of(text.begin(), text.end(), isASCIIControl))
    return unparsed("invalid control character in URL");
  if (auto bad = badEscape(text); !bad.empty()) return unparsed("invalid URL escape " + quote(bad));
  auto parts = split(text);
  if (!parts) return unparsed(parts.error());
  std::string scheme = asciiLower(parts->scheme);
  if (scheme.empty()) return unusable("missing protocol scheme");
  if (scheme != "http" && scheme != "https")
    return unusable("unsupported protocol scheme \"" + scheme + "\"");
  if (!parts->hasAuthority || hostOf(parts->hostPort).empty()) return unusable("no host in URL");
  // A blank elsewhere is encoded; in the host or port it can only be a mistake.
  if (parts->hostPort.find(' ') != std::string_view::npos)
    return unparsed("invalid character ' ' in host name");
  auto wire = withASCIIHost(wireForm(text, *parts));
  if (!wire) return unparsed(wire.error().message());
  auto url = parsedByCurl(*wire);
  if (!url) return unparsed(url.error().message());
  url->text = text;
  url->https = scheme == "https";
  return *url;
}

Result<std::string> withASCIIHost(std::string_view url) {
  auto parts = split(url);
  if (!parts || !parts->hasAuthority || parts->hostPort.starts_with('[')) return std::string(url);
  const std::string_view host = hostOf(parts->hostPort);
  auto ascii = asciiHostName(host);
  if (!ascii) return std::unexpected(ascii.error());
  const std::size_t at = offset(url, host);
  return std::string(url.substr(0, at)) + *ascii + std::string(url.substr(at + host.size()));
}

Result<Endpoint> endpointOf(std::string_view url) {
  URLHandle u(curl_url());
  if (!u) return fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  CURLUcode rc =
      curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME);
  char* host = nullptr;
  char* port = nullptr;
  if (rc == CURLUE_OK) rc = curl_url_get(u.get(), CURLUPART_HOST, &host, 0);
  CurlString ownedHost(host);
  if (rc == CURLUE_OK) rc = curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  CurlString ownedPort(port);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  std::string_view h = host;
  if (h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
  return Endpoint{.host = std::string(h), .port = port ? std::atoi(port) : 0};
}

std::string_view writtenPort(std::string_view url) {
  auto parts = split(url);
  if (!parts) return {};
  std::string_view hostPort = parts->hostPort;
  if (hostPort.starts_with('['))
    hostPort.remove_prefix(std::min(hostPort.find(']'), hostPort.size()));
  std::size_t colon = hostPort.find(':');
  return colon == std::string_view::npos ? std::string_view() : hostPort.substr(colon + 1);
}

std::string withPort(std::string_view url, int port) {
  auto parts = split(url);
  if (!parts || !parts->hasAuthority || !writtenPort(url).empty()) return std::string(url);
  const std::size_t end = offset(url, parts->hostPort) + parts->hostPort.size();
  std::string out(url.substr(0, end));
  if (!out.ends_with(':')) out += ':';
  return out.append(std::to_string(port)).append(url.substr(end));
}

std::string decodedUserInfo(std::string_view url) {
  auto parts = split(url);
  if (!parts || parts->userInfo.empty()) return {};
  std::string_view info = parts->userInfo.substr(0, parts->userInfo.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < info.size(); ++i) {
    const bool escape = info[i] == '%' && i + 2 < info.size() && hexValue(info[i + 1]) >= 0 &&
                        hexValue(info[i + 2]) >= 0;
    if (!escape) {
      out += info[i];
      continue;
    }
    out += static_cast<char>(hexValue(info[i + 1]) * 16 + hexValue(info[i + 2]));
    i += 2;
  }
  return out;
}

std::string resolveReference(std::string_view base, std::string_view location) {
  const Reference r = referenceOf(location);
  const Reference b = referenceOf(base);
  Reference t;
  std::string path;
  if (r.scheme) {
    t = r;
    path = removeDotSegments(r.path);
  } else {
    t.scheme = b.scheme;
    if (r.authority) {
      t.authority = r.authority;
      path = removeDotSegments(r.path);
      t.query = r.query;
    } else if (r.path.empty()) {
      path = b.path;
      t.authority = b.authority;
      t.query = r.query ? r.query : b.query;
    } else {
      t.authority = b.authority;
      path = removeDotSegments(r.path.starts_with('/') ? std::string(r.path) : merge(b, r.path));
      t.query = r.query;
    }
  }
  t.fragment = r.fragment;
  return recompose(t, path);
}

std::string refererOf(std::string_view url) {
  url = url.substr(0, url.find('#'));
  auto parts = split(url);
  if (!parts || parts->userInfo.empty()) return std::string(url);
  return std::string(url.substr(0, offset(url, parts->userInfo))) +
         std::string(url.substr(offset(url, parts->hostPort)));
}

std::string shownURL(std::string_view url) {
  const std::size_t start = afterSlashes(url);
  const std::size_t at = url.rfind('@');
  const std::size_t colon = url.find(':', start);
  if (at == std::string_view::npos || at < start || colon > at) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "***" + std::string(url.substr(at));
}

std::optional<IPAddress> parseIP(std::string_view text) {
  const std::string s(text);
  IPAddress address{};
  unsigned char v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) == 1) {
    address[10] = address[11] = 0xFF;
    std::copy(std::begin(v4), std::end(v4), address.begin() + 12);
    return address;
  }
  if (inet_pton(AF_INET6, s.c_str(), address.data()) == 1) return address;
  return std::nullopt;
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  auto ip = parseIP(host);
  if (!ip) return false;
  static constexpr IPAddress kLoopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // The first 13 bytes of 127.0.0.0/8, mapped.
  static constexpr unsigned char kMapped127[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127};
  return *ip == kLoopback || std::equal(std::begin(kMapped127), std::end(kMapped127), ip->begin());
}

}  // namespace quorvandel::http
