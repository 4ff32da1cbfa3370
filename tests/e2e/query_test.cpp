// status, models and users against a scripted server: what is sent, what is
// printed, and the exact error line of every way a query can fail.

#include "support/harness.h"

namespace e2e {
namespace {

Outcome query(const ScriptedServer& server, const std::string& command = "status") {
  return run({command}, {{"QUORVANDEL_URL", server.url()}});
}

TEST(Query, RequestBytesAndEndpoints) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "ok"));
  for (std::string command : {"status", "models", "users"}) {
    Outcome o = query(server, command);
    EXPECT_EQ(o.out, "ok\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], requestHead("GET /api/quorvandel/status HTTP/1.1", server.host()));
  EXPECT_EQ(requests[1], requestHead("GET /api/quorvandel/models HTTP/1.1", server.host()));
  EXPECT_EQ(requests[2], requestHead("GET /api/quorvandel/users HTTP/1.1", server.host()));
}

TEST(Query, BaseURLPathIsKept) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "ok"));
  Outcome o = run({"users"}, {{"QUORVANDEL_URL", server.url() + "/prefix/"}});
  EXPECT_EQ(o.out, "ok\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].starts_with("GET /prefix/api/quorvandel/users HTTP/1.1\r\n"));
}

TEST(Query, IPv6Loopback) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "six"), ScriptedServer::Family::IPv6);
  Outcome o = query(server);
  EXPECT_EQ(o.out, "six\n");
  EXPECT_EQ(o.status, 0);
}

// A reply and what the user sees of it.
struct Seen {
  std::string script;
  std::string out, err;
  int status;
};

void expectSeen(const Seen& c) {
  ScriptedServer server(c.script);
  Outcome o = query(server);
  EXPECT_EQ(o.out, c.out) << c.script;
  EXPECT_EQ(o.err, c.err) << c.script;
  EXPECT_EQ(o.status, c.status) << c.script;
}

TEST(Query, BodiesArePrintedAsTheyCame) {
  std::string binary("\xff\xfe\x00\x01 not text", 12);
  Seen cases[] = {
      {reply("HTTP/1.1 200 OK", {}, "ok"), "ok\n", "", 0},
      {reply("HTTP/1.1 200 OK", {}, "line\n"), "line\n\n", "", 0},
      {reply("HTTP/1.1 204 No Content"), "\n", "", 0},
      {reply("HTTP/1.1 299 Odd"), "\n", "", 0},
      {reply("HTTP/1.0 200 OK", {"Connection: close"}, "old"), "old\n", "", 0},
      {reply("HTTP/1.1 200 OK", {}, binary), binary + "\n", "", 0},
      {"reply\nsend " +
           escape("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n") +
           "\n",
       "abcde\n", "", 0},
      {"reply\nsend " + escape("HTTP/1.1 100 Continue\r\n\r\n") + "\n" + "send " +
           escape("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal") + "\n",
       "final\n", "", 0},
      {reply("HTTP/1.1 200 OK", {"Content-Encoding: gzip"}, gzipped("{\"models\":[]}")),
       "{\"models\":[]}\n", "", 0},
  };
  for (const auto& c : cases) expectSeen(c);
}

TEST(Query, FailedRepliesBecomeTheFailureForm) {
  Seen cases[] = {
      {reply("HTTP/1.1 500 Internal Server Error", {}, "{\"error\":\"boom\"}\n"), "",
       "error: 500 Internal Server Error: {\"error\":\"boom\"}\n\n", 1},
      {reply("HTTP/1.1 404 Not Found"), "", "error: 404 Not Found: \n", 1},
      {reply("HTTP/1.1 503", {}, "later"), "", "error: 503: later\n", 1},
      {reply("HTTP/1.1 418 Short And Stout  ", {}, "x"), "", "error: 418 Short And Stout  : x\n",
       1},
      {reply("HTTP/1.1 300 Multiple Choices", {"Location: /elsewhere"}, "pick"), "",
       "error: 300 Multiple Choices: pick\n", 1},
      {reply("HTTP/1.1 302 Found", {}, "no location"), "", "error: 302 Found: no location\n", 1},
      {reply("HTTP/1.1 600 High"), "", "error: 600 High: \n", 1},
      {reply("HTTP/1.1 500 Internal Server Error", {"Content-Encoding: gzip"}, gzipped("zipped")),
       "", "error: 500 Internal Server Error: zipped\n", 1},
  };
  for (const auto& c : cases) expectSeen(c);
}

