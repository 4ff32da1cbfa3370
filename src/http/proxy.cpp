#include "http/proxy.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "base/quote.h"
#include "base/text.h"
#include "http/host_name.h"

namespace quorvandel::http {

namespace {

// Of an upper-case variable and its lower-case twin, the first that is not
// blank, its value trimmed.
ProxyVariable firstSet(ProxyVariable upper, ProxyVariable lower) {
  const ProxyVariable& set = trim(upper.value).empty() ? lower : upper;
  return {set.name, trim(set.value)};
}

bool ipMatches(std::string_view entry, std::string_view host) {
  const auto h = parseIP(host);
  std::size_t slash = entry.find('/');
  const auto net = parseIP(entry.substr(0, slash));
  if (!h || !net) return false;
  int bits = 128;
  if (slash != std::string_view::npos) {
    // A length that is not all digits, or longer than the address, makes the
    // entry no prefix at all rather than one that takes in every address.
    std::string_view length = entry.substr(slash + 1);
    const bool v4 = entry.substr(0, slash).find(':') == std::string_view::npos;
    unsigned n = 0;  // unsigned, so that no sign is taken either
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    if (ec != std::errc() || end != length.data() + length.size() || n > (v4 ? 32u : 128u))
      return false;
    bits = static_cast<int>(n) + (v4 ? 96 : 0);  // an IPv4 prefix within the mapped address
  }
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    unsigned char mask = bits >= 8 ? 0xFF : static_cast<unsigned char>(0xFF << (8 - bits));
    if (((*h)[i] & mask) != ((*net)[i] & mask)) return false;
  }
  return true;
}

// A name with one trailing dot, written from the root of the DNS, names the
// same host as without it.
std::string_view withoutRootDot(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return name;
}

// Where a request goes, as NO_PROXY entries are compared with it.
struct Target {
  std::string_view host;  // without its root dot
  int port;
};

// One NO_PROXY entry: "*", an IP address or CIDR prefix, or a domain that
// matches itself and its subdomains (only its subdomains with a leading
// "." or "*."); an entry may name a port, and then matches only that port.
bool entryMatches(std::string_view given, Target to) {
  std::string entry = asciiLower(given);
  if (entry == "*") return true;
  if (ipMatches(entry, to.host)) return true;
  if (entry.starts_with('[')) {
    std::size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    std::string rest = entry.substr(close + 1);
    if (!rest.empty() && rest != ":" + std::to_string(to.port)) return false;
    return ipMatches(entry.substr(1, close - 1), to.host);
  }
  if (std::size_t colon = entry.rfind(':');
      colon != std::string::npos && entry.find(':') == colon) {
    if (entry.substr(colon + 1) != std::to_string(to.port)) return false;
    entry.resize(colon);
    if (entry.empty()) return false;  // a port alone names no host
    if (ipMatches(entry, to.host)) return true;
  }
  if (entry.starts_with("*.")) entry.erase(0, 1);
  entry.resize(withoutRootDot(entry).size());
  if (entry.empty()) return false;
  std::string_view host = to.host;
  if (entry.starts_with('.')) return host.ends_with(entry) && host.size() > entry.size();
  return host == entry || (host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.');
}

// A domain entry with its name in ASCII form, as the host it is compared
// with; one that does not convert is compared as written.
std::string asciiEntry(std::string_view entry) {
  std::size_t start = entry.starts_with("*.") ? 2 : entry.starts_with('.') ? 1 : 0;
  std::size_t colon = entry.rfind(':');
  std::size_t end =
      colon != std::string_view::npos && entry.find(':') == colon ? colon : entry.size();
  auto ascii = asciiHostName(entry.substr(start, end - start));
  if (!ascii) return std::string(entry);
  return std::string(entry.substr(0, start)) + *ascii + std::string(entry.substr(end));
}

bool bypassed(Target to, const ProxySettings& settings) {
  std::string_view list =
      firstSet({"NO_PROXY", settings.NO_PROXY}, {"no_proxy", settings.no_proxy}).value;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view entry = trim(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (!entry.empty() && entryMatches(asciiEntry(entry), to)) return true;
  }
  return false;
}

// A port that a proxy URL writes ("" when it writes none) is a number of 1
// to 65535.
bool portUsable(std::string_view port) {
  if (port.empty()) return true;
  unsigned n = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  return ec == std::errc() && end == port.data() + port.size() && n >= 1 && n <= 65535;
}

// The proxy URL as libcurl is to be given it. socks5 becomes socks5h, so that
// the proxy, not this machine, resolves the host name: a name that only the
// proxy knows works, and no name lookup leaves this machine for it.
Result<std::string> usableProxy(std::string_view given) {
  std::string proxy(given);
  std::size_t sep = proxy.find("://");
  if (sep == std::string::npos) {
    proxy.insert(0, "http://");  // a bare "host:port" names an HTTP proxy
    sep = 4;
  }
  std::string scheme = asciiLower(proxy.substr(0, sep));
  auto bad = [&](const std::string& why) {
    return fail("bad proxy URL " + quote(shownURL(proxy)) + ": " + why);
  };
  static constexpr std::string_view kSchemes[] = {"http",    "https",  "socks4",
                                                  "socks4a", "socks5", "socks5h"};
  if (std::find(std::begin(kSchemes), std::end(kSchemes), scheme) == std::end(kSchemes))
    return bad("unsupported scheme " + quote(scheme));
  if (std::any_of(proxy.begin(), proxy.end(), [](char c) { return c == ' ' || isASCIIControl(c); }))
    return bad("invalid character in URL");
  if (!portUsable(writtenPort(proxy))) return bad("invalid port");
  // libcurl would take a proxy whose credentials hold a control byte for no
  // proxy at all, and go direct.
  std::string credentials = decodedUserInfo(proxy);
  if (std::any_of(credentials.begin(), credentials.end(), isASCIIControl))
    return bad("invalid control character in user name or password");
  auto wire = withASCIIHost(proxy);
  if (!wire) return bad(wire.error().message());
  // libcurl's own default is 1080 whatever the scheme.
  std::string withItsPort = withPort(*wire, scheme == "http" ? 80 : scheme == "https" ? 443 : 1080);
  if (auto refused = endpointOf(withItsPort); !refused) return bad(refused.error().message());
  return (scheme == "socks5" ? "socks5h" : scheme) + withItsPort.substr(sep);
}

}  // namespace

ProxyVariable proxyVariable(bool https, const ProxySettings& s) {
  return https ? firstSet({"HTTPS_PROXY", s.HTTPS_PROXY}, {"https_proxy", s.https_proxy})
               : firstSet({"HTTP_PROXY", s.HTTP_PROXY}, {"http_proxy", s.http_proxy});
}

// The host is compared without its root dot, but sent as written: where the
// system does not resolve "localhost.", the lookup fails, and the proxy never
// sees the request.
Result<std::string> proxyFor(const URL& url, const ProxySettings& settings) {
  const Target to{.host = withoutRootDot(url.host), .port = url.port};
  if (isLoopbackHost(to.host)) return std::string();
  std::string_view proxy = proxyVariable(url.https, settings).value;
  if (proxy.empty() || bypassed(to, settings)) return std::string();
  return usableProxy(proxy);
}

}  // namespace quorvandel::http
