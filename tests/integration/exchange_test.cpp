// The time limits of an exchange, each proved in this process through the
// libcurl transport against loopback servers, with limits of a second or
// two in place of the program's 15, 30 and 10 seconds. The end-to-end tests
// keep one run of the real binary for each limit a user meets.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "http/client.h"
#include "support/harness.h"
#include "support/loopback.h"

namespace quorvandel::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using e2e::escape;
using e2e::ScriptedServer;
using std::chrono::milliseconds;

// What an exchange came to: the body, or the first error and its kind, and
// how long it took, the freeing of the handles included.
struct Outcome {
  std::string body, error;
  Failure failure;  // of the error; Other when it had none
  Clock::duration took;
};

Outcome exchange(Request request) {
  static const bool started = initialise().has_value();
  EXPECT_TRUE(started);
  Outcome o;
  const auto start = Clock::now();
  {
    CurlTransport transport;
    auto sent = transport.send(std::move(request));
    Buffer body;
    Result<> read = sent ? (*sent)->readAll(body) : Result<>(std::unexpected(sent.error()));
    o.body = body.view();
    if (!read) {
      o.error = read.error().message();
      if (const Failure* failure = read.error().detail<Failure>()) o.failure = *failure;
    }
  }
  o.took = Clock::now() - start;
  return o;
}

Request get(std::string url, Limits limits, Environment environment = {}) {
  return {.url = std::move(url), .limits = limits, .environment = std::move(environment)};
}

// About `at`: the limit was kept, and was the reason. libcurl's timers may
// fire a hair early.
void tookAbout(Clock::duration took, milliseconds at) {
  EXPECT_GE(took, at - 50ms);
  EXPECT_LT(took, at + 1s);
}

