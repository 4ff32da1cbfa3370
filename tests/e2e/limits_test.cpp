// The limits a hostile or slow peer meets: memory is spent only on bytes
// that arrived, and running out of it is an error line, never an abort;
// every phase of the exchange stays within its own time limit.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "support/harness.h"
#include "support/loopback.h"

namespace e2e {
namespace {

// AddressSanitizer reserves terabytes of address space for its shadow, so a
// sanitized client cannot start under such a limit.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The client under a limit on its address space, as `ulimit -v` sets it.
Outcome runWithMemoryLimit(long kib, const std::vector<std::string>& args, const Env& env) {
  std::string command = "ulimit -v " + std::to_string(kib) + " && exec '" QUORVANDEL_BIN "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  return run({"-c", command}, env, kRunLimit, "/bin/sh");
}

TEST(Memory, DeclaredLengthCostsNothingBeforeTheBytesArrive) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs more address space";
  for (std::string status : {"500 Internal Server Error", "200 OK"}) {
    ScriptedServer server(
        "reply\nsend " + escape("HTTP/1.1 " + status + "\r\nContent-Length: 1000000000\r\n\r\nno") +
        "\nclose\n");
    Outcome o = runWithMemoryLimit(800000, {"status"}, {{"QUORVANDEL_URL", server.url()}});
    EXPECT_EQ(o.out, "") << status;
    EXPECT_EQ(o.err,
              "error: reply cut short: transfer closed with 999999998 bytes remaining to read\n")
        << status;
    EXPECT_EQ(o.status, 1) << status;
  }
}

// Memory can run out as libcurl or zlib sets up, too: the preloaded library
// makes one set-up function fail as it then does. A libcurl on another TLS
// library than OpenSSL could not keep the handshake's limit.
TEST(Memory, SetUpThatFailsIsAnErrorLine) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {"Content-Encoding: gzip"}, gzipped("fine")));
  const std::string get = "error: Get \"" + server.url() + "/api/quorvandel/status\": ";
  const struct {
    const char* function;
    std::string err;
  } cases[] = {
      {"curl_global_init", "error: libcurl: Out of memory\n"},
      {"curl_easy_init", get + "libcurl could not start a transfer\n"},
      {"curl_multi_init", get + "libcurl could not start a transfer\n"},
      {"inflateInit2", "error: gzip: insufficient memory\n"},
      {"curl_version_info",
       "error: libcurl speaks TLS through GnuTLS/3.7.9, not OpenSSL, which the handshake's time "
       "limit needs\n"},
      {"none", ""},
  };
  for (const auto& c : cases) {
    Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url()},
                                 {"LD_PRELOAD", FAIL_INIT_LIB},
                                 {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                 {"FAIL_INIT", c.function}});
    EXPECT_EQ(o.err, c.err) << c.function;
    EXPECT_EQ(o.out, c.err.empty() ? "fine\n" : "") << c.function;
    EXPECT_EQ(o.status, c.err.empty() ? 0 : 1) << c.function;
  }
}

TEST(Memory, BodyLargerThanTheMemoryIsAnError) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs more address space";
  // 400 MB, plain and as 25 gzip members of 16 MB each, against 300 MB.
  std::string member = gzipped(std::string(16 << 20, 'z'));
  std::string scripts[] = {
      "reply\nsend " + escape("HTTP/1.1 200 OK\r\nContent-Length: 419430400\r\n\r\n") +
          "\nrepeat 419430400 z\n",
      "reply\nsend " +
          escape("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                 std::to_string(25 * member.size()) + "\r\n\r\n") +
          "\nrepeat 25 " + escape(member) + "\n",
  };
  for (const std::string& script : scripts) {
    ScriptedServer server(script);
    Outcome o = runWithMemoryLimit(300000, {"models"}, {{"QUORVANDEL_URL", server.url()}});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "error: out of memory\n");
    EXPECT_EQ(o.status, 1);
  }
}