TEST(Query, MalformedRepliesFailTheRequest) {
  struct Case {
    std::string statusLine, cause;
  } cases[] = {
      {"HTTP/1.1 200\tTab", "malformed HTTP status code \"200\\tTab\""},
      {"http/1.1 200 OK", "malformed HTTP version \"http/1.1\""},
      {"HTTP/1.1 2000 OK", "Unsupported response code in HTTP response"},
      {"HTTP/1.1 abc OK", "Unsupported HTTP version in response"},
      {"FOO", "Received HTTP/0.9 when not allowed"},
  };
  for (const auto& c : cases) {
    ScriptedServer server("reply\nsend " +
                          escape(c.statusLine + "\r\nContent-Length: 2\r\n\r\nok") + "\nclose\n");
    Outcome o = query(server);
    EXPECT_EQ(o.out, "") << c.statusLine;
    EXPECT_EQ(o.err, "error: Get \"" + server.url() + "/api/quorvandel/status\": " + c.cause + "\n")
        << c.statusLine;
    EXPECT_EQ(o.status, 1) << c.statusLine;
  }
}

TEST(Query, BrokenBodiesFailWithTheirCauseAlone) {
  std::string zipped = gzipped(std::string(4000, 'z'));
  std::string damaged = zipped;
  damaged[zipped.size() / 2] ^= 0x55;
  struct Case {
    std::string script, err;
  } cases[] = {
      {"reply\nsend " + escape("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789") +
           "\nclose\n",
       "error: reply cut short: transfer closed with 90 bytes remaining to read\n"},
      {"reply\nsend " +
           escape("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n") +
           "\nclose\n",
       "error: reply cut short: transfer closed with outstanding read data remaining\n"},
      {"reply\nsend " + escape("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\nmissing") +
           "\nclose\n",
       "error: reply cut short: transfer closed with 93 bytes remaining to read\n"},
      {reply("HTTP/1.1 200 OK", {"Content-Encoding: gzip"}, zipped.substr(0, zipped.size() - 8)),
       "error: gzip: unexpected end of compressed data\n"},
      {reply("HTTP/1.1 200 OK", {"Content-Encoding: gzip"}, damaged),
       "error: gzip: invalid bit length repeat\n"},
      {reply("HTTP/1.1 200 OK", {"Content-Encoding: gzip"}, "plain"),
       "error: gzip: incorrect header check\n"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    Outcome o = query(server);
    EXPECT_EQ(o.out, "") << c.script;
    EXPECT_EQ(o.err, c.err) << c.script;
    EXPECT_EQ(o.status, 1) << c.script;
  }
}

TEST(Query, RedirectIsFollowedWithReferer) {
  ScriptedServer server(reply("HTTP/1.1 302 Found", {"Location: /next?x=1"}, "moved") +
                        reply("HTTP/1.1 200 OK", {}, "arrived"));
  Outcome o = query(server);
  EXPECT_EQ(o.out, "arrived\n");
  EXPECT_EQ(o.status, 0);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], requestHead("GET /next?x=1 HTTP/1.1", server.host(),
                                     "Referer: " + server.url() + "/api/quorvandel/status\r\n"));
}

TEST(Query, RefererDropsUserInfo) {
  ScriptedServer server(reply("HTTP/1.1 301 Moved Permanently", {"Location: /b#frag"}) +
                        reply("HTTP/1.1 200 OK", {}, "ok"));
  Outcome o =
      run({"status"},
          {{"QUORVANDEL_URL", "http://ann:secret@127.0.0.1:" + std::to_string(server.port())}});
  EXPECT_EQ(o.out, "ok\n");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].find("\r\nReferer: " + server.url() + "/api/quorvandel/status\r\n"),
            std::string::npos)
      << requests[1];
}