// The deadline ends the exchange wherever it stands: before the reply's
// head, with the request's error; while the body arrives, with its cause
// alone; while a small body inflates to a great one, however much is left.
TEST(ExchangeDeadline, EndsTheExchangeWhereverItStands) {
  const std::string bomb = e2e::gzipped(std::string(16 << 20, '\0'));
  struct Case {
    std::string name, script, error;
    Stage stage;
  } cases[] = {
      {"no answer", "reply\nhang\n", "Get \"URL\": timed out after 1 second", Stage::Waiting},
      // Not one line of the head has come by then.
      {"the head one byte at a time",
       "reply\ntrickle 200 " + escape("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") + "\n",
       "Get \"URL\": timed out after 1 second", Stage::Waiting},
      {"the body one byte at a time",
       "reply\nsend " + escape("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") +
           "\ntrickle 100 " + std::string(100, 'x') + "\n",
       "timed out after 1 second while reading the reply", Stage::Body},
      {"a gigabyte of gzip just before the end",
       "reply\nsend " +
           escape("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                  std::to_string(64 * bomb.size()) + "\r\n\r\n") +
           "\nsleep 950\nrepeat 64 " + escape(bomb) + "\n",
       "timed out after 1 second while reading the reply", Stage::Body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    const std::string url = server.url() + "/x";
    Outcome o = exchange(get(url, {.exchange = 1s}));
    std::string error = c.error;
    if (auto at = error.find("URL"); at != std::string::npos) error.replace(at, 3, url);
    EXPECT_EQ(o.error, error);
    EXPECT_EQ(o.failure.what, Failed::TimeLimit);
    tookAbout(o.took, 1s);
  }
}

// Trust roots are read within the deadline: roots that come late through
// a pipe leave the rest of the exchange only what is left of it, and roots
// that never come end it with the file named.
TEST(ExchangeDeadline, RootsFromASlowPipeCountAgainstIt) {
  ScriptedServer upstream("reply\nhang\n");
  e2e::Nginx nginx(upstream.port());
  const std::string fifo = e2e::testDir() + "/roots.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(1200ms);
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    std::ifstream in(e2e::Nginx::caFile());
    const std::string ca{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(::write(fd, ca.data(), ca.size()), static_cast<ssize_t>(ca.size()));
    ::close(fd);
  });
  const std::string url = nginx.url() + "/x";
  Outcome o = exchange(get(url, {.exchange = 2s}, {.certFile = fifo}));
  writer.join();
  EXPECT_EQ(o.error, "Get \"" + url + "\": timed out after 2 seconds");
  EXPECT_EQ(o.failure.stage, Stage::Waiting);
  tookAbout(o.took, 2s);

  Outcome never = exchange(get(url, {.exchange = 1s}, {.certFile = fifo}));
  EXPECT_EQ(never.error, "Get \"" + url + "\": timed out after 1 second");
  EXPECT_EQ(never.failure.what, Failed::TimeLimit);
  EXPECT_EQ(never.failure.stage, Stage::Roots);
  EXPECT_EQ(never.failure.rootsFile, fifo);
  tookAbout(never.took, 1s);
}

// A redirect is followed as soon as its head is in: its own body may hold
// the next request only so long, and whatever becomes of it is no failure.
TEST(ExchangeDeadline, RedirectBodyHoldsTheNextRequestOnlySoLong) {
  const std::string head = "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 9\r\n\r\n";
  ScriptedServer server("reply\nsend " + escape(head + "part") + "\nhang\n" +
                        e2e::reply("HTTP/1.1 200 OK", {}, "arrived"));
  Outcome o = exchange(get(server.url() + "/x", {.exchange = 5s, .redirectBody = 1s}));
  EXPECT_EQ(o.body, "arrived");
  EXPECT_EQ(o.error, "");
  tookAbout(o.took, 1s);
}

// A server that speaks plain HTTP the moment a connection is made, whatever
// comes: the first bytes a TLS client reads are then no TLS record.
class PlainSpeaker {
 public:
  PlainSpeaker() : fd_(loopback::bound(SOCK_STREAM, port_)) {
    EXPECT_EQ(::listen(fd_, 1), 0);
    thread_ = std::thread([this] {
      const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      (void)loopback::writeAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
      ::shutdown(fd, SHUT_WR);
      char sink[4096];
      while (::read(fd, sink, sizeof sink) > 0) {
      }
      ::close(fd);
    });
  }
  ~PlainSpeaker() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  PlainSpeaker(const PlainSpeaker&) = delete;
  PlainSpeaker& operator=(const PlainSpeaker&) = delete;
  int port() const { return port_; }

 private:
  int port_ = 0;
  int fd_;
  std::thread thread_;
};

// How an exchange ended, as the failure tells it, from what libcurl saw:
// nothing listening, no reply at all, a reset, plain HTTP where TLS was
// asked for.
TEST(ExchangeFailure, WhatTheEndingLookedLike) {
  int closed = 0;
  const int bound = loopback::bound(SOCK_STREAM, closed);  // never listens
  ScriptedServer silent("reply\nclose\n");
  ScriptedServer rude("reply\nreset\n");
  PlainSpeaker plain;
  const std::string at = "127.0.0.1:";
  struct Case {
    std::string url, cause;
    Failure failure;
  } cases[] = {
      {"http://" + at + std::to_string(closed) + "/x",
       "Failed to connect to 127.0.0.1 port " + std::to_string(closed) + ": Connection refused",
       {.what = Failed::Connection, .stage = Stage::Connecting}},
      {silent.url() + "/x",
       "Empty reply from server",
       {.what = Failed::Other, .stage = Stage::Waiting, .symptom = Symptom::EmptyReply}},
      {rude.url() + "/x",
       "Recv failure: Connection reset by peer",
       {.what = Failed::Other, .stage = Stage::Waiting, .symptom = Symptom::Reset}},
      {"https://" + at + std::to_string(plain.port()) + "/x",
       "OpenSSL/",  // its words follow, with its version
       {.what = Failed::Connection, .stage = Stage::Handshake, .symptom = Symptom::NotTLS}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Outcome o = exchange(get(c.url, {.exchange = 5s}));
    const std::string error = "Get \"" + c.url + "\": " + c.cause;
    EXPECT_EQ(o.error.substr(0, c.cause.ends_with('/') ? error.size() : std::string::npos), error);
    EXPECT_EQ(o.failure.what, c.failure.what);
    EXPECT_EQ(o.failure.stage, c.failure.stage);
    EXPECT_EQ(o.failure.symptom, c.failure.symptom);
  }
  ::close(bound);
}

// Proxies stand between the client and a host that does not exist, so these
// run in a network namespace of their own. Each phase keeps its own limit:
// connecting, which the talk with a proxy is part of, and each TLS
// handshake, which does not count as connecting.
class PhaseLimits : public e2e::Isolated {
 protected:
  Outcome through(const std::string& proxy, Limits limits) {
    return exchange(get("https://api.example.test/x", limits, {.proxies = {.HTTPS_PROXY = proxy}}));
  }
  const std::string url_ = "\"https://api.example.test/x\"";
};

TEST_F(PhaseLimits, TunnelNeverOpenedIsConnecting) {
  ScriptedServer proxy("reply\nhang\n");
  Outcome o = through(proxy.url(), {.exchange = 10s, .connect = 1s, .handshake = 5s});
  EXPECT_EQ(o.error, "Get " + url_ + ": timed out connecting after 1 second");
  EXPECT_EQ(o.failure.what, Failed::Connection);
  tookAbout(o.took, 1s);
}

TEST_F(PhaseLimits, HandshakeAfterASlowTunnelHasALimitOfItsOwn) {
  // The tunnel opens after 0.8 s of the second of connecting; the server
  // behind it never speaks TLS, and its handshake has a second of its own.
  ScriptedServer proxy("reply\nsleep 800\nsend " +
                       escape("HTTP/1.1 200 Connection established\r\n\r\n") + "\nhang\n");
  Outcome o = through(proxy.url(), {.exchange = 10s, .connect = 1s, .handshake = 1s});
  EXPECT_EQ(o.error, "Get " + url_ + ": TLS handshake timed out after 1 second");
  EXPECT_EQ(o.failure.stage, Stage::Handshake);
  tookAbout(o.took, 1800ms);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].starts_with("CONNECT api.example.test:443 HTTP/1.1\r\n"));
}

