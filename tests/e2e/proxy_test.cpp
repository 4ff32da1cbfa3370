// The proxy choice, seen from the proxy: requests to a named host go through
// the proxy the environment names, loopback and NO_PROXY hosts go direct.
// These tests name hosts that do not exist, so each runs in a network
// namespace of its own where no lookup or packet can leave the machine.

#include <filesystem>
#include <optional>

#include "support/harness.h"

namespace e2e {
namespace {

class Proxy : public Isolated {
 protected:
  ScriptedServer proxy{reply("HTTP/1.1 200 OK", {}, "through the proxy")};
  ScriptedServer other{reply("HTTP/1.1 200 OK", {}, "through the other proxy")};
  const std::string url = "http://api.example.test:8787";
};

TEST_F(Proxy, NamedHostGoesThroughHTTPProxy) {
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", url}, {"HTTP_PROXY", proxy.url()}});
  EXPECT_EQ(o.out, "through the proxy\n");
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0],
            requestHead("GET http://api.example.test:8787/api/quorvandel/status HTTP/1.1",
                        "api.example.test:8787"));
}

TEST_F(Proxy, UpperCaseNameWins) {
  Outcome o =
      run({"status"},
          {{"QUORVANDEL_URL", url}, {"HTTP_PROXY", proxy.url()}, {"http_proxy", other.url()}});
  EXPECT_EQ(o.out, "through the proxy\n");
  EXPECT_EQ(other.requests().size(), 0u);
  Outcome lower = run({"status"}, {{"QUORVANDEL_URL", url}, {"http_proxy", other.url()}});
  EXPECT_EQ(lower.out, "through the other proxy\n");
}

TEST_F(Proxy, HTTPSProxyServesOnlyHTTPS) {
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", url}, {"HTTPS_PROXY", proxy.url()}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Get \"" + url +
                       "/api/quorvandel/status\": Could not resolve host: api.example.test\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(proxy.requests().size(), 0u);
}

TEST_F(Proxy, NoProxyHostsGoDirect) {
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    Outcome o = run(
        {"models"},
        {{"QUORVANDEL_URL", url}, {"HTTP_PROXY", proxy.url()}, {name, "localhost, .example.test"}});
    EXPECT_EQ(o.out, "") << name;
    EXPECT_EQ(o.err, "error: Get \"" + url +
                         "/api/quorvandel/models\": Could not resolve host: api.example.test\n")
        << name;
  }
  EXPECT_EQ(proxy.requests().size(), 0u);
}

TEST_F(Proxy, LoopbackGoesDirect) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "direct"));
  for (std::string host : {"127.0.0.1", "localhost"}) {
    Outcome o =
        run({"users"}, {{"QUORVANDEL_URL", "http://" + host + ":" + std::to_string(server.port())},
                        {"HTTP_PROXY", proxy.url()}});
    EXPECT_EQ(o.out, "direct\n") << host;
  }
  EXPECT_EQ(proxy.requests().size(), 0u);
}

// A name with one trailing dot is the same name: localhost's other
// spellings and the hosts NO_PROXY lists go direct, and the name goes out as
// written. Nothing here resolves "localhost." or "assistant.internal.", so
// those requests fail as a lookup, never through the proxy.
TEST_F(Proxy, TrailingDotIsTheSameName) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "direct"));
  const std::string port = ":" + std::to_string(server.port());
  const std::string unresolved = "\": Could not resolve host: ";
  struct Case {
    std::string host, noProxy, out, err;
  } cases[] = {
      {"api.localhost", "", "direct\n", ""},
      {"LOCALHOST.", "", "", "LOCALHOST."},
      {"\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54\u3002", "", "", "localhost."},
      {"assistant.internal.", "assistant.internal", "", "assistant.internal."},
      {"assistant.internal.", ".internal", "", "assistant.internal."},
  };
  for (const auto& c : cases) {
    const std::string base = "http://" + c.host + port;
    Outcome o =
        run({"status"},
            {{"QUORVANDEL_URL", base}, {"HTTP_PROXY", proxy.url()}, {"NO_PROXY", c.noProxy}});
    EXPECT_EQ(o.out, c.out) << c.host;
    EXPECT_EQ(o.err, c.err.empty() ? ""
                                   : "error: Get \"" + base + "/api/quorvandel/status" +
                                         unresolved + c.err + "\n")
        << c.host;
  }
  EXPECT_EQ(proxy.requests().size(), 0u);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0],
            requestHead("GET /api/quorvandel/status HTTP/1.1", "api.localhost" + port));
}

