// demo_server [PORT]
//
// A small assistant server to try the client against, and the one the
// end-to-end tests run every command on. It listens on 127.0.0.1 only, on
// PORT or on a free port when PORT is 0 or absent, prints the port on stdout
// and answers the five endpoints the way a real server does. Its model
// answers by repeating the prompt; the streamed answer comes word by word
// with short pauses, so that a terminal shows it growing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <thread>

#include "json/reader.h"
#include "json/writer.h"

namespace {

using quorvandel::json::writeObject;

constexpr std::string_view kModels[] = {"qwen3-coder:30b", "moondream:latest"};
constexpr auto kPause = std::chrono::milliseconds(50);  // between two words of a stream
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 1024 * 1024;

struct Request {
  std::string method, path, body;
};

// A whole reply with a JSON body.
struct Reply {
  int status;
  std::string body;
};

Reply failure(int status, std::string_view message) {
  return {status, writeObject({{"error", message}})};
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
  }
  return "Error";
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Every connection carries one exchange, so every reply closes it.
void send(int fd, const Reply& reply) {
  writeAll(fd,
           "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason(reply.status)) +
               "\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
}

// The value of a header in a header block, its name matched without case.
std::string_view header(std::string_view head, std::string_view name) {
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
    std::size_t start = at + 2, end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end - start);
    at = end;
    if (line.size() <= name.size() || line[name.size()] != ':') continue;
    if (!std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      continue;
    std::string_view value = line.substr(name.size() + 1);
    while (value.starts_with(' ') || value.starts_with('\t')) value.remove_prefix(1);
    while (value.ends_with(' ') || value.ends_with('\t')) value.remove_suffix(1);
    return value;
  }
  return {};
}

// One request off the connection: the header block, then as many body bytes
// as Content-Length says. A request the server will not take comes back as
// the reply that refuses it.
std::expected<Request, Reply> readRequest(int fd) {
  std::string bytes;
  std::size_t headEnd;
  char buffer[16 * 1024];
  auto more = [&] {
    ssize_t n;
    do n = ::recv(fd, buffer, sizeof buffer, 0);
    while (n < 0 && errno == EINTR);
    if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    return n > 0;
  };
  while ((headEnd = bytes.find("\r\n\r\n")) == std::string::npos) {
    if (bytes.size() > kMaxHead) return std::unexpected(failure(431, "request head too large"));
    if (!more()) return std::unexpected(failure(400, "incomplete request"));
  }
  std::string_view head = std::string_view(bytes).substr(0, headEnd + 2);

  Request request;
  std::string_view line = head.substr(0, head.find("\r\n"));
  std::size_t blank1 = line.find(' '), blank2 = line.find(' ', blank1 + 1);
  if (blank1 == std::string_view::npos || blank2 == std::string_view::npos)
    return std::unexpected(failure(400, "malformed request line"));
  request.method = line.substr(0, blank1);
  std::string_view target = line.substr(blank1 + 1, blank2 - blank1 - 1);
  request.path = target.substr(0, target.find('?'));

  std::string_view lengthText = header(head, "Content-Length");
  std::size_t length = 0;
  if (!lengthText.empty()) {
    auto [end, ec] =
        std::from_chars(lengthText.data(), lengthText.data() + lengthText.size(), length);
    if (ec != std::errc() || end != lengthText.data() + lengthText.size())
      return std::unexpected(failure(400, "bad Content-Length"));
  }
  if (length > kMaxBody) return std::unexpected(failure(413, "request body too large"));
  // Some clients hold a large body back until they are told to send it.
  if (header(head, "Expect") == "100-continue") writeAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");

  bytes.erase(0, headEnd + 4);
  while (bytes.size() < length) {
    if (!more()) return std::unexpected(failure(400, "incomplete request"));
  }
  request.body = bytes.substr(0, length);
  return request;
}

// {"key":[item,...]}, the items being JSON already.
std::string list(std::string_view key, std::initializer_list<std::string> items) {
  std::string out = "{";
  quorvandel::json::appendString(out, key);
  out += ":[";
  for (const std::string& item : items) {
    if (!out.ends_with('[')) out += ',';
    out += item;
  }
  return out + "]}";
}

Reply status() {
  return {200,
          writeObject({{"status", "ok"}, {"server", "quorvandel demo"}, {"model", kModels[0]}})};
}

Reply models() {
  return {200, list("models", {writeObject({{"name", kModels[0]}, {"kind", "chat"}}),
                               writeObject({{"name", kModels[1]}, {"kind", "vision"}})})};
}

Reply users() {
  return {200, list("users", {writeObject({{"name", "alice"}, {"model", kModels[0]}}),
                              writeObject({{"name", "bob"}, {"model", kModels[1]}})})};
}

struct Chat {
  std::string message, model;
};

std::expected<Chat, Reply> readChat(std::string_view body) {
  Chat chat;
  if (auto decoded =
          quorvandel::json::decodeBody(body, {{"message", &chat.message}, {"model", &chat.model}});
      !decoded) {
    return std::unexpected(failure(400, decoded.error().message()));
  }
  if (chat.message.empty()) return std::unexpected(failure(400, "message is required"));
  if (chat.model.empty()) chat.model = kModels[0];
  if (std::ranges::find(kModels, chat.model) == std::end(kModels))
    return std::unexpected(failure(404, "unknown model: " + chat.model));
  return chat;
}

std::string answer(const Chat& chat) {
  return "This is " + chat.model + " on the demo server. You said: " + chat.message;
}

void ask(int fd, const Request& request) {
  auto chat = readChat(request.body);
  if (!chat) return send(fd, chat.error());
  send(fd, {200, writeObject({{"model", chat->model}, {"message", answer(*chat)}})});
}

bool writeChunk(int fd, std::string_view data) {
  char size[20];
  auto [end, ec] = std::to_chars(size, size + sizeof size, data.size(), 16);
  return writeAll(fd, std::string(size, end) + "\r\n" + std::string(data) + "\r\n");
}

// One object per line, each a word of the answer with the blanks after it,
// so that the pieces put together give the answer byte for byte.
void stream(int fd, const Request& request) {
  auto chat = readChat(request.body);
  if (!chat) return send(fd, chat.error());
  writeAll(fd,
           "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n"
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
  std::string text = answer(*chat);
  std::string_view rest = text;
  constexpr std::string_view kBlanks = " \t\r\n";
  while (!rest.empty()) {
    std::size_t end = rest.find_first_not_of(kBlanks, rest.find_first_of(kBlanks));
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(word.size());
    if (!writeChunk(fd, writeObject({{"delta", word}}) + "\n")) return;  // the client left
    std::this_thread::sleep_for(kPause);
  }
  if (writeChunk(fd, "{\"done\":true}\n")) writeAll(fd, "0\r\n\r\n");
}

struct Route {
  std::string_view method, path;
  void (*handle)(int fd, const Request&);
};

const Route kRoutes[] = {
    {"GET", "/api/quorvandel/status", [](int fd, const Request&) { send(fd, status()); }},
    {"GET", "/api/quorvandel/models", [](int fd, const Request&) { send(fd, models()); }},
    {"GET", "/api/quorvandel/users", [](int fd, const Request&) { send(fd, users()); }},
    {"POST", "/api/quorvandel/chat", ask},
    {"POST", "/api/quorvandel/chat/stream", stream},
};

void serve(int fd) {
  auto request = readRequest(fd);
  if (!request) {
    send(fd, request.error());
  } else {
    auto route = std::ranges::find(kRoutes, request->path, &Route::path);
    if (route == std::end(kRoutes)) {
      send(fd, failure(404, "not found: " + request->path));
    } else if (route->method != request->method) {
      send(fd, failure(405, "use " + std::string(route->method) + " for " + request->path));
    } else {
      route->handle(fd, *request);
    }
  }
  // The client sees the end of the reply before the socket goes.
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

int listenOnLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::fprintf(stderr, "demo_server: cannot listen on 127.0.0.1:%d: %s\n", port,
                 std::strerror(errno));
    return -1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  return fd;
}

// The port to listen on: the argument, or 0 (any free port) without one;
// -1 for anything but a port number.
int portOf(int argc, char** argv) {
  if (argc < 2) return 0;
  std::string_view text = argv[1];
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (argc > 2 || ec != std::errc() || end != text.data() + text.size() || port > 65535) return -1;
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  int port = portOf(argc, argv);
  if (port < 0) {
    std::fprintf(stderr, "usage: demo_server [PORT]\n");
    return 2;
  }
  int listener = listenOnLoopback(port);
  if (listener < 0) return 1;
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::fprintf(stderr, "demo_server: accept: %s\n", std::strerror(errno));
      return 1;
    }
    // Each word of a stream leaves at once, not when the next one is ready.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::thread(serve, fd).detach();
  }
}
