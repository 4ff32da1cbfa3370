/*
 * Tests the test support itself: the scripted HTTP server, the SOCKS5 server, the program runner,
 * the nginx front and the network isolation. The server tests speak raw TCP and compare bytes,
 * while the runner tests start small system programs such as env, sh and grep and compare their
 * streams and status. Where time matters, a lower bound shows that a pause took place and an upper
 * bound that nothing was held back. The identity of the starting network is read during static
 * initialization, so that an isolated test can compare its own with it.
 */
#include "support/harness.h"

#include <arpa/inet.h>
#include <gtest/gtest-spi.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/loopback.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

// The cast rounds down, which makes lower bounds strict: 399.9 ms counts as 399 and fails a check
// for at least 400 ms.
milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// A bare TCP client, so that what the scripted server sends is seen byte for
// byte, with no HTTP client in between.
class Client {
 public:
  // With neither `closed` nor `error` set, reading stopped because the count was reached or the
  // time ran out. Bytes that came before an end or an error are kept.
  struct Received {
    std::string bytes;
    bool closed = false;  // the server's FIN arrived
    int error = 0;        // errno of a failed read
  };

  // An EXPECT because gtest's fatal assertions return a void expression, which a constructor may
  // not do.
  explicit Client(int port, int family = AF_INET) : fd_(loopback::connected(port, family)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
  }
  ~Client() { ::close(fd_); }

  void send(std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE that this check reports; a
    // SIGPIPE would end the whole test process.
    EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Reads until `count` bytes have come, the connection ends, or the limit.
  Received receive(size_t count, milliseconds limit = 5s) {
    Received got;
    // One deadline for the whole call, so bytes that drip in slowly do not extend the limit.
    auto deadline = Clock::now() + limit;
    while (got.bytes.size() < count && Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      // Rounded up, so that a remainder of 0.4 ms waits 1 ms and does not spin with a zero
      // timeout. A timeout or an interrupted poll goes back to the loop condition.
      if (::poll(&p, 1,
                 static_cast<int>(
                     std::chrono::ceil<milliseconds>(deadline - Clock::now()).count())) <= 0) {
        continue;
      }
      char buffer[65536];
      // Never takes more than was asked for: what follows stays in the socket for the next
      // receive(), which lets a test read "b" and then time the arrival of "c".
      ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - got.bytes.size()), 0);
      if (n > 0) {
        got.bytes.append(buffer, static_cast<size_t>(n));
        continue;
      }
      // Zero is an orderly end; a reset comes as -1 with ECONNRESET and so leaves `closed` false.
      got.closed = n == 0;
      got.error = n < 0 ? errno : 0;
      break;
    }
    return got;
  }

  // The count is out of reach, so only the end of the connection, an error or the limit stops it.
  Received receiveAll(milliseconds limit = 5s) { return receive(SIZE_MAX, limit); }

 private:
  int fd_;
};

std::string get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The bytes that reply() is expected to make from a status line alone, with no headers and no
// body.
std::string statusOnly(const std::string& statusLine) {
  return statusLine + "\r\nContent-Length: 0\r\n\r\n";
}

TEST(ScriptedServer, WritesTheScriptBytesExactly) {
  // The `s` suffix keeps all seven bytes; as a plain C string the blob would end at the NUL after
  // three.
  const std::string blob = "\x1f\x8b\x08\x00\xff\r\n"s;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the server can read it.
  std::ofstream(testDir() + "/blob", std::ios::binary) << blob;
  // The doubled backslashes put escapes such as \r into the script as two characters, for the
  // server to decode. The double space after 200 and the space after "end" must survive, and the
  // bare `send` must add nothing.
  ScriptedServer server(
      "# a comment, then a blank line\n\n"
      "reply\n"
      "send HTTP/1.1 200  Odd Words \\r\\n\\r\\n\n"
      "send tab\\t back\\\\slash nul\\0 high\\xff\\x7F end \n"
      "send\n"
      "file " +
      testDir() +
      "/blob\n"
      "repeat 3 ab\n"
      "close\n");
  Client client(server.port());
  client.send(get("/"));
  auto got = client.receiveAll();
  EXPECT_EQ(got.bytes,
            "HTTP/1.1 200  Odd Words \r\n\r\ntab\t back\\slash nul\0 high\xff\x7f end "s + blob +
                "ababab");
  EXPECT_TRUE(got.closed);
}

