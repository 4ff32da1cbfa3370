#pragma once
// The proxies of Debian's packages, squid and microsocks, as the tests meet
// them: each started on loopback with a name only it resolves.

#include <sys/types.h>

#include <string>

namespace e2e {

// A proxy that users meet, started from its Debian package on a free
// loopback port with its files in a directory of its own. It alone resolves
// `name` (to 127.0.0.1), so a client that reaches a server by that name went
// through it. Given a user, it lets only that user and password through.
// Only for Isolated tests: the port is free in their network namespace.
class RealProxy {
 public:
  enum class Kind {
    Squid,       // HTTP, CONNECT to any port, basic authentication
    Microsocks,  // SOCKS5, username and password authentication
  };
  RealProxy(Kind kind, const std::string& name, const std::string& user = "",
            const std::string& password = "");
  ~RealProxy();
  RealProxy(const RealProxy&) = delete;
  RealProxy& operator=(const RealProxy&) = delete;

  int port() const { return port_; }

 private:
  std::string dir_;
  std::string service_;  // squid's, which names its shared memory
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace e2e