// The CONNECT request carries Host, User-Agent and, when the proxy URL has
// them, the credentials: nothing else.
TEST_F(Proxy, RefusedTunnel) {
  ScriptedServer refusing(
      "reply\nsend " + escape("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n") + "\nclose\n");
  const std::string connect =
      "CONNECT api.example.test:443 HTTP/1.1\r\nHost: api.example.test:443\r\n";
  const std::string agent = userAgentLine();
  struct Case {
    std::string proxy, request;
  } cases[] = {
      {refusing.url(), connect + agent + "\r\n"},
      {"http://ann:s3cr3t@127.0.0.1:" + std::to_string(refusing.port()),
       connect + "Proxy-Authorization: Basic YW5uOnMzY3IzdA==\r\n" + agent + "\r\n"},
  };
  for (const auto& c : cases) {
    Outcome o =
        run({"status"}, {{"QUORVANDEL_URL", "https://api.example.test"}, {"HTTPS_PROXY", c.proxy}});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "error: Get \"https://api.example.test/api/quorvandel/status\": "
              "CONNECT tunnel failed, response 403\n");
    EXPECT_EQ(o.status, 1);
    ASSERT_FALSE(refusing.requests().empty());
    EXPECT_EQ(refusing.requests().back(), c.request);
  }
}

// socks5 lets the proxy resolve the name: one that only the proxy knows
// works, and no lookup is made here (none could succeed in this namespace).
TEST_F(Proxy, SocksProxyGetsTheHostName) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "through socks"));
  SocksServer socks(server.port());
  for (std::string scheme : {"socks5", "socks5h"}) {
    Outcome o =
        run({"status"}, {{"QUORVANDEL_URL", url},
                         {"HTTP_PROXY", scheme + "://127.0.0.1:" + std::to_string(socks.port())}});
    EXPECT_EQ(o.out, "through socks\n") << scheme;
    EXPECT_EQ(o.err, "") << scheme;
    EXPECT_EQ(o.status, 0) << scheme;
  }
  EXPECT_EQ(socks.connects(),
            (std::vector<std::string>{"api.example.test:8787", "api.example.test:8787"}));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0],
            requestHead("GET /api/quorvandel/status HTTP/1.1", "api.example.test:8787"));
}

// The proxy URL is checked before libcurl sees it, whose own messages would
// echo it whole, password and all.
TEST_F(Proxy, BadProxyURLShowsNoPassword) {
  const std::string get = "error: Get \"" + url + "/api/quorvandel/status\": bad proxy URL ";
  struct Case {
    std::string proxy, err;
  } cases[] = {
      {"http://u:s3cr3t@127.0.0.1:99999", get + "\"http://u:***@127.0.0.1:99999\": invalid port\n"},
      {"ftp://u:s3cr3t@127.0.0.1:21",
       get + "\"ftp://u:***@127.0.0.1:21\": unsupported scheme \"ftp\"\n"},
      {"http://u:s3cr3t@pro xy:3128",
       get + "\"http://u:***@pro xy:3128\": invalid character in URL\n"},
  };
  for (const auto& c : cases) {
    Outcome o = run({"status"}, {{"QUORVANDEL_URL", url}, {"HTTP_PROXY", c.proxy}});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.status, 1);
  }
}

// libcurl takes a proxy URL whose credentials decode to a control byte for
// no proxy at all and goes direct; a proxy in force is used or the request
// fails, for every kind of proxy.
TEST_F(Proxy, CredentialsWithAControlByteAreRefused) {
  const std::string port = std::to_string(proxy.port());
  struct Case {
    std::string variable, target, proxy, shown;
  } cases[] = {
      {"HTTP_PROXY", url, "http://u:p%00w@127.0.0.1:" + port, "http://u:***@127.0.0.1:" + port},
      {"HTTP_PROXY", url, "http://u%0a:pw@127.0.0.1:" + port, "http://u%0a:***@127.0.0.1:" + port},
      {"HTTPS_PROXY", "https://api.example.test", "http://u:p%0aw@127.0.0.1:" + port,
       "http://u:***@127.0.0.1:" + port},
      {"HTTP_PROXY", url, "socks5://u:p%1bw@127.0.0.1:" + port, "socks5://u:***@127.0.0.1:" + port},
  };
  for (const auto& c : cases) {
    Outcome o = run({"status"}, {{"QUORVANDEL_URL", c.target}, {c.variable, c.proxy}});
    EXPECT_EQ(o.out, "") << c.proxy;
    EXPECT_EQ(o.err, "error: Get \"" + c.target + "/api/quorvandel/status\": bad proxy URL \"" +
                         c.shown + "\": invalid control character in user name or password\n")
        << c.proxy;
    EXPECT_EQ(o.status, 1) << c.proxy;
  }
  EXPECT_EQ(proxy.requests().size(), 0u);
}