TEST(Memory, AnswerThatCannotBeDecodedInMemoryIsAnError) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer needs more address space";
  // The body fits; the answer decoded beside it does not.
  ScriptedServer server(
      "reply\nsend " +
      escape("HTTP/1.1 200 OK\r\nContent-Length: 209715214\r\n\r\n{\"message\":\"") +
      "\nrepeat 209715200 a\nsend \"}\n");
  Outcome o = runWithMemoryLimit(400000, {"ask", "hi"}, {{"QUORVANDEL_URL", server.url()}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: out of memory\n");
  EXPECT_EQ(o.status, 1);
}

// A small body can stand for a huge one: decoding it keeps to the deadline.
TEST(Deadline, InflatingStopsInTime) {
  // 1 MiB that inflates to 1 GiB, sent just before the 15-second limit.
  std::string member = gzipped(std::string(16 << 20, '\0'));
  ScriptedServer server("reply\nsend " +
                        escape("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                               std::to_string(64 * member.size()) + "\r\n\r\n") +
                        "\nsleep 14900\nrepeat 64 " + escape(member) + "\n");
  auto start = std::chrono::steady_clock::now();
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url()}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 16s);
  EXPECT_EQ(o.out.size(), 0u);  // not the whole gigabyte, should it come
  EXPECT_EQ(o.err, "error: timed out after 15 seconds while reading the reply\n");
  EXPECT_EQ(o.status, 1);
}

// A redirect is followed as soon as its headers are in: its own body is read
// only while it is short and quick, and whatever becomes of it is no failure.
TEST(Redirect, BodyOfTheRedirectDoesNotHoldTheRequest) {
  std::string head = "HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 100000\r\n\r\n";
  struct Case {
    std::string name, firstReply;
  } cases[] = {
      {"body that never completes", "reply\nsend " + escape(head + "partial") + "\nhang\n"},
      {"reset inside the body", "reply\nsend " + escape(head + "partial") + "\nreset\n"},
      {"long body", "reply\nsend " + escape(head) + "\nrepeat 100000 x\nhang\n"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.firstReply + reply("HTTP/1.1 200 OK", {}, "arrived"));
    auto start = std::chrono::steady_clock::now();
    Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url()}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    EXPECT_EQ(o.out, "arrived\n") << c.name;
    EXPECT_EQ(o.err, "") << c.name;
    EXPECT_EQ(o.status, 0) << c.name;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << c.name;
    EXPECT_TRUE(requests[1].starts_with("GET /next HTTP/1.1\r\n")) << c.name;
  }
}

// Proxies stand between the client and a host that does not exist, so these
// run in a network namespace of their own.
class TimeLimits : public Isolated {
 protected:
  // chat, whose 300-second limit leaves room for every phase's own.
  Outcome chatThrough(const std::string& proxyVariable, const std::string& proxyURL,
                      milliseconds& took) {
    auto start = std::chrono::steady_clock::now();
    Outcome o =
        run({"chat", "hi"},
            {{"QUORVANDEL_URL", "https://api.example.test"}, {proxyVariable, proxyURL}}, 60s);
    took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    return o;
  }
  const std::string chatURL = "\"https://api.example.test/api/quorvandel/chat/stream\"";
};

TEST_F(TimeLimits, TunnelNeverOpenedIsConnectingFor30Seconds) {
  ScriptedServer proxy("reply\nhang\n");
  milliseconds took;
  Outcome o = chatThrough("HTTPS_PROXY", proxy.url(), took);
  EXPECT_GE(took, 29s);
  EXPECT_LT(took, 33s);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Post " + chatURL + ": timed out connecting after 30 seconds\n");
  EXPECT_EQ(o.status, 1);
}

