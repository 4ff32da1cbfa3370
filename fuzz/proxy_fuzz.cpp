// The proxy choice, made from environment variables that anyone may set.
// The input is lines: a URL, then the values of HTTP_PROXY, http_proxy,
// HTTPS_PROXY, https_proxy, NO_PROXY and no_proxy; a missing line leaves
// its variable unset.

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz.h"
#include "http/proxy.h"

namespace {

using namespace quorvandel::http;
using quorvandel::trim;

constexpr const char* kVars[] = {"HTTP_PROXY",  "http_proxy", "HTTPS_PROXY",
                                 "https_proxy", "NO_PROXY",   "no_proxy"};

struct Env {
  std::vector<std::optional<std::string>> values;  // by kVars

  // The proxy chosen, "" for none, or "error" for a proxy URL refused.
  std::string proxyFor(const URL& url) const {
    auto value = [&](std::size_t i) { return values[i].value_or(""); };
    const ProxySettings settings{value(0), value(1), value(2), value(3), value(4), value(5)};
    auto proxy = quorvandel::http::proxyFor(url, settings);
    return proxy ? *proxy : "error";
  }

  // The first of two variables that is set and not blank, trimmed.
  std::string first(std::size_t upper) const {
    for (std::size_t i : {upper, upper + 1})
      if (values[i] && !trim(*values[i]).empty()) return std::string(trim(*values[i]));
    return {};
  }
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The 16 bytes of an IP address, IPv4 mapped into IPv6, or nullopt.
std::optional<std::string> addressOf(std::string_view text) {
  std::string s(text);
  unsigned char a[16] = {};
  if (inet_pton(AF_INET, s.c_str(), a + 12) == 1) {
    a[10] = a[11] = 0xFF;
  } else if (inet_pton(AF_INET6, s.c_str(), a) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<char*>(a), 16);
}

// Whether a NO_PROXY entry with a prefix length takes in an IP host, worked
// out on its own: an address, a slash, and at most 32 (IPv4) or 128 (IPv6)
// bits in decimal digits. Anything else matches no address. nullopt for entries
// this does not judge: no slash, a bracket, or a port after a name.
std::optional<bool> prefixMatches(std::string_view entry, std::string_view host) {
  auto h = addressOf(host);
  std::size_t slash = entry.find('/');
  if (!h || slash == std::string_view::npos || entry.starts_with('[') ||
      std::count(entry.begin(), entry.end(), ':') == 1)
    return std::nullopt;
  auto net = addressOf(entry.substr(0, slash));
  std::string_view length = entry.substr(slash + 1);
  if (!net || length.empty() || length.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  length.remove_prefix(std::min(length.find_first_not_of('0'), length.size() - 1));
  if (length.size() > 3) return false;
  const bool v4 = entry.substr(0, slash).find(':') == std::string_view::npos;
  int bits = std::stoi(std::string(length));
  if (bits > (v4 ? 32 : 128)) return false;
  if (v4) bits += 96;
  for (int i = 0; i < bits; ++i) {
    const int mask = 0x80 >> (i % 8);
    if (((*h)[i / 8] & mask) != ((*net)[i / 8] & mask)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // A NUL cannot stand in an environment variable.
  if (in.find('\0') != std::string_view::npos) return 0;
  std::vector<std::string_view> lines;
  while (!in.empty() && lines.size() < 1 + std::size(kVars)) {
    std::size_t lf = in.find('\n');
    lines.push_back(in.substr(0, lf));
    in = lf == std::string_view::npos ? std::string_view() : in.substr(lf + 1);
  }
  if (lines.empty()) return 0;
  auto url = checkURL(lines[0]);
  if (!url) return 0;

  Env env;
  for (std::size_t i = 0; i < std::size(kVars); ++i)
    env.values.push_back(i + 1 < lines.size() ? std::optional<std::string>(lines[i + 1])
                                              : std::nullopt);

  const std::string got = env.proxyFor(*url);
  std::string configured = env.first(url->https ? 2 : 0);
  if (!configured.empty() && configured.find("://") == std::string::npos)
    configured = "http://" + configured;
  if (std::size_t sep = configured.find("://"); sep != std::string::npos) {
    std::string scheme = lower(configured.substr(0, sep));
    configured.replace(0, sep, scheme == "socks5" ? "socks5h" : scheme);
    // A proxy URL without a port names the scheme's own.
    configured = withPort(configured, scheme == "http" ? 80 : scheme == "https" ? 443 : 1080);
    // Its host goes in ASCII form; one that does not convert is refused.
    if (auto ascii = withASCIIHost(configured)) configured = *ascii;
  }
  // A refused proxy URL stands for the one configured.
  if (got == "error") {
    FUZZ_CHECK(!configured.empty());
    configured = "error";
  }

  // Direct, or the proxy the variables name for the scheme: nothing else.
  // A host with one trailing dot is the same host: "localhost." is loopback.
  std::string_view named = url->host;
  if (named.ends_with('.')) named.remove_suffix(1);
  FUZZ_CHECK(got.empty() || got == configured);
  if (isLoopbackHost(named)) FUZZ_CHECK(got.empty());

  std::string noProxy = env.first(4);
  if (noProxy.empty() && !isLoopbackHost(named)) FUZZ_CHECK_EQ(got, configured);

  // More entries only ever send more requests direct.
  Env more = env;
  more.values[4] = noProxy + ",other.invalid";
  if (got.empty()) FUZZ_CHECK(more.proxyFor(*url).empty());

  // "*" and the request's own host, with or without a trailing dot, go
  // direct. A host with a comma or white space at an end cannot be listed,
  // and one starting with "." or "*" lists its subdomains.
  for (std::string entry : {std::string("*"), url->host, std::string(named) + "."}) {
    if (entry.find(',') != std::string::npos || trim(entry) != entry || entry.starts_with('.') ||
        entry.starts_with('*'))
      continue;
    more.values[4] = noProxy + "," + entry;
    FUZZ_CHECK_EQ(more.proxyFor(*url), "");
  }

  // Each entry with a prefix length, on its own, as worked out above.
  if (!configured.empty() && !isLoopbackHost(named)) {
    for (std::string_view list = noProxy; !list.empty();) {
      std::size_t comma = list.find(',');
      std::string entry = lower(trim(list.substr(0, comma)));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      auto want = prefixMatches(entry, named);
      if (!want) continue;
      more.values[4] = entry;
      FUZZ_CHECK_EQ(more.proxyFor(*url).empty(), *want);
    }
  }
  return 0;
}
