#pragma once
// What the commands see of HTTP: one request, then the reply's status and
// its body, piece by piece or whole. The libcurl client (http/client.h) is
// the transport of the program; tests play replies of their own through it.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/memory.h"
#include "base/waiting.h"
#include "http/proxy.h"

namespace quorvandel::http {

enum class Method { Get, Post };

// What the process environment says about the network. The entry reads it
// once; nothing below the entry reads the environment.
struct Environment {
  ProxySettings proxies;
  std::string certFile;  // SSL_CERT_FILE, "" when unset
  std::string certDirs;  // SSL_CERT_DIR, "" when unset
  // The entries of SSL_CERT_DIR's directories that may be files, listed once
  // before the process confined itself: afterwards they cannot be listed.
  std::vector<std::string> certDirFiles;
};

// The time limits of one exchange. The whole exchange, from the start of
// the request to the end of the reply's body, is the command's to choose;
// within it, connecting (the name lookup, the TCP connect and any talk with
// a proxy) and each TLS handshake have limits of their own, and a
// redirect's own body may hold up the next request only so long.
struct Limits {
  std::chrono::milliseconds exchange{0};
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds handshake{10'000};
  std::chrono::milliseconds redirectBody{100};
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::string contentType;  // POST only
  std::string body;         // POST only; sent with its length, never chunked
  Limits limits;
  Environment environment;
  // Told as the exchange starts and while it waits for the server; none
  // when null.
  WaitObserver* waiting = nullptr;
};

// Where a request went, for the hints that follow an error: its scheme, and
// the variable that names a proxy for that scheme, whether it was set or not.
struct Route {
  bool https = false;
  std::string_view proxyVariable;  // "HTTPS_PROXY", "http_proxy", ...: a literal
};

// A reply whose status line and headers have arrived; its body is read
// through it. Dropping it closes the connection.
class Response {
 public:
  virtual ~Response() = default;

  virtual int code() const = 0;
  // "404 Not Found": the code and the reason phrase.
  virtual const std::string& statusText() const = 0;
  // The route of the request that the reply answers, the last of its redirects.
  virtual const Route& route() const = 0;

  // The next piece of the body, handed over the moment it has arrived and
  // valid until the next call; empty at the clean end of the body. Errors
  // carry their cause alone.
  virtual Result<std::string_view> next() = 0;

  // Reads the rest of the body into out, in place of what out held; out
  // grows only as bytes arrive. On failure out keeps what arrived.
  virtual Result<> readAll(Buffer& out) = 0;
};

class Transport {
 public:
  // Sends the request and follows its redirects until a reply's headers
  // have arrived. Errors read "Get \"URL\": cause" (or "Post"), or "parse
  // \"URL\": cause" when the URL does not parse (http/failure.h); their
  // Failure says what failed, and their Route where the request went.
  virtual Result<std::unique_ptr<Response>> send(Request request) = 0;

 protected:
  ~Transport() = default;
};

}  // namespace quorvandel::http