// "http://proxy.corp" means port 80, as for any http URL.
TEST_F(Proxy, ProxyWithoutAPortIsReachedOnItsSchemesPort) {
  ScriptedServer onPort80(reply("HTTP/1.1 200 OK", {}, "through port 80"),
                          ScriptedServer::Family::IPv4, 80);
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", url}, {"HTTP_PROXY", "http://127.0.0.1"}});
  EXPECT_EQ(o.out, "through port 80\n");
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(onPort80.requests().size(), 1u);
  EXPECT_TRUE(onPort80.requests()[0].starts_with(
      "GET http://api.example.test:8787/api/quorvandel/status HTTP/1.1\r\n"));
}

// An HTTPS proxy is verified against the same roots as a server: nginx takes
// TLS off in front of the scripted proxy.
TEST_F(Proxy, HTTPSProxyTrustsTheSameRoots) {
  Nginx front(proxy.port(), Certificate::Valid, Front::TCP);
  std::string dir = testDir() + "/roots";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(Nginx::caFile(), dir + "/test-ca.pem");
  const std::string proxyURL = "https://localhost:" + std::to_string(front.port());
  const std::string untrusted = "error: Get \"" + url + "/api/quorvandel/status\": proxy \"" +
                                proxyURL +
                                "\": SSL certificate problem: unable to get local issuer "
                                "certificate\n";
  struct Case {
    Env env;
    std::string out, err;
  } cases[] = {
      {{{"SSL_CERT_FILE", Nginx::caFile()}}, "through the proxy\n", ""},
      {{{"SSL_CERT_DIR", dir}}, "through the proxy\n", ""},
      {{}, "", untrusted},
  };
  for (auto& c : cases) {
    c.env["QUORVANDEL_URL"] = url;
    c.env["HTTP_PROXY"] = proxyURL;
    Outcome o = run({"status"}, c.env);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
  }
  ASSERT_EQ(proxy.requests().size(), 2u);
  EXPECT_TRUE(proxy.requests()[0].starts_with(
      "GET http://api.example.test:8787/api/quorvandel/status HTTP/1.1\r\n"));
  // To an https server, the tunnel goes through the same verified proxy.
  ScriptedServer refusing(
      "reply\nsend " + escape("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n") + "\nclose\n");
  Nginx tunnelFront(refusing.port(), Certificate::Valid, Front::TCP);
  const std::string tunnelProxy = "https://localhost:" + std::to_string(tunnelFront.port());
  const std::string get = "error: Get \"https://api.example.test/api/quorvandel/status\": ";
  for (auto [roots, err] :
       {std::pair<Env, std::string>{{{"SSL_CERT_FILE", Nginx::caFile()}},
                                    get + "CONNECT tunnel failed, response 403\n"},
        {{},
         get + "proxy \"" + tunnelProxy +
             "\": SSL certificate problem: unable to get local issuer certificate\n"}}) {
    roots["QUORVANDEL_URL"] = "https://api.example.test";
    roots["HTTPS_PROXY"] = tunnelProxy;
    EXPECT_EQ(run({"status"}, roots).err, err);
  }
  EXPECT_EQ(refusing.requests().size(), 1u);
}

// squid and microsocks as users run them, in front of a plain and a TLS
// server. Only the proxy knows the server's name: a client that went around
// it finds no server.
class RealProxies : public Isolated {};

