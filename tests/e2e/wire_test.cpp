// The request and the reply as bytes on the wire: the request target as the
// user gave it, redirect targets, status codes below 200, and replies whose
// length or encoding two readers could take differently.

#include <fstream>

#include "support/harness.h"

namespace e2e {
namespace {

const std::string kStatus = "/api/quorvandel/status";

TEST(Wire, RequestTargetIsSentAsGivenWithUnsafeBytesEncoded) {
  struct Case {
    std::string path, target;
  } cases[] = {
      {"/v1/..", "/v1/.." + kStatus},
      {"/v1/./x/../y", "/v1/./x/../y" + kStatus},
      {"/p q", "/p%20q" + kStatus},
      {"/\xc3\xa9t\xc3\xa9", "/%C3%A9t%C3%A9" + kStatus},
      {"/\"<>\\^`{|}", "/%22%3C%3E%5C%5E%60%7B%7C%7D" + kStatus},
      {"/a%2Fb%20", "/a%2Fb%20" + kStatus},
  };
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "ok"));
  for (const auto& c : cases) {
    Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url() + c.path}});
    EXPECT_EQ(o.out, "ok\n") << c.path;
    EXPECT_EQ(o.err, "") << c.path;
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back(),
              requestHead("GET " + c.target + " HTTP/1.1", server.host()));
  }
}

TEST(Wire, PasswordWithAnAtSignEndsAtTheLastOne) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "ok"));
  Outcome o = run({"status"},
                  {{"QUORVANDEL_URL", "http://u:p@ss@127.0.0.1:" + std::to_string(server.port())}});
  EXPECT_EQ(o.out, "ok\n");
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(server.requests().size(), 1u);
  // u:p@ss in base64
  EXPECT_EQ(server.requests()[0], requestHead("GET " + kStatus + " HTTP/1.1", server.host(), "",
                                              "Authorization: Basic dTpwQHNz\r\n"));
}

TEST(Wire, URLsThatDoNotParseShowNoPassword) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "must not be asked"));
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string url, err;
  } cases[] = {
      {"http://" + host + "/p%zz",
       "parse \"http://" + host + "/p%zz" + kStatus + "\": invalid URL escape \"%zz\""},
      {"http://" + host + "/p%",
       "parse \"http://" + host + "/p%" + kStatus + "\": invalid URL escape \"%/a\""},
      {"http://" + host + "/a\x1b]0;x\a", "parse \"http://" + host + "/a\\x1b]0;x\\a" + kStatus +
                                              "\": invalid control character in URL"},
      {"http://u:s3/cr3t@" + host,
       "parse \"http://u:***@" + host + kStatus +
           "\": Port number was not a decimal number between 0 and 65535"},
      {"http://u:s3?cr3t@" + host,
       "parse \"http://u:***@" + host + kStatus +
           "\": Port number was not a decimal number between 0 and 65535"},
      {"http://u:s3#cr3t@" + host,
       "parse \"http://u:***@" + host + kStatus +
           "\": Port number was not a decimal number between 0 and 65535"},
  };
  for (const auto& c : cases) {
    Outcome o = run({"status"}, {{"QUORVANDEL_URL", c.url}});
    EXPECT_EQ(o.out, "") << c.url;
    EXPECT_EQ(o.err, "error: " + c.err + "\n") << c.url;
    EXPECT_EQ(o.status, 1) << c.url;
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

// A Location is resolved against the URL of the request it answers (the
// redirect rule's table has every kind). Here a fragment alone, which names
// that URL itself: the fragment goes no further than the client, and the
// Referer names the request before as it was sent.
TEST(Wire, RedirectTargetsAreResolvedAsReferences) {
  ScriptedServer server(reply("HTTP/1.1 302 Found", {"Location: #frag"}) +
                        reply("HTTP/1.1 200 OK", {}, "arrived"));
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url() + "/x?q#f"}});
  EXPECT_EQ(o.out, "arrived\n");
  EXPECT_EQ(o.err, "");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], requestHead("GET /x?q HTTP/1.1", server.host(),
                                     "Referer: " + server.url() + "/x?q\r\n"));
}

// An empty Location names nothing to follow: the reply is the answer.
TEST(Wire, EmptyLocationIsNoLocation) {
  ScriptedServer server(reply("HTTP/1.1 302 Found", {"Location: "}, "not moved"));
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url()}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: 302 Found: not moved\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(server.requests().size(), 1u);
}

// The server's bytes come back quoted, so that no escape sequence reaches
// the terminal, with the request they answered.
TEST(Wire, LocationThatDoesNotParse) {
  ScriptedServer server(reply("HTTP/1.1 302 Found", {"Location: /a\x1b]0;pwned\a"}));
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url()}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Get \"" + server.url() + kStatus +
                       "\": bad redirect location \"/a\\x1b]0;pwned\\a\": invalid control "
                       "character in URL\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(server.requests().size(), 1u);
}

// The first of two single-valued fields counts, as it does for every reader
// that stops at the first.
TEST(Wire, FirstOfTwoFieldsCounts) {
  struct Case {
    std::string name, script, out;
  } cases[] = {
      {"gzip, then identity",
       reply("HTTP/1.1 200 OK", {"Content-Encoding: gzip", "Content-Encoding: identity"},
             gzipped("unzipped")),
       "unzipped\n"},
      {"identity, then gzip",
       reply("HTTP/1.1 200 OK", {"Content-Encoding: identity", "Content-Encoding: gzip"}, "plain"),
       "plain\n"},
      {"two locations",
       reply("HTTP/1.1 302 Found", {"Location: /first", "Location: /second"}) +
           reply("HTTP/1.1 200 OK", {}, "followed"),
       "followed\n"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url()}});
    EXPECT_EQ(o.out, c.out) << c.name;
    EXPECT_EQ(o.err, "") << c.name;
    EXPECT_EQ(o.status, 0) << c.name;
    if (c.name == "two locations") {
      EXPECT_TRUE(server.requests().back().starts_with("GET /first "));
    }
  }
}