TEST(ScriptedServer, EscapeAndReplyGiveTheseBytes) {
  // Twelve bytes, the Content-Length expected below: four letters, CR, LF, tab, backslash, space,
  // then 0, 1 and 0xfe. Stopping at the NUL would give nine.
  const std::string body = "line\r\n\t\\ \0\x01\xfe"s;
  ScriptedServer server(reply("HTTP/1.1 503 ", {"X-A: 1", "Content-Type: text/plain"}, body));
  Client client(server.port());
  client.send(get("/"));
  const std::string expected =
      "HTTP/1.1 503 \r\nX-A: 1\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n\r\n" + body;
  EXPECT_EQ(client.receive(expected.size()).bytes, expected);
}

TEST(ScriptedServer, LogsEveryFormOfRequestByteExact) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent apart, with a pause between
  };
  // The first case needs a header name matched without regard to case and its value read past two
  // spaces: 7 is the length of {"a":1}. The pieces of the third split the version and the CR LF
  // pairs, so the end of the headers must be found across reads.
  const std::vector<Case> cases = {
      {"post with body",
       {"POST /api/quorvandel/chat HTTP/1.1\r\nHost: h\r\ncontent-length:  7\r\n\r\n{\"a\":1}"}},
      {"body arriving later", {"POST /x HTTP/1.1\r\nContent-Length: 4\r\n\r\nab", "cd"}},
      {"headers in pieces", {"GET /x HT", "TP/1.1\r\nHost: h\r", "\n\r\n"}},
      {"absolute form for a proxy",
       {"GET http://api.example.test:8787/x HTTP/1.1\r\nHost: api.example.test:8787\r\n\r\n"}},
      {"tunnel", {"CONNECT api.example.test:443 HTTP/1.1\r\nHost: api.example.test:443\r\n\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(reply("HTTP/1.1 403 Forbidden"));
    Client client(server.port());
    std::string whole;
    for (const std::string& piece : c.pieces) {
      client.send(piece);
      whole += piece;
      // Gives the server time to read each piece by itself; written back to back, the pieces could
      // arrive as one.
      std::this_thread::sleep_for(20ms);
    }
    const std::string forbidden = statusOnly("HTTP/1.1 403 Forbidden");
    EXPECT_EQ(client.receive(forbidden.size()).bytes, forbidden);
    EXPECT_EQ(server.requests(), std::vector<std::string>{whole});
  }
}

TEST(ScriptedServer, RequestNGetsReplyNAndTheLastOneRepeats) {
  ScriptedServer server(reply("HTTP/1.1 200 First") + reply("HTTP/1.1 201 Second"));
  Client first(server.port());
  // Two requests in one write: each is read and answered in turn.
  first.send(get("/1") + get("/2"));
  std::string both = statusOnly("HTTP/1.1 200 First") + statusOnly("HTTP/1.1 201 Second");
  EXPECT_EQ(first.receive(both.size()).bytes, both);
  ASSERT_TRUE(server.waitForRequests(2));
  // Waiting for a request that never comes must give false at the limit, which also shows that two
  // requests in one write were not counted as more.
  EXPECT_FALSE(server.waitForRequests(3, 50ms));

  Client second(server.port());
  second.send(get("/3"));
  // The script has two replies, so the third request gets the second again. It comes on a new
  // connection, which shows that the position in the script belongs to the server and not to the
  // connection.
  const std::string last = statusOnly("HTTP/1.1 201 Second");
  EXPECT_EQ(second.receive(last.size()).bytes, last);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{get("/1"), get("/2"), get("/3")}));
}

