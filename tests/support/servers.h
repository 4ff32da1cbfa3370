#pragma once
// The test's own loopback servers, each a program of the tests started on a
// free port and stopped by its pid: the scripted HTTP server and the SOCKS5
// server, both of which record what they received.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace e2e {

// scripted_server on a free loopback port, answering the n-th request with
// the n-th reply of the script (the last one over and over).
class ScriptedServer {
 public:
  enum class Family { IPv4, IPv6 };
  // On a free port, or on `port` when it is not 0 (a port below 1024 needs
  // a network namespace of the test's own).
  explicit ScriptedServer(std::string_view script, Family family = Family::IPv4, int port = 0);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  std::string host() const;  // 127.0.0.1:PORT or [::1]:PORT
  std::string url() const;   // http:// and the host
  // The raw bytes of every request received so far, in arrival order.
  std::vector<std::string> requests() const;
  // False when fewer than n requests have arrived by the limit.
  bool waitForRequests(size_t n, milliseconds limit = 5s) const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  Family family_;
};

// socks_server on a free loopback port: a SOCKS5 proxy (no authentication)
// that relays every tunnel to 127.0.0.1:targetPort whatever was asked, after
// waiting `delay` before each of its replies.
class SocksServer {
 public:
  explicit SocksServer(int targetPort, milliseconds delay = 0ms);
  ~SocksServer();
  SocksServer(const SocksServer&) = delete;
  SocksServer& operator=(const SocksServer&) = delete;

  int port() const { return port_; }
  std::string url() const;  // socks5://127.0.0.1:PORT
  // What each CONNECT asked for, in arrival order: "host:port" with the host
  // as it was sent, a name or an address ("[::1]" for IPv6).
  std::vector<std::string> connects() const;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace e2e
