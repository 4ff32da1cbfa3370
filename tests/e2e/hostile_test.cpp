// Servers, proxies and networks that misbehave. Each case ends in exit status
// 1 with one clear error line, nothing wrong on standard output, and no wait
// past the command's time limit.

#include "support/harness.h"

namespace e2e {
namespace {

struct Case {
  std::string name, script, err;
};

void expectFailure(const Case& c, const std::string& command = "status") {
  ScriptedServer server(c.script);
  Outcome o = run({command, "hi"}, {{"QUORVANDEL_URL", server.url()}});
  std::string url =
      server.url() + (command == "status" ? "/api/quorvandel/status" : "/api/quorvandel/chat");
  std::string err = c.err;
  if (auto at = err.find("URL"); at != std::string::npos) err.replace(at, 3, url);
  EXPECT_EQ(o.out, "") << c.name;
  EXPECT_EQ(o.err, err) << c.name;
  EXPECT_EQ(o.status, 1) << c.name;
}

TEST(Hostile, MalformedReplies) {
  std::string manyHeaders;
  for (int i = 0; i < 10000; ++i)
    manyHeaders += "X-Filler-" + std::to_string(i) + ": " + std::string(20, 'f') + "\r\n";
  Case cases[] = {
      {"reset mid-body",
       "reply\nsend " + escape("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial") +
           "\nsleep 100\nreset\n",
       "error: Recv failure: Connection reset by peer\n"},
      {"header line of 1 MB",
       "reply\nsend " + escape("HTTP/1.1 200 OK\r\nX-Big: ") + "\nrepeat 1048576 a\nsend " +
           escape("\r\nContent-Length: 2\r\n\r\nok") + "\n",
       "error: Get \"URL\": reply header line too long\n"},
      {"10,000 headers",
       "reply\nsend " +
           escape("HTTP/1.1 200 OK\r\n" + manyHeaders + "Content-Length: 2\r\n\r\nok") + "\n",
       "error: Get \"URL\": Too large response headers: 307228 > 307200\n"},
      {"invalid chunk size",
       "reply\nsend " +
           escape("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n") +
           "\n",
       "error: Illegal or missing hexadecimal sequence in chunked-encoding\n"},
      {"header without a colon",
       "reply\nsend " + escape("HTTP/1.1 200 OK\r\nNo colon here\r\nContent-Length: 2\r\n\r\nok") +
           "\n",
       "error: Get \"URL\": Header without colon\n"},
      {"nothing at all", "reply\nclose\n", "error: Get \"URL\": Empty reply from server\n"},
  };
  for (const Case& c : cases) expectFailure(c);
}

TEST(Hostile, InterimRepliesAreNoFailure) {
  ScriptedServer server(
      "reply\nsend " +
      escape("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n"
             "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nreal") +
      "\n");
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url()}});
  EXPECT_EQ(o.out, "real\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST(Hostile, HandshakeThatNeverCompletesSlow) {
  ScriptedServer server("reply\nhang\n");  // accepts the connection, never speaks TLS
  auto start = std::chrono::steady_clock::now();
  std::string url = "https://127.0.0.1:" + std::to_string(server.port());
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", url}});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 9s);
  EXPECT_LT(took, 12s);
  EXPECT_EQ(o.err, "error: Get \"" + url +
                       "/api/quorvandel/status\": TLS handshake timed out after 10 seconds\n");
  EXPECT_EQ(o.status, 1);
}

TEST(Hostile, BadCertificates) {
  struct Cert {
    Certificate kind;
    std::string cause;
  } certs[] = {
      {Certificate::WrongHost,
       "SSL: no alternative certificate subject name matches target host name 'localhost'"},
      {Certificate::Expired, "SSL certificate problem: certificate has expired"},
      {Certificate::SelfSigned, "SSL certificate problem: self-signed certificate"},
  };
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "must not be seen"));
  for (const Cert& c : certs) {
    Nginx nginx(upstream.port(), c.kind);
    Outcome o =
        run({"status"}, {{"QUORVANDEL_URL", nginx.url()}, {"SSL_CERT_FILE", Nginx::caFile()}});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "error: Get \"" + nginx.url() + "/api/quorvandel/status\": " + c.cause + "\n");
    EXPECT_EQ(o.status, 1);
  }
  EXPECT_EQ(upstream.requests().size(), 0u);
}

class Unresolvable : public Isolated {};

TEST_F(Unresolvable, HostNameThatDoesNotResolve) {
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", "http://nowhere.invalid"}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "error: Get \"http://nowhere.invalid/api/quorvandel/status\": "
            "Could not resolve host: nowhere.invalid\n");
  EXPECT_EQ(o.status, 1);
}

// `quorvandel chat ... | head -c 1`: once nobody reads, the client ends at
// once and quietly, whether SIGPIPE kills it or it sees EPIPE itself, and
// so closes the connection instead of reading a long stream to its end.
TEST(Hostile, ReaderClosesThePipe) {
  std::string script = chunkedHead();
  for (int i = 0; i < 600; ++i) script += chunk("{\"delta\":\"a\"}") + "sleep 100\n";
  ScriptedServer server(script);
  for (std::string trap : {"", "trap '' PIPE; "}) {
    auto start = std::chrono::steady_clock::now();
    Outcome o = run(
        {"-c", trap + "'" QUORVANDEL_BIN "' chat hi | head -c 1; echo \" ${PIPESTATUS[0]}\" >&2"},
        {{"QUORVANDEL_URL", server.url()}}, kRunLimit, "/bin/bash");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << trap;
    EXPECT_EQ(o.out, "a") << trap;
    EXPECT_EQ(o.err, " 141\n") << trap;  // killed by SIGPIPE, no error line
  }
}

}  // namespace
}  // namespace e2e
