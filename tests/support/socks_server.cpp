// socks_server [--delay MS] --to PORT LOGDIR
//
// A SOCKS5 proxy (no authentication, CONNECT only) on a free 127.0.0.1 port
// for the end-to-end tests. It prints its port on stdout, logs what each
// CONNECT asked for to LOGDIR/connect-<n> (n counts requests in arrival
// order; "api.example.test:8787" for a host name, "127.0.0.1:80" or
// "[::1]:80" for an address), waits MS milliseconds before each of its
// replies when --delay is given, and relays every tunnel to 127.0.0.1:PORT
// whatever was asked, so that a name only the proxy knows can be reached.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback.h"

namespace {

long gDelayMs = 0;
int gTargetPort = 0;
std::string gLogDir;
std::atomic<long> gConnectCount{0};

[[noreturn]] void die(const std::string& message) { loopback::die("socks_server", message); }

bool readExactly(int fd, void* out, size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    ssize_t got = ::recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool replyAfterDelay(int fd, std::string_view bytes) {
  if (gDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gDelayMs));
  return loopback::writeAll(fd, bytes);
}

// The reader of the log must never see half a file.
void logConnect(const std::string& target) {
  long number = ++gConnectCount;
  std::string path = gLogDir + "/connect-" + std::to_string(number);
  std::string partial = path + ".partial";
  std::ofstream(partial, std::ios::binary) << target;
  std::rename(partial.c_str(), path.c_str());
}

// The greeting: version 5 and the methods offered; only "no authentication"
// (0) is accepted.
bool greet(int fd) {
  unsigned char head[2];
  if (!readExactly(fd, head, 2) || head[0] != 5) return false;
  std::vector<unsigned char> methods(head[1]);
  if (!readExactly(fd, methods.data(), methods.size())) return false;
  bool noAuth = false;
  for (unsigned char m : methods) noAuth = noAuth || m == 0;
  if (!replyAfterDelay(fd, noAuth ? std::string_view("\x05\x00", 2) : "\x05\xff")) return false;
  return noAuth;
}

// The CONNECT request, as "host:port" with the host as it was sent.
std::optional<std::string> readConnect(int fd) {
  unsigned char head[4];
  if (!readExactly(fd, head, 4) || head[0] != 5 || head[1] != 1) return std::nullopt;
  std::string host;
  if (head[3] == 3) {
    unsigned char length;
    if (!readExactly(fd, &length, 1)) return std::nullopt;
    host.resize(length);
    if (!readExactly(fd, host.data(), length)) return std::nullopt;
  } else if (head[3] == 1 || head[3] == 4) {
    unsigned char address[16];
    int family = head[3] == 1 ? AF_INET : AF_INET6;
    if (!readExactly(fd, address, family == AF_INET ? 4 : 16)) return std::nullopt;
    char text[INET6_ADDRSTRLEN];
    ::inet_ntop(family, address, text, sizeof text);
    host = family == AF_INET ? text : "[" + std::string(text) + "]";
  } else {
    return std::nullopt;
  }
  unsigned char port[2];
  if (!readExactly(fd, port, 2)) return std::nullopt;
  return host + ":" + std::to_string(port[0] << 8 | port[1]);
}

int connectToTarget() {
  int fd = loopback::connected(gTargetPort);
  if (fd < 0) return -1;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Copies both ways until both sides have finished sending; an end of one
// direction is passed on as a half close.
void relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0 && ::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      int other = i == 0 ? b : a;
      if (n > 0 && loopback::writeAll(other, std::string_view(buffer, static_cast<size_t>(n))))
        continue;
      if (n < 0) return;  // a reset: the caller closes both
      ::shutdown(other, SHUT_WR);
      fds[i].fd = -1;
      --open;
    }
  }
}

void serve(int client) {
  std::optional<std::string> target;
  if (greet(client) && (target = readConnect(client))) {
    logConnect(*target);
    int upstream = connectToTarget();
    // Succeeded, bound to 0.0.0.0:0; or "connection refused" (5).
    std::string_view answer = upstream >= 0 ? std::string_view("\x05\x00\x00\x01\0\0\0\0\0\0", 10)
                                            : std::string_view("\x05\x05\x00\x01\0\0\0\0\0\0", 10);
    if (replyAfterDelay(client, answer) && upstream >= 0) relay(client, upstream);
    if (upstream >= 0) ::close(upstream);
  }
  ::close(client);
}

void parseArguments(const std::vector<std::string>& args) {
  const char* usage = "usage: socks_server [--delay MS] --to PORT LOGDIR";
  size_t i = 0;
  for (; i + 1 < args.size() && args[i].starts_with("--"); i += 2) {
    char* end = nullptr;
    long value = std::strtol(args[i + 1].c_str(), &end, 10);
    if (*end != '\0' || value < 0) die(usage);
    if (args[i] == "--delay") {
      gDelayMs = value;
    } else if (args[i] == "--to" && value > 0 && value < 65536) {
      gTargetPort = static_cast<int>(value);
    } else {
      die(usage);
    }
  }
  if (i + 1 != args.size() || gTargetPort == 0) die(usage);
  gLogDir = args[i];
}

}  // namespace

int main(int argc, char** argv) {
  parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  loopback::serveForever("socks_server", loopback::listen("socks_server"), serve);
}
