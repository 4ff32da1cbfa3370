// The floor under a whole-body query: one socket, one GET, the whole reply
// read into an anonymous mapping advised for huge pages, then the body
// written to standard output. No TLS, no redirects, no gzip, no checks
// beyond what it takes to find the body.
//
// Usage: read_floor <port> <path>   (the server is on 127.0.0.1)

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 1;
  std::string request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
    return 1;

  // Address space only: pages are made as bytes land in them.
  const std::size_t room = std::size_t{1} << 32;
  void* map = ::mmap(nullptr, room, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) return 1;
  ::madvise(map, room, MADV_HUGEPAGE);
  char* buf = static_cast<char*>(map);
  std::size_t have = 0, bodyAt = 0, want = room;
  while (have < want) {
    ssize_t n = ::recv(fd, buf + have, room - have, 0);
    if (n <= 0) return 1;
    have += static_cast<std::size_t>(n);
    if (bodyAt == 0) {
      char* end = static_cast<char*>(memmem(buf, have, "\r\n\r\n", 4));
      if (!end) continue;
      bodyAt = static_cast<std::size_t>(end + 4 - buf);
      const char* length = static_cast<char*>(memmem(buf, bodyAt, "Content-Length: ", 16));
      if (!length) return 1;
      want = bodyAt + std::strtoull(length + 16, nullptr, 10);
    }
  }
  for (std::size_t off = bodyAt; off < want;) {
    ssize_t n = ::write(1, buf + off, want - off);
    if (n <= 0) return 1;
    off += static_cast<std::size_t>(n);
  }
  return 0;
}
