// URLs as a settings file, the environment or a server's Location header
// give them. What the client makes of a URL it accepts must agree with
// libcurl, which sends the request in its wire form: the same host and port,
// a Referer form without credentials or fragment, and a shown form without
// the password.

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "fuzz.h"
#include "http/url.h"

namespace {

using namespace quorvandel::http;

// A URL as libcurl parses it; a part it does not have reads as nullopt.
class CurlURL {
 public:
  explicit CurlURL(std::string_view text) : u_(curl_url(), curl_url_cleanup) {
    ok_ = curl_url_set(u_.get(), CURLUPART_URL, std::string(text).c_str(), 0) == CURLUE_OK;
  }
  bool ok() const { return ok_; }
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* value = nullptr;
    if (curl_url_get(u_.get(), part, &value, flags) != CURLUE_OK) return std::nullopt;
    std::string out = value;
    curl_free(value);
    return out;
  }
  std::string show() const { return get(CURLUPART_URL).value_or("(none)"); }

 private:
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u_;
  bool ok_ = false;
};

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The host as libcurl will connect to it: lower case, no brackets.
std::string curlHost(const CurlURL& u) {
  std::string host = lower(u.get(CURLUPART_HOST).value_or(""));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return host;
}

// The 16 bytes of an IP address, IPv4 mapped, or nullopt for a name.
std::optional<std::string> addressOf(const std::string& host) {
  unsigned char a[16] = {};
  if (inet_pton(AF_INET, host.c_str(), a + 12) == 1) {
    a[10] = a[11] = 0xFF;
    return std::string(reinterpret_cast<char*>(a), 16);
  }
  if (inet_pton(AF_INET6, host.c_str(), a) == 1) return std::string(reinterpret_cast<char*>(a), 16);
  return std::nullopt;
}

// libcurl resolves localhost and the names under it to loopback itself.
bool loopbackAddress(const std::string& host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  auto a = addressOf(host);
  if (!a) return false;
  static const std::string v6(std::string(15, '\0') + "\x01");
  static const std::string mapped(std::string(10, '\0') + "\xff\xff");
  return *a == v6 || (a->starts_with(mapped) && (*a)[12] == 127);
}

void checkSameRequest(const CurlURL& a, const CurlURL& b) {
  FUZZ_CHECK(b.ok());
  for (CURLUPart part :
       {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT, CURLUPART_PATH, CURLUPART_QUERY})
    if (a.get(part, CURLU_DEFAULT_PORT) != b.get(part, CURLU_DEFAULT_PORT))
      fuzz::broken("a form of the URL names another request", __FILE__, __LINE__,
                   "  " + a.show() + "\n  " + b.show() + "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)refererOf(text);
  (void)shownURL(text);
  (void)isLoopbackHost(text);

  auto url = checkURL(text);
  if (!url) {
    FUZZ_CHECK(!url.error().message().empty());
    return 0;
  }
  FUZZ_CHECK_EQ(url->text, text);
  // The wire form is already as libcurl is to read it.
  auto again = checkURL(url->wire);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK_EQ(again->wire, url->wire);
  const std::string referer = refererOf(url->wire);
  const std::string shown = shownURL(url->wire);
  FUZZ_CHECK(referer.find('#') == std::string::npos);
  FUZZ_CHECK(!url->host.empty());
  FUZZ_CHECK_EQ(url->host, lower(url->host));
  FUZZ_CHECK(url->port >= 0 && url->port <= 65535);

  const CurlURL sent(url->wire);
  FUZZ_CHECK(sent.ok());
  FUZZ_CHECK_EQ(url->https, lower(sent.get(CURLUPART_SCHEME).value_or("")) == "https");
  FUZZ_CHECK_EQ(url->port, std::stoi(sent.get(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("-1")));
  const std::string host = curlHost(sent);
  auto address = addressOf(host);
  if (address) {
    FUZZ_CHECK(addressOf(url->host) == address);
  } else {
    FUZZ_CHECK_EQ(url->host, host);
  }
  // Loopback goes direct, so the client must see loopback wherever libcurl
  // would connect to it.
  FUZZ_CHECK_EQ(isLoopbackHost(url->host), loopbackAddress(host));

  const CurlURL ref(referer);
  checkSameRequest(sent, ref);
  FUZZ_CHECK(!ref.get(CURLUPART_USER) && !ref.get(CURLUPART_PASSWORD) &&
             !ref.get(CURLUPART_FRAGMENT));

  // Shown, a password that libcurl reads is "***" after the same user name.
  // The shown form hides all up to the last "@", which may stand after the
  // host, so it may name another host; with no "@" there, it is the URL.
  const CurlURL red(shown);
  if (sent.get(CURLUPART_PASSWORD) && red.ok()) {
    FUZZ_CHECK(sent.get(CURLUPART_USER) == red.get(CURLUPART_USER));
    FUZZ_CHECK_EQ(red.get(CURLUPART_PASSWORD).value_or(""), "***");
  }
  if (url->wire.find('@') == std::string::npos) FUZZ_CHECK_EQ(shown, url->wire);
  return 0;
}