TEST_F(RealProxies, EveryCommandGoesThrough) {
  const std::string name = "api.example.test";
  const std::string chatReply = chunkedHead() + chunk("{\"delta\":\"Hel\"}\n") +
                                chunk("{\"delta\":\"lo\"}\n") + chunk("{\"done\":true}\n") +
                                chunk("");
  const std::string script = reply("HTTP/1.1 200 OK", {}, "all well") +
                             reply("HTTP/1.1 200 OK", {}, R"({"model":"m","message":"Hello"})") +
                             chatReply;
  {
    ScriptedServer server(script);
    Outcome direct = run(
        {"status"}, {{"QUORVANDEL_URL", "http://" + name + ":" + std::to_string(server.port())}});
    ASSERT_EQ(direct.err, "error: Get \"http://" + name + ":" + std::to_string(server.port()) +
                              "/api/quorvandel/status\": Could not resolve host: " + name + "\n");
  }
  using Kind = RealProxy::Kind;
  struct Case {
    Kind kind;
    std::string scheme;
    bool tls;
    std::string user, password, userInfo;  // userInfo as the proxy URL spells it
  } cases[] = {
      {Kind::Squid, "http", false},
      {Kind::Squid, "http", true},
      {Kind::Squid, "http", false, "ann", "p@ss:w rd", "ann:p%40ss%3Aw%20rd"},
      {Kind::Squid, "http", true, "ann", "s3cr3t", "ann:s3cr3t"},
      {Kind::Microsocks, "socks5", false},
      {Kind::Microsocks, "socks5h", true},
      {Kind::Microsocks, "socks5", true, "ann", "p@ss:w rd", "ann:p%40ss%3Aw%20rd"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(script);
    std::optional<Nginx> front;
    if (c.tls) front.emplace(server.port());
    RealProxy proxy(c.kind, name, c.user, c.password);
    const std::string proxyURL = c.scheme + "://" + (c.userInfo.empty() ? "" : c.userInfo + "@") +
                                 "127.0.0.1:" + std::to_string(proxy.port());
    SCOPED_TRACE(proxyURL + (c.tls ? " to TLS" : ""));
    const Env env{{"QUORVANDEL_URL", (c.tls ? "https://" : "http://") + name + ":" +
                                         std::to_string(c.tls ? front->port() : server.port())},
                  {c.tls ? "HTTPS_PROXY" : "HTTP_PROXY", proxyURL},
                  {"SSL_CERT_FILE", Nginx::caFile()}};
    for (const auto& [command, out] :
         {std::pair<std::vector<std::string>, std::string>{{"status"}, "all well\n"},
          {{"ask", "hi"}, "Hello\n"},
          {{"chat", "hi"}, "Hello\n"}}) {
      Outcome o = run(command, env);
      EXPECT_EQ(o.out, out) << command[0];
      EXPECT_EQ(o.err, "") << command[0];
      EXPECT_EQ(o.status, 0) << command[0];
    }
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].starts_with("GET /api/quorvandel/status HTTP/1.1\r\n")) << requests[0];
    EXPECT_TRUE(requests[1].starts_with("POST /api/quorvandel/chat HTTP/1.1\r\n")) << requests[1];
    EXPECT_TRUE(requests[1].ends_with("\r\n\r\n{\"message\":\"hi\",\"model\":\"qwen3-coder:30b\"}"))
        << requests[1];
    EXPECT_TRUE(requests[2].starts_with("POST /api/quorvandel/chat/stream HTTP/1.1\r\n"))
        << requests[2];
  }
}

// A proxy that turns the credentials down is named as the cause, and the
// password given appears nowhere.
TEST_F(RealProxies, RefusedCredentials) {
  const std::string name = "api.example.test";
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "all well"));
  Nginx front(server.port());
  RealProxy squid(RealProxy::Kind::Squid, name, "ann", "s3cr3t");
  RealProxy socks(RealProxy::Kind::Microsocks, name, "ann", "s3cr3t");
  const std::string http = "http://" + name + ":" + std::to_string(server.port());
  const std::string https = "https://" + name + ":" + std::to_string(front.port());
  auto at = [](const RealProxy& proxy) { return "@127.0.0.1:" + std::to_string(proxy.port()); };
  const std::string get = "error: Get \"";
  struct Case {
    std::string url, variable, proxy, err;
    bool whole;  // err is all of stderr, not its start
  } cases[] = {
      // A refusal of squid's own over plain HTTP is a reply like any other.
      {http, "HTTP_PROXY", "http://ann:wr0ng" + at(squid),
       "error: 407 Proxy Authentication Required: <!DOCTYPE html", false},
      {https, "HTTPS_PROXY", "http://ann:wr0ng" + at(squid),
       get + https + "/api/quorvandel/status\": CONNECT tunnel failed, response 407\n", true},
      {http, "HTTP_PROXY", "socks5://ann:wr0ng" + at(socks),
       get + http + "/api/quorvandel/status\": User was rejected by the SOCKS5 server (1 2).\n",
       true},
      {https, "HTTPS_PROXY", "socks5h://ann:wr0ng" + at(socks),
       get + https + "/api/quorvandel/status\": User was rejected by the SOCKS5 server (1 2).\n",
       true},
  };
  for (const auto& c : cases) {
    Outcome o =
        run({"status"},
            {{"QUORVANDEL_URL", c.url}, {c.variable, c.proxy}, {"SSL_CERT_FILE", Nginx::caFile()}});
    EXPECT_EQ(o.out, "") << c.proxy;
    if (c.whole) {
      EXPECT_EQ(o.err, c.err) << c.proxy;
    } else {
      EXPECT_TRUE(o.err.starts_with(c.err)) << c.proxy << "\n" << o.err;
    }
    EXPECT_EQ(o.err.find("wr0ng"), std::string::npos) << o.err;
    EXPECT_EQ(o.status, 1) << c.proxy;
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

}  // namespace
}  // namespace e2e
