// The proxy choice, seen from the proxy: requests to a named host go through
// the proxy the environment names, loopback and NO_PROXY hosts go direct.
// These tests name hosts that do not exist, so each runs in a network
// namespace of its own where no lookup or packet can leave the machine.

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
            "GET http://api.example.test:8787/api/quorvandel/status HTTP/1.1\r\n"
            "Host: api.example.test:8787\r\nUser-Agent: quorvandel/0.1.0\r\n"
            "Accept-Encoding: gzip\r\n\r\n");
}

TEST_F(Proxy, UpperCaseNameWins) {
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", url},
                               {"HTTP_PROXY", proxy.url()},
                               {"http_proxy", other.url()}});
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
    Outcome o = run({"models"}, {{"QUORVANDEL_URL", url},
                                 {"HTTP_PROXY", proxy.url()},
                                 {name, "localhost, .example.test"}});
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
    Outcome o = run({"users"}, {{"QUORVANDEL_URL", "http://" + host + ":" + std::to_string(server.port())},
                                {"HTTP_PROXY", proxy.url()}});
    EXPECT_EQ(o.out, "direct\n") << host;
  }
  EXPECT_EQ(proxy.requests().size(), 0u);
}

TEST_F(Proxy, RefusedTunnel) {
  ScriptedServer refusing("reply\nsend " + escape("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n") +
                          "\nclose\n");
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", "https://api.example.test"},
                               {"HTTPS_PROXY", refusing.url()}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Get \"https://api.example.test/api/quorvandel/status\": "
                   "CONNECT tunnel failed, response 403\n");
  EXPECT_EQ(o.status, 1);
  ASSERT_EQ(refusing.requests().size(), 1u);
  EXPECT_TRUE(refusing.requests()[0].starts_with("CONNECT api.example.test:443 HTTP/1.1\r\n"));
}

}  // namespace
}  // namespace e2e
