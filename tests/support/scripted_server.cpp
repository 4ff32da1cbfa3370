// scripted_server [--ipv6] [--port N] SCRIPT LOGDIR
//
// A loopback HTTP server whose replies are written byte for byte by a test.
// It listens on a free port, or on port N, prints the port on stdout, logs the raw bytes of every
// request it reads to LOGDIR/request-<n> (n counts requests in arrival order across all
// connections) and answers request n with reply min(n, number of replies).
// A request is its header block and, when it says so, Content-Length bytes of
// body; the request line may be of any form, so it also stands in for a proxy.
//
// Script lines (blank lines and lines starting with '#' are ignored):
//   reply                 starts the next reply
//   send <text>           writes <text>
//   file <path>           writes the bytes of a file, read at start
//   repeat <count> <text> writes <text> count times
//   sleep <ms>            pauses
//   trickle <ms> <text>   writes <text> one byte at a time, pausing after each
//   close                 closes the connection (FIN)
//   reset                 closes it with a TCP reset
//   hang                  does nothing more on this connection
// <text> takes the escapes \r \n \t \\ \0 and \xHH.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback.h"

namespace {

enum class Kind { Send, Sleep, Trickle, Repeat, Close, Reset, Hang };

struct Action {
  Kind kind;
  std::string bytes;
  long number = 0;  // milliseconds for sleep and trickle, the count for repeat
};

using Reply = std::vector<Action>;

std::vector<Reply> gReplies;
std::string gLogDir;
std::atomic<long> gRequestCount{0};

[[noreturn]] void die(const std::string& message) { loopback::die("scripted_server", message); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case '0': out += '\0'; break;
      case 'x': {
        int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
        int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
        if (low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

// Splits "<number> <rest>" as used by sleep, trickle and repeat; the rest
// is kept byte for byte, trailing blanks included.
std::optional<long> leadingNumber(std::string_view args, std::string_view* rest) {
  long value = 0;
  auto [end, ec] = std::from_chars(args.data(), args.data() + args.size(), value);
  if (ec != std::errc() || value < 0) return std::nullopt;
  std::string_view after(end, args.data() + args.size() - end);
  if (rest) {
    if (after.empty() || after[0] != ' ') return std::nullopt;
    *rest = after.substr(1);
  } else if (!after.empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<Action> parseAction(std::string_view line) {
  size_t blank = line.find(' ');
  std::string_view word = line.substr(0, blank);
  std::string_view args = blank == std::string_view::npos ? "" : line.substr(blank + 1);
  std::string_view text;
  if (word == "send") {
    auto bytes = unescape(args);
    if (bytes) return Action{Kind::Send, *bytes};
  } else if (word == "file") {
    std::ifstream in{std::string(args), std::ios::binary};
    if (in) return Action{Kind::Send, std::string(std::istreambuf_iterator<char>(in), {})};
  } else if (word == "sleep") {
    if (auto ms = leadingNumber(args, nullptr)) return Action{Kind::Sleep, "", *ms};
  } else if (word == "trickle" || word == "repeat") {
    auto number = leadingNumber(args, &text);
    auto bytes = unescape(text);
    if (number && bytes)
      return Action{word == "trickle" ? Kind::Trickle : Kind::Repeat, *bytes, *number};
  } else if (line == "close") {
    return Action{Kind::Close, ""};
  } else if (line == "reset") {
    return Action{Kind::Reset, ""};
  } else if (line == "hang") {
    return Action{Kind::Hang, ""};
  }
  return std::nullopt;
}

void loadScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "reply") {
      gReplies.emplace_back();
      continue;
    }
    auto action = parseAction(line);
    if (!action) die(path + ":" + std::to_string(number) + ": bad line: " + line);
    if (gReplies.empty())
      die(path + ":" + std::to_string(number) + ": action before the first reply");
    gReplies.back().push_back(std::move(*action));
  }
}

void sleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Whole copies of the text in about a megabyte per write keep large bodies
// fast without holding them in memory.
bool writeRepeated(int fd, const std::string& text, long count) {
  if (text.empty()) return true;
  long perBatch = std::max<long>(1, (1 << 20) / static_cast<long>(text.size()));
  std::string batch;
  for (long i = 0; i < std::min(perBatch, count); ++i) batch += text;
  for (long left = count; left > 0; left -= perBatch) {
    long now = std::min(perBatch, left);
    if (!loopback::writeAll(fd, std::string_view(batch).substr(0, now * text.size()))) return false;
  }
  return true;
}

// A close that leaves unread bytes in the socket would turn into a reset, so
// the peer gets our FIN first and whatever it still sends is drained.
void closeGracefully(int fd) {
  ::shutdown(fd, SHUT_WR);
  pollfd p{fd, POLLIN, 0};
  char scratch[4096];
  while (::poll(&p, 1, 2000) > 0 && ::recv(fd, scratch, sizeof scratch, 0) > 0) {
  }
  ::close(fd);
}

void resetConnection(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

// The reader of the log must never see half a file, so each one is renamed
// into place once written.
void logRequest(long number, const std::string& bytes) {
  std::string path = gLogDir + "/request-" + std::to_string(number);
  std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    out << bytes;
  }
  std::rename(partial.c_str(), path.c_str());
}

size_t contentLength(std::string_view head) {
  constexpr std::string_view kName = "\ncontent-length:";
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t at = lower.find(kName);
  if (at == std::string::npos) return 0;
  size_t i = at + kName.size();
  while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) ++i;
  size_t length = 0;
  std::from_chars(head.data() + i, head.data() + head.size(), length);
  return length;
}

// Reads one request off the connection: the header block up to the empty
// line, then Content-Length bytes of body. Bytes past the request stay in
// `pending` for the next one. False on EOF or error before it is complete.
bool readRequest(int fd, std::string& pending, std::string& request) {
  char buffer[65536];
  size_t headEnd = std::string::npos;
  size_t total = 0;
  for (;;) {
    if (headEnd == std::string::npos) {
      size_t at = pending.find("\r\n\r\n");
      if (at != std::string::npos) {
        headEnd = at + 4;
        total = headEnd + contentLength(std::string_view(pending).substr(0, headEnd));
      }
    }
    if (headEnd != std::string::npos && pending.size() >= total) {
      request = pending.substr(0, total);
      pending.erase(0, total);
      return true;
    }
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
  }
}

enum class After { KeepOpen, Closed };

After play(int fd, const Reply& reply) {
  for (const Action& action : reply) {
    bool written = true;
    switch (action.kind) {
      case Kind::Send: written = loopback::writeAll(fd, action.bytes); break;
      case Kind::Repeat: written = writeRepeated(fd, action.bytes, action.number); break;
      case Kind::Sleep: sleepMs(action.number); break;
      case Kind::Trickle:
        for (char c : action.bytes) {
          if (!(written = loopback::writeAll(fd, std::string_view(&c, 1)))) break;
          sleepMs(action.number);
        }
        break;
      case Kind::Close: closeGracefully(fd); return After::Closed;
      case Kind::Reset: resetConnection(fd); return After::Closed;
      case Kind::Hang:
        for (;;) ::pause();
    }
    // A client that went away mid-reply ends this connection only.
    if (!written) {
      ::close(fd);
      return After::Closed;
    }
  }
  return After::KeepOpen;
}

void serve(int fd) {
  std::string pending, request;
  while (readRequest(fd, pending, request)) {
    long number = ++gRequestCount;
    logRequest(number, request);
    if (gReplies.empty()) break;
    size_t index = std::min<size_t>(static_cast<size_t>(number), gReplies.size()) - 1;
    if (play(fd, gReplies[index]) == After::Closed) return;
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool ipv6 = !args.empty() && args[0] == "--ipv6";
  if (ipv6) args.erase(args.begin());
  int port = 0;
  if (args.size() > 1 && args[0] == "--port") {
    port = std::atoi(args[1].c_str());
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2) die("usage: scripted_server [--ipv6] [--port N] SCRIPT LOGDIR");
  loadScript(args[0]);
  gLogDir = args[1];
  loopback::serveForever("scripted_server", loopback::listen("scripted_server", ipv6, port), serve);
}
