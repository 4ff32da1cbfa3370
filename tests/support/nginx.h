#pragma once
// nginx as the TLS server of the tests, in front of a plain loopback server,
// with certificates of a test CA made once per test process.

#include <sys/types.h>

#include <string>

namespace e2e {

// Which certificate nginx presents. All but SelfSigned are signed by the test CA.
enum class Certificate { Valid, WrongHost, Expired, SelfSigned };

// What nginx passes on to the upstream: each HTTP request, or the bytes of
// each TLS connection as they are, which makes it the TLS front of a plain
// server, such as a scripted server standing in for an HTTPS proxy.
enum class Front { HTTP, TCP };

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
  std::string url() const;         // https://localhost:PORT
  std::string addressURL() const;  // https://127.0.0.1:PORT
  // The test CA, for SSL_CERT_FILE.
  static std::string caFile();

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace e2e
