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

TEST_F(TimeLimits, TunnelNeverOpenedIsConnectingFor30SecondsSlow) {
  ScriptedServer proxy("reply\nhang\n");
  milliseconds took;
  Outcome o = chatThrough("HTTPS_PROXY", proxy.url(), took);
  EXPECT_GE(took, 29s);
  EXPECT_LT(took, 33s);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Post " + chatURL + ": timed out connecting after 30 seconds\n");
  EXPECT_EQ(o.status, 1);
}

}  // namespace
}  // namespace e2e
