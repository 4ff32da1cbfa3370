#pragma once
// The client's HTTP exchange over libcurl. libcurl does the sockets, name
// lookups, TLS, HTTP/1.1 and HTTP/2 and the body framing; this layer adds
// the rules the client promises its users: only http and https, its own
// redirect loop and proxy choice, one deadline for the whole exchange, gzip
// decoded and checked here, the status line read from the wire, and error
// messages of one form.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
};

struct Request {
  Method method = Method::Get;
  std::string url;
  std::string contentType;            // POST only
  std::string body;                   // POST only; sent with its length, never chunked
  std::chrono::milliseconds timeout;  // for the whole exchange: the command's
  Environment environment;
  // Told as the exchange starts and while it waits for the server; none
  // when null.
  WaitObserver* waiting = nullptr;
};

// Sets libcurl up for the whole program. Called once by the entry, before
// any request and while the program runs a single thread.
Result<> initialise();

// Where the system's trust roots are, as libcurl finds them by default: the
// bundle file, else the directory.
std::string systemTrustRoots();

class Transfer;

// A reply whose status line and headers have arrived; its body is read
// through it. Dropping the Response closes the connection.
class Response {
 public:
  explicit Response(std::unique_ptr<Transfer> transfer);
  ~Response();
  Response(Response&&) noexcept;

  int code() const;
  const std::string& statusText() const;

  // The next piece of the body, handed over the moment it has arrived and
  // valid until the next call; empty at the clean end of the body.
  Result<std::string_view> next();

  // Reads the rest of the body into out, in place of what out held; out
  // grows only as bytes arrive. On failure out keeps what arrived.
  Result<> readAll(Buffer& out);

 private:
  std::unique_ptr<Transfer> transfer_;
};

// Sends the request and follows its redirects until a reply's headers have
// arrived. Errors read "Get \"URL\": cause" (or "Post"), or "parse \"URL\":
// cause" when the URL does not parse; the errors of next() and readAll()
// carry their cause alone. Each error's kind says what failed: the name,
// the connection, the certificate, the proxy or the time limit.
Result<Response> send(Request request);

}  // namespace quorvandel::http