TEST(Query, TenthRedirectInARowFails) {
  ScriptedServer server(reply("HTTP/1.1 302 Found", {"Location: /loop"}));
  Outcome o = query(server);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Get \"" + server.url() + "/loop\": stopped after 10 redirects\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(server.requests().size(), 10u);
}

TEST(Query, NinthRedirectStillArrives) {
  std::string script;
  for (int i = 1; i <= 9; ++i)
    script += reply("HTTP/1.1 307 Temporary Redirect", {"Location: /r" + std::to_string(i)});
  script += reply("HTTP/1.1 200 OK", {}, "made it");
  ScriptedServer server(script);
  Outcome o = query(server);
  EXPECT_EQ(o.out, "made it\n");
  EXPECT_EQ(server.requests().size(), 10u);
}

TEST(Query, RedirectTargetsAreChecked) {
  ScriptedServer server(reply("HTTP/1.1 302 Found", {"Location: ftp://127.0.0.1/x"}));
  Outcome o = query(server);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\"\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Query, URLsThatCannotBeUsedSendNothing) {
  struct Case {
    std::string url, err;
  } cases[] = {
      {"127.0.0.1:8787",
       "parse \"127.0.0.1:8787/api/quorvandel/status\": "
       "first path segment in URL cannot contain colon"},
      {"localhost:8787",
       "Get \"localhost:8787/api/quorvandel/status\": "
       "unsupported protocol scheme \"localhost\""},
      {"example", "Get \"example/api/quorvandel/status\": missing protocol scheme"},
      {"http://", "Get \"http:/api/quorvandel/status\": no host in URL"},  // slashes trimmed
      {"http://a b",
       "parse \"http://a b/api/quorvandel/status\": invalid character ' ' in host name"},
      {"http://ann:secret@127.0.0.1:99999",
       "parse \"http://ann:***@127.0.0.1:99999/api/quorvandel/status\": "
       "Port number was not a decimal number between 0 and 65535"},
  };
  for (const auto& c : cases) {
    Outcome o = run({"status"}, {{"QUORVANDEL_URL", c.url}});
    EXPECT_EQ(o.out, "") << c.url;
    EXPECT_EQ(o.err, "error: " + c.err + "\n") << c.url;
    EXPECT_EQ(o.status, 1) << c.url;
  }
}

TEST(Query, UnreachableServer) {
  // A port that was free a moment ago: bind, learn it, close.
  int port;
  {
    ScriptedServer gone("reply\nclose\n");
    port = gone.port();
  }
  Outcome o = run({"models"}, {{"QUORVANDEL_URL", "http://127.0.0.1:" + std::to_string(port)}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Get \"http://127.0.0.1:" + std::to_string(port) +
                       "/api/quorvandel/models\": Failed to connect to 127.0.0.1 port " +
                       std::to_string(port) + ": Connection refused\n");
  EXPECT_EQ(o.status, 1);
}

TEST(Query, LoopbackGoesDirectWhateverTheProxy) {
  ScriptedServer proxy(reply("HTTP/1.1 200 OK", {}, "from the proxy"));
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "direct"));
  std::string port = std::to_string(server.port());
  for (std::string url : {"http://127.0.0.1:" + port, "http://localhost:" + port}) {
    Outcome o =
        run({"status"},
            {{"QUORVANDEL_URL", url}, {"HTTP_PROXY", proxy.url()}, {"http_proxy", proxy.url()}});
    EXPECT_EQ(o.out, "direct\n") << url;
  }
  EXPECT_EQ(proxy.requests().size(), 0u);
}

TEST(Query, ServerThatNeverAnswersTimesOutSlow) {
  ScriptedServer server("reply\nhang\n");
  auto start = std::chrono::steady_clock::now();
  Outcome o = query(server);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Get \"" + server.url() +
                       "/api/quorvandel/status\": timed out after 15 seconds\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_GE(took, 14s);
}

}  // namespace
}  // namespace e2e
