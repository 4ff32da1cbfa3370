#pragma once
// Sockets on the loopback address, for the test servers (scripted_server,
// socks_server) and the tests alike: a listener on a free port that tells
// the test its number, a thread for each connection, writes that go out
// whole, and the addresses, bound sockets and connections the tests make.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace loopback {

[[noreturn]] inline void die(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  std::exit(2);
}

inline bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// 127.0.0.1 or ::1, with a port.
struct Address {
  sockaddr_storage storage{};
  socklen_t size = 0;

  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  int port() const {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&storage);
    return ntohs(storage.ss_family == AF_INET6 ? in6->sin6_port : in4->sin_port);
  }
};

inline Address at(int port, int family = AF_INET) {
  Address a;
  if (family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    a.size = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in4->sin_port = htons(static_cast<uint16_t>(port));
    a.size = sizeof *in4;
  }
  return a;
}

// A socket of `type` bound to the loopback port, a free one when port is 0,
// with the socket option `option` (SO_REUSEADDR, say) turned on first when it
// is not 0; the port it got goes to port. -1, with errno, when it fails.
inline int bound(int type, int& port, int family = AF_INET, int option = 0) {
  int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  if (option != 0) ::setsockopt(fd, SOL_SOCKET, option, &on, sizeof on);
  Address a = at(port, family);
  if (::bind(fd, a.get(), a.size) != 0 || ::getsockname(fd, a.get(), &a.size) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  port = a.port();
  return fd;
}

// A TCP connection to the loopback port, or -1, with errno.
inline int connected(int port, int family = AF_INET) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  Address a = at(port, family);
  if (::connect(fd, a.get(), a.size) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Listens on a free port of the loopback address, or on `port` when it is
// not 0, and prints the port on stdout, where the test that started the
// server reads it.
inline int listen(const char* program, bool ipv6 = false, int port = 0) {
  int fd = bound(SOCK_STREAM, port, ipv6 ? AF_INET6 : AF_INET);
  if (fd < 0 || ::listen(fd, 128) != 0)
    die(program, std::string("cannot listen on loopback: ") + std::strerror(errno));
  std::printf("%d\n", port);
  std::fflush(stdout);
  return fd;
}

// Serves every connection on a thread of its own. Each write goes out at
// once: tests time the pieces of a reply.
[[noreturn]] inline void serveForever(const char* program, int listener, void (*serve)(int)) {
  std::signal(SIGPIPE, SIG_IGN);
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      die(program, std::string("accept: ") + std::strerror(errno));
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::thread(serve, fd).detach();
  }
}

}  // namespace loopback