TEST(ScriptedServer, HowAReplyEndsDecidesTheConnection) {
  const std::string answer = statusOnly("HTTP/1.1 200 OK");
  struct Case {
    const char* ending;
    bool closed;
    int error;
    std::string second;  // the answer to a second request on a connection still open
  };
  // With no ending, the connection stays open and a second request is answered; after `hang` it
  // stays open too, but the second request gets nothing. `close` shows as a FIN, `reset` as
  // ECONNRESET without one.
  const std::vector<Case> cases = {
      {"", false, 0, answer},
      {"close\n", true, 0, ""},
      {"reset\n", false, ECONNRESET, ""},
      {"hang\n", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ending: ") + c.ending);
    ScriptedServer server(reply("HTTP/1.1 200 OK") + c.ending);
    Client client(server.port());
    client.send(get("/"));
    // Reading exactly the length of the answer leaves the end of the connection unread, to be seen
    // by the next receive().
    EXPECT_EQ(client.receive(answer.size()).bytes, answer);
    auto after = client.receive(1, 200ms);
    EXPECT_EQ(after.bytes, "");
    EXPECT_EQ(after.closed, c.closed);
    EXPECT_EQ(after.error, c.error) << std::strerror(after.error);
    if (after.closed || after.error) continue;
    client.send(get("/"));
    EXPECT_EQ(client.receive(answer.size(), 300ms).bytes, c.second);
  }
}

TEST(ScriptedServer, SleepAndTrickleHoldBackTheBytes) {
  ScriptedServer server("reply\nsend a\nsleep 400\nsend b\ntrickle 250 cde\nclose\n");
  Client client(server.port());
  auto start = Clock::now();
  client.send(get("/"));
  EXPECT_EQ(client.receive(1).bytes, "a");
  // Below 300 ms, "a" cannot have waited for the 400 ms sleep that follows it.
  EXPECT_LT(since(start), 300ms);
  EXPECT_EQ(client.receive(1).bytes, "b");
  EXPECT_GE(since(start), 400ms);
  // The first byte of a trickle goes at once, each later one after a pause.
  auto b = Clock::now();
  EXPECT_EQ(client.receive(1).bytes, "c");
  EXPECT_LT(since(b), 150ms);
  auto c = Clock::now();
  // "d" is due 250 ms after "c", so 150 ms of silence is expected here; a trickle sent in one go
  // would already show "de".
  EXPECT_EQ(client.receive(2, 150ms).bytes, "");
  EXPECT_EQ(client.receive(2).bytes, "de");
  // Two pauses of 250 ms, less what reading "c" may have lagged.
  EXPECT_GE(since(c), 400ms);
}

TEST(ScriptedServer, RepeatSendsLargeBodiesQuickly) {
  const std::string unit = "0123456789abcdef";
  ScriptedServer server("reply\nrepeat 1000000 " + unit + "\nclose\n");
  Client client(server.port());
  auto start = Clock::now();
  client.send(get("/"));
  auto got = client.receiveAll(10s);
  EXPECT_LT(since(start), 5s);
  // 1,000,000 times 16 bytes. A wrong size ends the test before the comparison of contents.
  ASSERT_EQ(got.bytes.size(), 16'000'000u);
  std::string expected;
  for (int i = 0; i < 1000000; ++i) expected += unit;
  // A plain comparison, since EXPECT_EQ would print both 16 MB strings on a mismatch.
  EXPECT_TRUE(got.bytes == expected);
  EXPECT_TRUE(got.closed);
}

TEST(ScriptedServer, OutlivesAClientThatLeavesMidReply) {
  ScriptedServer server("reply\nsend HTTP/1.1 200 OK\\r\\n\\r\\n\nrepeat 10000000 x\nclose\n");
  {
    // The inner scope closes this connection after 19 bytes, with nearly all of the 10 MB body
    // still to come, so the server meets a failed write in the middle of `repeat` and must go on
    // to serve the next client.
    Client leaver(server.port());
    leaver.send(get("/"));
    EXPECT_EQ(leaver.receive(19).bytes, "HTTP/1.1 200 OK\r\n\r\n");
  }
  Client next(server.port());
  next.send(get("/"));
  EXPECT_EQ(next.receive(19).bytes, "HTTP/1.1 200 OK\r\n\r\n");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(ScriptedServer, ServesOnIPv6Loopback) {
  ScriptedServer server(reply("HTTP/1.1 204 No Content"), ScriptedServer::Family::IPv6);
  // An IPv6 address needs brackets in a URL, or its colons could not be told from the one before
  // the port.
  EXPECT_EQ(server.url(), "http://[::1]:" + std::to_string(server.port()));
  Client client(server.port(), AF_INET6);
  client.send(get("/"));
  const std::string answer = statusOnly("HTTP/1.1 204 No Content");
  EXPECT_EQ(client.receive(answer.size()).bytes, answer);
}

// SOCKS5 by hand: greeting, CONNECT by name and by address, then the tunnel.
TEST(SocksServer, LogsWhatWasAskedAndRelaysToItsTarget) {
  ScriptedServer target(reply("HTTP/1.1 200 OK", {}, "tunnelled"));
  // Both requests below name other destinations, yet both must end at this target: the proxy
  // records the address asked for and does not connect to it.
  SocksServer socks(target.port());
  EXPECT_EQ(socks.url(), "socks5://127.0.0.1:" + std::to_string(socks.port()));
  // Version 5, CONNECT, reserved, then type 3 for a name of 0x10 = 16 bytes, and port 0x2253 =
  // 8787. The literals are joined at run time because "\x10a" would be read as one longer hex
  // escape.
  const std::string byName = "\x05\x01\x00\x03\x10"s + "api.example.test" + "\x22\x53"s;
  const std::string byAddress = "\x05\x01\x00\x01\x0a\x00\x00\x01\x00\x50"s;
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\ntunnelled";
  for (const std::string& request : {byName, byAddress}) {
    Client client(socks.port());
    client.send("\x05\x02\x02\x00"s);  // offers user/password and none
    EXPECT_EQ(client.receive(2).bytes, "\x05\x00"s);
    client.send(request);
    // Success, with an IPv4 address and a port of all zeros: 4 + 4 + 2 = 10 bytes. All ten must be
    // read here, or the rest would be taken for the start of the tunnelled answer.
    EXPECT_EQ(client.receive(10).bytes, "\x05\x00\x00\x01\0\0\0\0\0\0"s);
    client.send(get("/"));
    EXPECT_EQ(client.receive(answer.size()).bytes, answer);
  }
  EXPECT_EQ(socks.connects(), (std::vector<std::string>{"api.example.test:8787", "10.0.0.1:80"}));
  EXPECT_EQ(target.requests().size(), 2u);
}

TEST(SocksServer, WaitsBeforeEachReply) {
  ScriptedServer target(reply("HTTP/1.1 204 No Content"));
  SocksServer socks(target.port(), 300ms);
  Client client(socks.port());
  auto start = Clock::now();
  client.send("\x05\x01\x00"s);
  EXPECT_EQ(client.receive(2).bytes, "\x05\x00"s);
  EXPECT_GE(since(start), 300ms);
  client.send("\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x50"s);
  EXPECT_EQ(client.receive(10).bytes.size(), 10u);
  // Counted from the same start, so the delay must apply both to the greeting and to the CONNECT:
  // 2 x 300 ms.
  EXPECT_GE(since(start), 600ms);
}

TEST(RunProgram, GivesExactlyTheBaseAndTheGivenEnvironment) {
  // Variables of the machine running the tests must not reach the program.
  ::setenv("http_proxy", "http://leaked.example.test:3128", 1);
  ::setenv("QUORVANDEL_URL", "http://leaked.example.test", 1);
  const std::string home = "HOME=" + testDir() + "\n";
  struct Case {
    Env env;
    std::string printed;
  };
  // An empty string sets a variable to nothing, while nullopt removes one of the base. Values keep
  // their spaces, and the expected text relies on the variables arriving sorted by name.
  const std::vector<Case> cases = {
      {{}, home + "PATH=/usr/bin:/bin\n"},
      {{{"QUORVANDEL_URL", " http://x/ "}, {"A", ""}},
       "A=\n" + home + "PATH=/usr/bin:/bin\nQUORVANDEL_URL= http://x/ \n"},
      {{{"HOME", std::nullopt}}, "PATH=/usr/bin:/bin\n"},
      {{{"HOME", "/elsewhere"}, {"PATH", std::nullopt}}, "HOME=/elsewhere\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    // Without arguments env prints the environment it was given, one variable a line.
    Outcome o = run({}, c.env, 5s, "/usr/bin/env");
    EXPECT_EQ(o.out, c.printed);
    EXPECT_EQ(o.status, 0);
  }
  ::unsetenv("http_proxy");
  ::unsetenv("QUORVANDEL_URL");
  // The program starts in the test's own directory, not in that of the test process.
  EXPECT_EQ(run({"-c", "pwd"}, {}, 5s, "/bin/sh").out, testDir() + "\n");
}

TEST(RunProgram, CapturesBothStreamsAndTheStatus) {
  // Larger than the 64 KiB a Linux pipe holds by default, so the writer blocks until it is read. A
  // runner that read stdout to its end before stderr would never finish the last case.
  const std::string zeros(200000, '\0');
  struct Case {
    const char* script;
    Outcome expected;
  };
  // Death by a signal is reported the way a shell does it, as 128 plus the number: SIGTERM is 15,
  // so 143.
  const std::vector<Case> cases = {
      {"printf 'out\\n'; printf err >&2; exit 3", {"out\n", "err", 3}},
      {"printf partial; kill -TERM $$", {"partial", "", 128 + SIGTERM}},
      // More than a pipe holds on each stream, stderr first.
      {"head -c 200000 /dev/zero >&2; head -c 200000 /dev/zero", {zeros, zeros, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Outcome o = run({"-c", c.script}, {}, 5s, "/bin/sh");
    EXPECT_TRUE(o.out == c.expected.out) << o.out.size() << " bytes: " << o.out.substr(0, 40);
    EXPECT_TRUE(o.err == c.expected.err) << o.err.size() << " bytes: " << o.err.substr(0, 40);
    EXPECT_EQ(o.status, c.expected.status);
  }
}

// A program starts with every signal at its default and none blocked, as a
// shell starts a command, whatever the tests inherited: a shell's background
// job ignores SIGINT, say. Only the standard signals count: the C library
// keeps two real-time ones of its own, which ctest ignores and nobody resets.
TEST(RunProgram, StartsWithSignalsAtTheirDefaults) {
  struct sigaction ignore {
  }, before{};
  // Ignored signals and the blocked mask both pass through fork and exec. SIGINT ignored and
  // SIGTERM blocked here would therefore show in the child if the runner did not reset them.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &before);
  sigset_t term, mask;
  ::sigemptyset(&term);
  ::sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, &mask);
  // /proc/self is grep itself, so the lines show the state after exec. Both settings are restored
  // right afterwards, before any check can leave the test.
  Outcome o = run({"-E", "^Sig(Blk|Ign)", "/proc/self/status"}, {}, 5s, "/usr/bin/grep");
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(SIGINT, &before, nullptr);
  std::istringstream lines(o.out);
  for (std::string name : {"SigBlk:", "SigIgn:"}) {
    std::string word, bits;
    lines >> word >> bits;
    ASSERT_EQ(word, name) << o.out;
    // Bit n-1 stands for signal n: an ignored SIGINT would show as 0x2, a blocked SIGTERM as
    // 0x4000.
    EXPECT_EQ(std::stoull(bits, nullptr, 16) & 0x7fffffff, 0u) << o.out;  // signals 1 to 31
  }
}

TEST(RunProgram, MergedKeepsTheOrderOfWrites) {
  Outcome o = runMerged({"-c", "printf 1; printf 2 >&2; printf 3; printf 4 >&2; exit 1"}, {}, 5s,
                        "/bin/sh");
  // With separate pipes this would be "13", and standard error "24".
  EXPECT_EQ(o.out, "1234");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 1);
}

// What a pseudo-terminal gets arrives unchanged and whole, and the program
// sees a terminal exactly where the test asked for one.
TEST(RunProgram, TerminalsPassTheBytesWritten) {
  const std::string many(200000, 'x');
  const std::string script =
      "printf 'a\\nb\\r\\n\\033['; head -c 200000 /dev/zero | tr '\\0' x; "
      "printf e >&2; [ -t 1 ] && echo 1 >&2; [ -t 2 ] && echo 2 >&2; exit 3";
  Outcome both = runOnTerminals({"-c", script}, {}, 5s, "/bin/sh");
  // A terminal normally turns each \n into \r\n on output; the lone \n after "a" shows that this
  // one does not.
  EXPECT_TRUE(both.out == "a\nb\r\n\x1b[" + many) << both.out.size() << " bytes";
  EXPECT_EQ(both.err, "e1\n2\n");
  EXPECT_EQ(both.status, 3);
  // The same script with only stderr on a terminal: the test of descriptor 1 now fails, so "1" is
  // missing from what it prints.
  Outcome errOnly =
      Spawned({"-c", script}, {}, "/bin/sh", Spawned::Streams::ErrOnTerminal).wait(5s);
  EXPECT_TRUE(errOnly.out == both.out) << errOnly.out.size() << " bytes";
  EXPECT_EQ(errOnly.err, "e2\n");
}

// One terminal takes both streams in the order written, at the width the
// test sets; standard error can be read as it comes, and a signal reaches
// the program.
TEST(RunProgram, OneTerminalWidthAndSignals) {
  // The sleep leaves time for setColumns() before stty asks for the size. The answer "24 33" is
  // rows, then columns, and comes between the "2" and the "3".
  Spawned one({"-c", "printf 1; printf 2 >&2; sleep 0.3; stty size <&2; printf 3"}, {}, "/bin/sh",
              Spawned::Streams::OneTerminal);
  one.setColumns(33);
  EXPECT_EQ(one.wait(5s).out, "1224 33\n3");
  // exec replaces the shell, so the signal reaches sleep itself. Waiting for "ready" first makes
  // sure that the script is running when it is sent.
  Spawned signalled({"-c", "printf ready >&2; exec sleep 5"}, {}, "/bin/sh",
                    Spawned::Streams::ErrOnTerminal);
  EXPECT_EQ(signalled.errUntil("ready", 5s), "ready");
  signalled.signal(SIGTERM);
  EXPECT_EQ(signalled.wait(5s).status, 128 + SIGTERM);
}

TEST(RunProgram, KillsAndFailsAProgramPastItsLimit) {
  Outcome o;
  auto start = Clock::now();
  // Passes only if the statement causes exactly one non-fatal failure with this text. `o` is
  // declared outside, so that what the killed program had printed can still be checked.
  EXPECT_NONFATAL_FAILURE(o = run({"-c", "printf early; sleep 5"}, {}, 300ms, "/bin/sh"),
                          "was still running after 300 ms");
  EXPECT_LT(since(start), 2s);
  EXPECT_EQ(o.out, "early");
  // SIGKILL is 9, so 137.
  EXPECT_EQ(o.status, 128 + SIGKILL);
}

TEST(SpawnedProgram, ShowsEachPieceBeforeTheNextPauseEnds) {
  Spawned program({"-c", "printf a; sleep 1; printf b >&2; printf b; sleep 1; printf c"}, {},
                  "/bin/sh");
  auto start = Clock::now();
  // The limit is shorter than the one-second sleep, so "a" must be delivered while the program is
  // still running.
  EXPECT_EQ(program.readUntil("a", 900ms), "a");
  EXPECT_LT(since(start), 900ms);
  EXPECT_EQ(program.readFor(200ms), "");
  EXPECT_EQ(program.readUntil("b", 2s), "b");
  Outcome rest = program.wait(5s);
  // wait() gives only the output not yet read: "a" and "b" were taken above, whereas stderr was
  // never read and comes whole.
  EXPECT_EQ(rest.out, "c");
  EXPECT_EQ(rest.err, "b");
  EXPECT_EQ(rest.status, 0);
}

// nginx in front of a scripted upstream, as the client will meet a real
// deployment; curl stands in for the client.
class NginxFixture : public ::testing::Test {
 protected:
  // --silent drops the progress meter and --show-error keeps error messages, so stderr is empty on
  // success and holds only the complaint on failure.
  Outcome curl(std::vector<std::string> args) {
    args.insert(args.begin(), {"--silent", "--show-error"});
    return run(args, {}, 10s, "/usr/bin/curl");
  }
};

TEST_F(NginxFixture, PassesTheUpstreamReplyOverHTTP2ToClientsTrustingTheCA) {
  ScriptedServer upstream(
      reply("HTTP/1.1 200 OK", {"Content-Type: application/json"}, "{\"ok\":true}\n"));
  Nginx nginx(upstream.port());
  // The certificate has to match both the host name and the address.
  for (const std::string& base : {nginx.url(), nginx.addressURL()}) {
    SCOPED_TRACE(base);
    Outcome o = curl(
        {"--cacert", Nginx::caFile(), "-w", "%{http_version}", base + "/api/quorvandel/status"});
    // The final 2 is what -w appends after the body: the HTTP version between curl and nginx. The
    // upstream sees HTTP/1.1, as checked below.
    EXPECT_EQ(o.out, "{\"ok\":true}\n2");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
  ASSERT_EQ(upstream.requests().size(), 2u);
  EXPECT_TRUE(upstream.requests()[0].starts_with("GET /api/quorvandel/status HTTP/1.1\r\n"))
      << upstream.requests()[0];
  EXPECT_EQ(nginx.url(), "https://localhost:" + std::to_string(nginx.port()));
}

TEST_F(NginxFixture, EveryFlawedCertificateFailsVerification) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "ok"));
  struct Case {
    Certificate certificate;
    std::vector<std::string> trust;
    const char* complaint;
  };
  // The first case has a valid certificate but is not given the CA, so it fails for lack of trust.
  // The others trust the CA and fail through the flaw itself.
  const std::vector<Case> cases = {
      {Certificate::Valid, {}, "unable to get local issuer certificate"},
      {Certificate::WrongHost,
       {"--cacert", Nginx::caFile()},
       "no alternative certificate subject name matches"},
      {Certificate::Expired, {"--cacert", Nginx::caFile()}, "certificate has expired"},
      {Certificate::SelfSigned, {"--cacert", Nginx::caFile()}, "self-signed certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.complaint);
    Nginx nginx(upstream.port(), c.certificate);
    std::vector<std::string> args = c.trust;
    args.push_back(nginx.url() + "/");
    Outcome o = curl(args);
    // curl's exit code for a server certificate it could not verify.
    EXPECT_EQ(o.status, 60);
    EXPECT_NE(o.err.find(c.complaint), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
  // The handshake fails before any request is sent, so nothing may reach the upstream.
  EXPECT_TRUE(upstream.requests().empty());
}

TEST_F(NginxFixture, GzipsAndStreamsWithoutHoldingPiecesBack) {
  // The first request gets the plain text and the second the stream, so the order of the two curl
  // runs matters. Each chunk has size e, 14 in hex: {"delta":"a"} is 13 bytes and the newline one.
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {"Content-Type: text/plain"}, "plain text") +
                          "reply\n"
                          "send HTTP/1.1 200 OK\\r\\nContent-Type: "
                          "application/x-ndjson\\r\\nTransfer-Encoding: chunked\\r\\n\\r\\n\n"
                          "send e\\r\\n{\"delta\":\"a\"}\\n\\r\\n\n"
                          "sleep 2000\n"
                          "send e\\r\\n{\"delta\":\"b\"}\\n\\r\\n0\\r\\n\\r\\n\n");
  Nginx nginx(upstream.port());
  Outcome raw =
      curl({"--cacert", Nginx::caFile(), "-H", "Accept-Encoding: gzip", nginx.url() + "/"});
  // Without --compressed curl leaves the body as it came, so the two bytes that open every gzip
  // stream are visible.
  EXPECT_TRUE(raw.out.starts_with("\x1f\x8b")) << raw.out;

  Spawned streamed(
      {"--silent", "--no-buffer", "--compressed", "--cacert", Nginx::caFile(), nginx.url() + "/"},
      {}, "/usr/bin/curl");
  auto start = Clock::now();
  // The limit is below the upstream's pause of 2000 ms. --compressed also asks for gzip, so this
  // piece must pass through any compression without waiting for the next.
  EXPECT_EQ(streamed.readUntil("\n", 1500ms), "{\"delta\":\"a\"}\n");
  EXPECT_LT(since(start), 1500ms);
  Outcome rest = streamed.wait(10s);
  EXPECT_EQ(rest.out, "{\"delta\":\"b\"}\n");
  EXPECT_EQ(rest.status, 0);
}

// Fixed before any test runs, to tell that a test did move elsewhere.
const std::string gStartingNetwork = [] {
  // readlink() adds no NUL; the zeroed buffer and the size one less than its own leave one in
  // place. On failure the result is an empty string.
  char target[64] = {};
  return ::readlink("/proc/self/ns/net", target, sizeof target - 1) > 0 ? std::string(target)
                                                                        : std::string();
}();

class IsolatedNetwork : public Isolated {};

TEST_F(IsolatedNetwork, OnlyLoopbackExistsAndItIsUp) {
  char target[64] = {};
  ASSERT_GT(::readlink("/proc/self/ns/net", target, sizeof target - 1), 0);
  EXPECT_NE(std::string(target), gStartingNetwork);

  std::vector<std::string> names;
  if (struct if_nameindex* all = ::if_nameindex()) {
    // The array ends with an entry whose index is 0.
    for (struct if_nameindex* i = all; i->if_index != 0; ++i) names.push_back(i->if_name);
    ::if_freenameindex(all);
  }
  EXPECT_EQ(names, std::vector<std::string>{"lo"});

  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "inside"));
  Client client(server.port());
  client.send(get("/"));
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ninside";
  EXPECT_EQ(client.receive(answer.size()).bytes, answer);
}

TEST_F(IsolatedNetwork, NothingBeyondLoopbackCanBeReached) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_port = htons(80);
  ::inet_pton(AF_INET, "192.0.2.1", &outside.sin_addr);
  auto start = Clock::now();
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&outside), sizeof outside), 0);
  EXPECT_EQ(errno, ENETUNREACH) << std::strerror(errno);
  EXPECT_LT(since(start), 100ms);
  ::close(fd);

  // The resolver's query has no way out, so a made-up name fails at once.
  addrinfo* found = nullptr;
  start = Clock::now();
  int rc = ::getaddrinfo("api.example.test", "80", nullptr, &found);
  if (found) ::freeaddrinfo(found);
  EXPECT_NE(rc, 0);
  EXPECT_LT(since(start), 1s);
}

}  // namespace
}  // namespace e2e