std::string head(const std::vector<std::string>& fields, std::string_view body) {
  std::string bytes = "HTTP/1.1 200 OK\r\n";
  for (const std::string& f : fields) bytes += f + "\r\n";
  return "reply\nsend " + escape(bytes + "\r\n" + std::string(body)) + "\nclose\n";
}

// Where readers could disagree on where the body ends, the reply is refused
// and nothing of it is printed: the response-splitting class. A folded field
// shows that libcurl hands a continuation line over on its own.
TEST(Wire, AmbiguousLengthIsAMalformedReply) {
  ScriptedServer server(head({"Content-Length: 2", " 5"}, "hello"));
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url()}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Get \"" + server.url() + kStatus +
                       "\": malformed reply: folded Content-Length header\n");
  EXPECT_EQ(o.status, 1);
}

TEST(Wire, LengthsBeyondDoubtAreRead) {
  struct Case {
    std::vector<std::string> fields;
    std::string body, out;
  } cases[] = {
      {{"Content-Length: 5", "content-length: 5"}, "hello, and more", "hello\n"},
      {{"Content-Length:  005 "}, "hello", "hello\n"},
      {{"Transfer-Encoding: Chunked"}, "5\r\nhello\r\n0\r\n\r\n", "hello\n"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(head(c.fields, c.body));
    Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url()}});
    EXPECT_EQ(o.out, c.out) << c.fields[0];
    EXPECT_EQ(o.err, "") << c.fields[0];
  }
}

// 101 ends HTTP on the connection, so it is the final reply, and it fails
// the success test like any code below 200.
TEST(Wire, SwitchingProtocolsIsAFailure) {
  ScriptedServer server("reply\nsend " +
                        escape("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n") +
                        "\nsend what followed\nclose\n");
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url()}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: 101 Switching Protocols: what followed\n");
  EXPECT_EQ(o.status, 1);
}

// HTTP/2 is no HTTP/1.x version: on an HTTP/1.1 connection its status line
// is a malformed reply, not one whose phrase is lost.
TEST(Wire, HTTP2StatusLineOverHTTP1IsMalformed) {
  ScriptedServer server("reply\nsend " +
                        escape("HTTP/2 404 Custom words\r\nContent-Length: 4\r\n\r\nbody") +
                        "\nclose\n");
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", server.url()}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "error: Get \"" + server.url() + kStatus + "\": malformed HTTP version \"HTTP/2\"\n");
  EXPECT_EQ(o.status, 1);
}

// An international host name goes out in its ASCII form, read as UTF-8
// whatever the locale; messages and doctor show it as the user wrote it.
// /etc/hosts names it, in a network namespace of the test's own.
class InternationalNames : public Isolated {
 protected:
  InternationalNames() { std::ofstream(hosts) << "127.0.0.1 localhost xn--bcher-kva.test\n"; }
  Outcome run(const std::vector<std::string>& args, Env env, const std::string& lang) const {
    env["LANG"] = lang;
    return runWithSystemFile(hosts, "/etc/hosts", args, env);
  }
  const std::string hosts = testDir() + "/hosts";
  const std::string ascii = "xn--bcher-kva.test", written = "b\u00fccher.test";
};

TEST_F(InternationalNames, HostIsSentInASCIIFormInEveryLocale) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "ok"));
  const std::string port = ":" + std::to_string(server.port());
  for (std::string lang : {"C", "C.UTF-8"}) {
    Outcome o = run({"doctor"}, {{"QUORVANDEL_URL", "http://" + written + port}}, lang);
    EXPECT_EQ(o.out, "Quorvandel CLI\nconfig: " + testDir() +
                         "/.config/quorvandel/config.toml\napi_url: http://" + written + port +
                         "\nmodel: qwen3-coder:30b\n\nstatus:\nok\n")
        << lang;
    EXPECT_EQ(o.err, "") << lang;
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back(), requestHead("GET " + kStatus + " HTTP/1.1", ascii + port));
  }
}

// One server on port 80 stands for the proxy and for the target of the
// redirect, which NO_PROXY sends direct.
TEST_F(InternationalNames, ProxiesRedirectTargetsAndNoProxy) {
  ScriptedServer both(reply("HTTP/1.1 302 Found", {"Location: http://" + written + "/next"}) +
                          reply("HTTP/1.1 200 OK", {}, "followed"),
                      ScriptedServer::Family::IPv4, 80);
  Outcome o = run({"status"},
                  {{"QUORVANDEL_URL", "http://api.example.test"},
                   {"HTTP_PROXY", "http://" + written},
                   {"NO_PROXY", "B\u00dcCHER.test"}},
                  "C");
  EXPECT_EQ(o.out, "followed\n");
  EXPECT_EQ(o.err, "");
  auto requests = both.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0],
            requestHead("GET http://api.example.test" + kStatus + " HTTP/1.1", "api.example.test"));
  EXPECT_EQ(requests[1], requestHead("GET /next HTTP/1.1", ascii,
                                     "Referer: http://api.example.test" + kStatus + "\r\n"));
}

TEST_F(InternationalNames, NameThatDoesNotConvertIsAnError) {
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", "http://a\u200db.test"}}, "C.UTF-8");
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: parse \"http://a\\u200db.test" + kStatus +
                       "\": invalid host name \"a\\u200db.test\": string contains a forbidden "
                       "context-j character\n");
  EXPECT_EQ(o.status, 1);
}

}  // namespace
}  // namespace e2e
