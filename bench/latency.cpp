// How long a streamed piece takes from the server writing the closing brace
// of its value to its bytes arriving on the reading end of the client's
// standard output. One process plays the server and reads the client's
// pipe, so both instants come from one clock.
//
// Usage: latency [--terminal] [--first-after <ms>] <values> <spacing ms> <client> [args...]
// The client gets QUORVANDEL_URL (and the URL as its last argument, for
// curl) and must write each value's piece to standard output: a pipe, or
// with --terminal a pseudo-terminal that standard error shares, as in a
// terminal window. --first-after sends the first value after that long
// instead of the spacing, long enough for a waiting line to be drawn first;
// a piece counts as arrived once its own bytes have, whatever came before.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void sendAll(int fd, const std::string& s) {
  for (std::size_t off = 0; off < s.size();) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) std::exit(1);
    off += static_cast<std::size_t>(n);
  }
}

std::string chunk(const std::string& s) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", s.size());
  return size + s + "\r\n";
}

// Waits until the piece has arrived and returns when its last bytes did.
Clock::time_point arrival(int fd, const std::string& piece) {
  std::string seen;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) {
      std::fprintf(stderr, "latency: no piece within 5 s\n");
      std::exit(1);
    }
    auto at = Clock::now();
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) std::exit(1);
    seen.append(buf, static_cast<std::size_t>(n));
    if (seen.find(piece) != std::string::npos) return at;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool terminal = argc > 1 && std::string(argv[1]) == "--terminal";
  if (terminal) --argc, ++argv;
  int firstAfterMs = -1;
  if (argc > 2 && std::string(argv[1]) == "--first-after") {
    firstAfterMs = std::atoi(argv[2]);
    argc -= 2, argv += 2;
  }
  if (argc < 4) return 2;
  int values = std::atoi(argv[1]);
  int spacingMs = std::atoi(argv[2]);

  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 1) != 0)
    return 1;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  ::setenv("QUORVANDEL_URL", url.c_str(), 1);
  ::setenv("QUORVANDEL_CONFIG", "/nonexistent", 1);

  int out[2];  // the end read here, the end the client writes to
  if (terminal ? ::openpty(&out[0], &out[1], nullptr, nullptr, nullptr) != 0 : ::pipe(out) != 0)
    return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (terminal) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args(argv + 3, argv + argc);
  std::string urlArg = url + "/api/quorvandel/chat/stream";
  if (std::string(argv[3]).find("curl") != std::string::npos) args.push_back(urlArg.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return 1;
  ::close(out[1]);

  int conn = ::accept(listener, nullptr, nullptr);
  int one = 1;
  ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char request[65536];
  ::recv(conn, request, sizeof request, 0);  // the request; its bytes do not matter here
  sendAll(conn, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");

  std::vector<double> micros;
  for (int i = 0; i < values; ++i) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(i == 0 && firstAfterMs >= 0 ? firstAfterMs : spacingMs));
    std::string piece = "piece " + std::to_string(i) + " ";
    sendAll(conn, chunk("{\"delta\":\"" + piece + "\"}\n"));
    auto sent = Clock::now();
    micros.push_back(
        std::chrono::duration<double, std::micro>(arrival(out[0], piece) - sent).count());
  }
  sendAll(conn, chunk("{\"done\":true}\n") + chunk(""));
  ::close(conn);
  int status;
  ::waitpid(pid, &status, 0);

  std::sort(micros.begin(), micros.end());
  auto pct = [&](double p) { return micros[static_cast<std::size_t>(p * (micros.size() - 1))]; };
  std::printf("%s%s: %d values, p50 %.0f us, p99 %.0f us, max %.0f us\n", argv[3],
              terminal ? " (terminal)" : "", values, pct(0.5), pct(0.99), micros.back());
  return 0;
}
