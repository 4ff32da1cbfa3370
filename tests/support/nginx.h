#pragma once
// nginx as the TLS server of the tests, in front of a plain loopback server,
// with certificates of a test CA made once per test process; and openssl's
// own TLS server.

#include <sys/types.h>

#include <memory>
#include <string>

#include "support/process.h"

namespace e2e {

// Which certificate nginx presents. All but SelfSigned are signed by the test CA.
enum class Certificate { Valid, WrongHost, Expired, SelfSigned };

// What nginx passes on to the upstream: each HTTP request, or the bytes of
// each TLS connection as they are, which makes it the TLS front of a plain
// server, such as a scripted server standing in for an HTTPS proxy. Or each
// HTTP request with no TLS at all, as nginx serves port 80.
enum class Front { HTTP, TCP, PlainHTTP };

// nginx terminating TLS (for HTTP: HTTP/2 offered, gzip on) on a free
// loopback port and passing everything unbuffered to an upstream on 127.0.0.1.
class Nginx {
 public:
  explicit Nginx(int upstreamPort, Certificate certificate = Certificate::Valid,
                 Front front = Front::HTTP);
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  int port() const { return port_; }
  std::string url() const;         // https://localhost:PORT (http:// for PlainHTTP)
  std::string addressURL() const;  // https://127.0.0.1:PORT (http:// for PlainHTTP)
  // The test CA, for SSL_CERT_FILE.
  static std::string caFile();

 private:
  std::string dir_;
  std::string scheme_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// `openssl s_server` on a free loopback port with a certificate of the test
// CA: a TLS server that ends a connection whose first bytes are no TLS.
class OpenSSLServer {
 public:
  OpenSSLServer();
  ~OpenSSLServer();
  OpenSSLServer(const OpenSSLServer&) = delete;
  OpenSSLServer& operator=(const OpenSSLServer&) = delete;

  int port() const { return port_; }

 private:
  std::unique_ptr<Spawned> server_;
  int port_ = 0;
};

}  // namespace e2e