TEST_F(TimeLimits, HandshakeAfterASlowTunnelHasTenSecondsOfItsOwn) {
  // The tunnel opens after 11 seconds; the server behind it never speaks TLS.
  ScriptedServer proxy("reply\nsleep 11000\nsend " +
                       escape("HTTP/1.1 200 Connection established\r\n\r\n") + "\nhang\n");
  milliseconds took;
  Outcome o = chatThrough("HTTPS_PROXY", proxy.url(), took);
  EXPECT_GE(took, 20s);
  EXPECT_LT(took, 24s);
  EXPECT_EQ(o.err, "error: Post " + chatURL + ": TLS handshake timed out after 10 seconds\n");
  EXPECT_EQ(o.status, 1);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests()[0].starts_with("CONNECT api.example.test:443 HTTP/1.1\r\n"));
}

TEST_F(TimeLimits, SlowSOCKSProxyIsNoHandshake) {
  // Two replies 6 seconds late each: 12 seconds of connecting, no TLS at all.
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "through a slow proxy"));
  SocksServer socks(server.port(), 6s);
  std::string url = "http://api.example.test:8787";
  Outcome o =
      run({"status"}, {{"QUORVANDEL_URL", url},
                       {"HTTP_PROXY", "socks5h://127.0.0.1:" + std::to_string(socks.port())}});
  EXPECT_EQ(o.out, "through a slow proxy\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(socks.connects(), std::vector<std::string>{"api.example.test:8787"});
}

TEST_F(TimeLimits, HandshakeWithAnHTTPSProxyHasTenSeconds) {
  ScriptedServer proxy("reply\nhang\n");  // never speaks TLS
  std::string proxyURL = "https://127.0.0.1:" + std::to_string(proxy.port());
  milliseconds took;
  Outcome o = chatThrough("HTTPS_PROXY", proxyURL, took);
  EXPECT_GE(took, 9s);
  EXPECT_LT(took, 13s);
  EXPECT_EQ(o.err, "error: Post " + chatURL + ": TLS handshake timed out after 10 seconds\n");
  EXPECT_EQ(o.status, 1);
}

// A name server on 127.0.0.1:53 that takes every query and answers none,
// named by a resolv.conf of the test's own. Only the namespace of the test
// holds it, and the client alone sees the resolv.conf, through a mount
// namespace of its own.
class SilentNameServer {
 public:
  explicit SilentNameServer(const std::string& options) : conf_(testDir() + "/resolv.conf") {
    std::ofstream(conf_) << "nameserver 127.0.0.1\noptions " << options << "\n";
    int port = 53;
    fd_ = loopback::bound(SOCK_DGRAM, port);
    if (fd_ < 0) ADD_FAILURE() << "cannot listen on 127.0.0.1:53 (udp)";
  }
  ~SilentNameServer() { ::close(fd_); }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  // Runs the client with this server as the system's resolver.
  Outcome run(const std::vector<std::string>& args, const Env& env) const {
    return runWithSystemFile(conf_, "/etc/resolv.conf", args, env, 70s);
  }

 private:
  std::string conf_;
  int fd_ = -1;
};

// The resolver is asked to wait twice as long as the limit in force; the
// process ends with the message, not when the resolver gives up.
TEST_F(TimeLimits, NameLookupThatNeverAnswersEndsWithTheLimit) {
  const struct {
    std::string command, resolverOptions, err;
    milliseconds limit;
  } cases[] = {
      {"status", "timeout:15 attempts:2",
       "Get \"http://api.example.test/api/quorvandel/status\": timed out after 15 seconds", 15s},
      {"chat", "timeout:30 attempts:2",
       "Post \"http://api.example.test/api/quorvandel/chat/stream\": timed out connecting after "
       "30 seconds",
       30s},
  };
  for (const auto& c : cases) {
    SilentNameServer resolver(c.resolverOptions);
    auto start = std::chrono::steady_clock::now();
    Outcome o = resolver.run({c.command, "hi"}, {{"QUORVANDEL_URL", "http://api.example.test"}});
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.limit) << c.command;
    EXPECT_LT(took, c.limit + 3s) << c.command;
    EXPECT_EQ(o.out, "") << c.command;
    EXPECT_EQ(o.err, "error: " + c.err + "\n") << c.command;
    EXPECT_EQ(o.status, 1) << c.command;
  }
}

}  // namespace
}  // namespace e2e
