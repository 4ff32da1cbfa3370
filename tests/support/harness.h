#pragma once
// What the end-to-end tests stand on: running the real binary with an exact
// environment, and the loopback servers it talks to (a scripted HTTP server
// and nginx terminating TLS), each started by the test and stopped by its pid.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Variables given to a run on top of the base (HOME, PATH); a value replaces
// the base's, std::nullopt removes the variable altogether.
using Env = std::map<std::string, std::optional<std::string>>;

struct Outcome {
  std::string out, err;
  int status;  // the exit code, or 128 + the number of the signal that ended it
};

// Long enough for the 15-second time limit of the queries to run out first.
inline constexpr milliseconds kRunLimit = 30s;

// The directory of the running test, made fresh for it: HOME and the working
// directory of every program it runs.
std::string testDir();

// A started program with stdout (and stderr, or both on one pipe) read by the
// test. Its environment is the base plus `env` and nothing else, so no
// proxy or settings variable of the machine running the tests leaks in.
class Spawned {
 public:
  // Where stdout and stderr go. A pseudo-terminal passes output unchanged (no
  // line feed made CR LF), so the test reads the very bytes written to it.
  enum class Streams {
    Separate,       // a pipe each
    Merged,         // both on one pipe, to see how they interleave
    Terminals,      // a pseudo-terminal each
    ErrOnTerminal,  // stdout on a pipe, stderr on a pseudo-terminal
    OneTerminal,    // both on one pseudo-terminal, as in a terminal window
  };
  explicit Spawned(const std::vector<std::string>& args, const Env& env = {},
                   const std::string& program = QUORVANDEL_BIN,
                   Streams streams = Streams::Separate);
  ~Spawned();
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  // Waits for `window` (less if stdout ends) and returns the stdout bytes no
  // earlier read returned.
  std::string readFor(milliseconds window);
  // Like readFor, but returns as soon as the new bytes contain `needle`.
  std::string readUntil(std::string_view needle, milliseconds limit);
  // The exit status and the output not yet read. Past `limit` the program is
  // killed and the test fails.
  Outcome wait(milliseconds limit = kRunLimit);
  // Waits until stderr holds `needle` and returns all its bytes so far.
  std::string errUntil(std::string_view needle, milliseconds limit);
  // Sends the program a signal.
  void signal(int number);
  // Sets the width of the pseudo-terminal that stderr is on.
  void setColumns(unsigned short columns);

 private:
  void pump(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);
  std::string take();

  std::string what_;
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string outBytes_, errBytes_;
  size_t taken_ = 0;
  std::optional<int> status_;
};

// Runs the program to its end with stdout and stderr captured apart.
Outcome run(const std::vector<std::string>& args, const Env& env = {},
            milliseconds limit = kRunLimit, const std::string& program = QUORVANDEL_BIN);
// The same with both streams on one pipe, in `out`, to see how they interleave.
Outcome runMerged(const std::vector<std::string>& args, const Env& env = {},
                  milliseconds limit = kRunLimit, const std::string& program = QUORVANDEL_BIN);
// The same with stdout and stderr each on a pseudo-terminal, as in a terminal
// window.
Outcome runOnTerminals(const std::vector<std::string>& args, const Env& env = {},
                       milliseconds limit = kRunLimit, const std::string& program = QUORVANDEL_BIN);

// The User-Agent line the client sends, naming the version it was built as.
std::string userAgentLine();

// The head of a request as the client sends it, up to its blank line: the
// request line, Host, the lines of `credentials` (libcurl puts an
// Authorization line before User-Agent), User-Agent, Accept-Encoding, and
// then the lines of `after`.
std::string requestHead(std::string_view requestLine, std::string_view host,
                        std::string_view after = "", std::string_view credentials = "");

// Script text that stands for exactly these bytes.
std::string escape(std::string_view bytes);
// Script lines: the head of a 200 reply whose body is chunked, and one chunk
// of that body (an empty one ends it).
std::string chunkedHead();
std::string chunk(std::string_view bytes);
// A whole scripted reply: the status line, the header lines, a Content-Length
// that fits the body, and the body.
std::string reply(std::string_view statusLine, const std::vector<std::string>& headers = {},
                  std::string_view body = "");

// gzip data made piece by piece, as a server streaming compressed text does:
// each piece is flushed, so it decodes before the next exists.
class Gzip {
 public:
  Gzip();
  ~Gzip();
  Gzip(const Gzip&) = delete;
  Gzip& operator=(const Gzip&) = delete;
  std::string piece(std::string_view text);        // flushed, the stream goes on
  std::string finish(std::string_view text = "");  // with the gzip trailer

 private:
  std::string deflate(std::string_view text, int flush);
  struct State;
  std::unique_ptr<State> state_;
};

// text as one whole gzip member.
std::string gzipped(std::string_view text);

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

// Base of the tests that name any host but loopback: the test process moves
// into a network namespace of its own where only "lo" exists, so no packet
// and no name lookup can leave the machine. It fails the test, before its
// body runs, when that is impossible. Servers that are members of a derived
// fixture are started after the move, inside the namespace.
class Isolated : public ::testing::Test {
 protected:
  Isolated();
};

}  // namespace e2e