TEST_F(PhaseLimits, HandshakeWithAnHTTPSProxyHasItsLimit) {
  ScriptedServer proxy("reply\nhang\n");  // never speaks TLS
  Outcome o = through("https://127.0.0.1:" + std::to_string(proxy.port()),
                      {.exchange = 10s, .connect = 5s, .handshake = 1s});
  EXPECT_EQ(o.error, "Get " + url_ + ": TLS handshake timed out after 1 second");
  EXPECT_EQ(o.failure.what, Failed::Proxy);
  tookAbout(o.took, 1s);
}

TEST_F(PhaseLimits, HandshakeWithTheServerHasItsLimit) {
  ScriptedServer server("reply\nhang\n");  // accepts the connection, never speaks TLS
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
  Outcome o = exchange(get(url, {.exchange = 10s, .handshake = 1s}));
  EXPECT_EQ(o.error, "Get \"" + url + "\": TLS handshake timed out after 1 second");
  EXPECT_EQ(o.failure.what, Failed::Connection);
  EXPECT_EQ(o.failure.stage, Stage::Handshake);
  EXPECT_EQ(o.failure.symptom, Symptom::Stalled);
  tookAbout(o.took, 1s);
}

// A SOCKS proxy's slow replies are connecting, not a handshake: 1.2 s of
// them pass a handshake limit of 1 s, and not a connecting limit of 1 s.
TEST_F(PhaseLimits, SlowSOCKSProxyIsConnecting) {
  ScriptedServer server(e2e::reply("HTTP/1.1 200 OK", {}, "through a slow proxy"));
  e2e::SocksServer socks(server.port(), 600ms);
  const std::string proxy = "socks5h://127.0.0.1:" + std::to_string(socks.port());
  Outcome passed = exchange(get("http://api.example.test:8787/x",
                                {.exchange = 10s, .connect = 3s, .handshake = 1s},
                                {.proxies = {.HTTP_PROXY = proxy}}));
  EXPECT_EQ(passed.body, "through a slow proxy");
  EXPECT_EQ(passed.error, "");
  Outcome late = exchange(get("http://api.example.test:8787/x",
                              {.exchange = 10s, .connect = 1s, .handshake = 5s},
                              {.proxies = {.HTTP_PROXY = proxy}}));
  EXPECT_EQ(late.error,
            "Get \"http://api.example.test:8787/x\": timed out connecting after 1 second");
  tookAbout(late.took, 1s);
}

// A name server on 127.0.0.1:53 that takes every query and answers none,
// made the system's by a resolv.conf bound in place in a mount namespace of
// this process's own.
class SilentNameServer {
 public:
  explicit SilentNameServer(const std::string& options) {
    const std::string conf = e2e::testDir() + "/resolv.conf";
    std::ofstream(conf) << "nameserver 127.0.0.1\noptions " << options << "\n";
    e2e::useSystemFile(conf, "/etc/resolv.conf");
    int port = 53;
    fd_ = loopback::bound(SOCK_DGRAM, port);
    if (fd_ < 0) ADD_FAILURE() << "cannot listen on 127.0.0.1:53 (udp)";
  }
  ~SilentNameServer() { ::close(fd_); }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

 private:
  int fd_ = -1;
};

// The resolver is asked to wait far longer than the limits; the exchange
// ends with the limit, and freeing it does not wait for the lookup either.
TEST_F(PhaseLimits, NameLookupThatNeverAnswersEndsWithTheLimit) {
  SilentNameServer resolver("timeout:10 attempts:2");
  const std::string url = "http://api.example.test/x";
  Outcome deadline = exchange(get(url, {.exchange = 1s, .connect = 5s}));
  EXPECT_EQ(deadline.error, "Get \"" + url + "\": timed out after 1 second");
  tookAbout(deadline.took, 1s);
  Outcome connecting = exchange(get(url, {.exchange = 5s, .connect = 1s}));
  EXPECT_EQ(connecting.error, "Get \"" + url + "\": timed out connecting after 1 second");
  tookAbout(connecting.took, 1s);
}

}  // namespace
}  // namespace quorvandel::http
