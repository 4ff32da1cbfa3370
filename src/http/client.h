#pragma once
// The client's HTTP exchange over libcurl. libcurl does the sockets, name
// lookups, TLS, HTTP/1.1 and HTTP/2 and the body framing; this layer adds
// the rules the client promises its users: only http and https, its own
// redirect loop and proxy choice, one deadline for the whole exchange with
// limits of its own for connecting and each handshake, gzip decoded and
// checked here, the status line read from the wire, and error messages of
// one form.

#include <memory>
#include <string>

#include "base/error.h"
#include "base/places.h"
#include "http/transport.h"

namespace quorvandel::http {

// Sets libcurl up for the whole program. Called once by the entry, before
// any request and while the program runs a single thread.
Result<> initialise();

// Where the system's trust roots are, as libcurl finds them by default: the
// bundle file, else the directory.
std::string systemTrustRoots();

// Where libcurl and OpenSSL look for the system's trust roots by default.
TrustDefaults trustDefaults();

// The program's transport: each request an exchange of its own.
class CurlTransport final : public Transport {
 public:
  Result<std::unique_ptr<Response>> send(Request request) override;
};

}  // namespace quorvandel::http
