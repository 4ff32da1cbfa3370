// The mistakes a newcomer makes most, each against the server it happens
// with, as a terminal shows them: the error line, then what to do about it.

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>

#include "support/harness.h"
#include "support/loopback.h"
#include "terminal_model.h"

namespace e2e {
namespace {

// What the client talks to.
enum class Peer {
  // No process is started and start() returns port 0, so rows with this peer write their address
  // out in full and use neither PEER nor PORT.
  None,
  Demo,          // the demo server, which waits for a request line
  Down,          // a port where nothing listens
  NginxPlain,    // nginx's plain HTTP port
  NginxTLS,      // nginx's TLS port
  // Plain HTTP sent here gets no HTTP answer: the connection ends either cleanly or by a reset,
  // which is why that row lists two texts in err.
  OpenSSL,       // openssl s_server
  Unauthorized,  // a server that answers 401
};

// One row of the table below: the command runs with these settings and this environment against
// the peer, and its standard error must equal one entry of err once the placeholders are filled
// in.
struct Mistake {
  // It also becomes the last part of the GoogleTest name, so it must be unique among the rows and
  // hold only letters, digits and underscores.
  std::string name;  // ends in Slow where the run waits out a limit
  std::vector<std::string> command;
  Peer peer;
  std::string settings;  // the settings file
  // Each entry needs a value, since the test dereferences it to fill in the placeholders.
  Env env;
  // Standard error, exact; where the peer may end a connection in either
  // of two ways, one or the other. In it and in the environment, PEER
  // stands for the peer's 127.0.0.1:PORT, PORT for its port, DIR for the
  // test's directory, and TLSLIB for libcurl's TLS library and its version.
  std::vector<std::string> err;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of a dump
// of the struct's bytes.
void PrintTo(const Mistake& mistake, std::ostream* os) { *os << mistake.name; }

// The demo server on a port it picked, which it reports on its first line.
struct DemoServer {
  DemoServer() : process({"0"}, {}, DEMO_SERVER_BIN) {
    // atoi gives 0 for text that does not start with a number, so a first line without a port ends
    // in the failure below.
    port = std::atoi(process.readUntil("\n", 10s).c_str());
    if (port <= 0) ADD_FAILURE() << "demo_server reported no port";
  }
  Spawned process;
  int port = 0;
};

// A loopback port bound and never listened on: connections are refused.
struct DownPort {
  // The socket stays bound for the life of the object, so the port is not handed to another
  // program that might listen on it during the test.
  DownPort() : fd(loopback::bound(SOCK_STREAM, port)) {}
  ~DownPort() { ::close(fd); }
  // A copy would close the same descriptor a second time.
  DownPort(const DownPort&) = delete;
  DownPort& operator=(const DownPort&) = delete;
  // Must stay declared before fd: members are initialised in this order, and bound() stores the
  // port it got here. The other way round, the 0 would overwrite that port.
  int port = 0;
  int fd;
};

class NewcomerHints : public testing::TestWithParam<Mistake> {
 protected:
  // Starts the peer and returns its port.
  int start(Peer peer) {
    // Each peer is built inside a member of the fixture, not a local, so it goes on running after
    // this returns and until the test is torn down.
    switch (peer) {
      case Peer::None: return 0;
      case Peer::Demo: return demo_.emplace().port;
      case Peer::Down: return down_.emplace().port;
      case Peer::NginxPlain:
      case Peer::NginxTLS: {
        // nginx needs a server to pass requests to, but no row expects one to get that far; this
        // body would show up in the output if one did.
        upstream_.emplace(reply("HTTP/1.1 200 OK", {}, "never asked"));
        // Front::HTTP is the front that takes TLS, with the certificate given below;
        // Front::PlainHTTP is the one without it.
        const Front front = peer == Peer::NginxPlain ? Front::PlainHTTP : Front::HTTP;
        return nginx_.emplace(upstream_->port(), Certificate::Valid, front).port();
      }
      case Peer::OpenSSL: return openssl_.emplace().port();
      case Peer::Unauthorized:
        // The empty body is why the expected error line ends right after "401 Unauthorized: ".
        return upstream_
            .emplace(reply("HTTP/1.1 401 Unauthorized",
                           {"WWW-Authenticate: Basic realm=\"assistant\""}, ""))
            .port();
    }
    // Every enumerator returns above; this gives the function a value on the remaining path.
    return 0;
  }

  // A test fills only what its peer needs. Members are destroyed in reverse order, so nginx goes
  // before the upstream it points at.
  std::optional<DemoServer> demo_;
  std::optional<DownPort> down_;
  std::optional<ScriptedServer> upstream_;
  std::optional<Nginx> nginx_;
  std::optional<OpenSSLServer> openssl_;
};

std::string filledIn(std::string text, int port) {
  const std::pair<std::string, std::string> names[] = {
      {"PEER", "127.0.0.1:" + std::to_string(port)},
      {"PORT", std::to_string(port)},
      {"DIR", testDir()},
      {"TLSLIB", curl_version_info(CURLVERSION_NOW)->ssl_version}};
  // Matches are plain text, so a placeholder's letters are replaced inside longer words too. The
  // search resumes at the start of the inserted value, so no value may contain its own
  // placeholder, or the loop would not end.
  for (const auto& [name, value] : names)
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at))
      text.replace(at, name.size(), value);
  return text;
}

TEST_P(NewcomerHints, OneHintEach) {
  const Mistake& m = GetParam();
  // The peer comes first because its port is known only once it is up, and the environment and the
  // expected text are filled in from it.
  const int port = start(m.peer);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the client starts.
  std::ofstream(testDir() + "/config.toml") << m.settings;
  Env env = {{"QUORVANDEL_CONFIG", testDir() + "/config.toml"}, {"TERM", "xterm"}};
  // Applied after the defaults, so a row may replace either of them.
  for (const auto& [name, value] : m.env) env[name] = filledIn(*value, port);
  // A trust-root file that never ends: a pipe no one writes to.
  if (env.contains("SSL_CERT_FILE")) {
    ASSERT_EQ(::mkfifo(env["SSL_CERT_FILE"]->c_str(), 0600), 0);
  }
  Outcome o = Spawned(m.command, env, QUORVANDEL_BIN, Spawned::Streams::ErrOnTerminal).wait();
  // A run that waits past half a second shows the waiting line first, and
  // erases it before the error.
  const std::size_t error = o.err.find("error: ");
  // Must stop the test here: with npos, the second substr below would throw.
  ASSERT_NE(error, std::string::npos) << o.err;
  // What precedes the error is judged by the screen it leaves, not by its bytes, so a waiting line
  // that was drawn and then erased counts as nothing.
  EXPECT_EQ(terminal::screenOf(o.err.substr(0, error)), "");
  // Runs to the end of the output, so anything printed after the hint fails the comparison as
  // well.
  const std::string shown = o.err.substr(error);
  EXPECT_TRUE(
      std::ranges::any_of(m.err, [&](const auto& err) { return filledIn(err, port) == shown; }))
      << "standard error:\n"
      << shown << "expected one of:\n"
      << testing::PrintToString(m.err);
  EXPECT_EQ(o.status, 1);
}

// The tail of hints about a URL from the environment; those about the settings file name api_url
// and its line instead. It must be defined before kMayTLS, which is built from it when the program
// starts.
const std::string kAtPeer = " (QUORVANDEL_URL)\n";
// Says "speaks" because nginx's 400 page states that the port is HTTPS; kMayTLS is for a
// connection that ended without any answer, where TLS is only a guess.
const std::string kTLS = "hint: the server speaks TLS: try https://PEER in place of http://PEER";
const std::string kMayTLS =
    "hint: the server may speak TLS: try https://PEER in place of http://PEER" + kAtPeer;

// The last argument names each test after its row, as in
// Newcomer/NewcomerHints.OneHintEach/EmptyURL, so a filter such as -*Slow leaves out the two rows
// that wait 10 and 15 seconds.
INSTANTIATE_TEST_SUITE_P(
    Newcomer, NewcomerHints,
    testing::Values(
        Mistake{"UnknownModel",
                {"ask", "hi"},
                Peer::Demo,
                "",
                {{"QUORVANDEL_URL", "http://PEER"}, {"QUORVANDEL_MODEL", "llama9"}},
                {"error: 404 Not Found: {\"error\":\"unknown model: llama9\"}\n"
                 "hint: the server may not know the model llama9 (QUORVANDEL_MODEL); `quorvandel "
                 "models` lists the models it knows\n"
                 "hint: the URL asked was http://PEER/api/quorvandel/chat; api_url must be the "
                 "assistant server's base URL, without /api/quorvandel: http://PEER" +
                 kAtPeer}},
        Mistake{"HostWithoutScheme",
                {"status"},
                Peer::None,
                "[agent]\napi_url = localhost:8787\n",
                {},
                {"error: Get \"localhost:8787/api/quorvandel/status\": unsupported protocol "
                 "scheme \"localhost\"\n"
                 "hint: localhost:8787 (api_url, line 2 of DIR/config.toml) names no scheme; "
                 "write http://localhost:8787\n"}},
        Mistake{"AddressWithoutScheme",
                {"ask", "hi"},
                Peer::None,
                "",
                {{"QUORVANDEL_URL", "127.0.0.1:8787"}},
                {"error: parse \"127.0.0.1:8787/api/quorvandel/chat\": first path segment in URL "
                 "cannot contain colon\n"
                 "hint: 127.0.0.1:8787 (QUORVANDEL_URL) names no scheme; write "
                 "http://127.0.0.1:8787\n"}},
        Mistake{"EmptyURL",
                {"status"},
                Peer::None,
                "# the server\n[agent]\napi_url = \"\"\n",
                {},
                {"error: Get \"/api/quorvandel/status\": missing protocol scheme\n"
                 "hint: the server's URL is empty (api_url, line 3 of DIR/config.toml); write its "
                 "base URL, such as http://localhost:8787\n"}},
        Mistake{"URLInSingleQuotes",
                {"status"},
                Peer::None,
                "[agent]\napi_url = 'http://127.0.0.1:8787'\n",
                {},
                {"error: parse \"'http://127.0.0.1:8787'/api/quorvandel/status\": first path "
                 "segment in URL cannot contain colon\n"
                 "hint: 'http://127.0.0.1:8787' (api_url, line 2 of DIR/config.toml) keeps its "
                 "single quotes; write it in double quotes: \"http://127.0.0.1:8787\"\n"}},
        Mistake{"DoctorWithTheServerDown",
                {"doctor"},
                Peer::Down,
                "",
                {{"QUORVANDEL_URL", "http://PEER"}},
                {"error: Get \"http://PEER/api/quorvandel/status\": Failed to connect to "
                 "127.0.0.1 port PORT: Connection refused\n"
                 "hint: check that the server runs at http://PEER" +
                 kAtPeer}},
        Mistake{"HTTPSAtNginxPlainPort",
                {"status"},
                Peer::NginxPlain,
                "",
                {{"QUORVANDEL_URL", "https://PEER"}},
                {"error: Get \"https://PEER/api/quorvandel/status\": TLSLIB: error:0A00010B:SSL "
                 "routines::wrong version number\n"
                 "hint: the server may speak plain HTTP: try http://PEER in place of https://PEER" +
                 kAtPeer}},
        Mistake{"HTTPSAtTheDemoServerSlow",
                {"status"},
                Peer::Demo,
                "",
                {{"QUORVANDEL_URL", "https://PEER"}},
                {"error: Get \"https://PEER/api/quorvandel/status\": TLS handshake timed out "
                 "after 10 seconds\n"
                 "hint: the server may speak plain HTTP: try http://PEER in place of https://PEER" +
                 kAtPeer}},
        Mistake{"HTTPAtNginxTLSPort",
                {"status"},
                Peer::NginxTLS,
                "",
                {{"QUORVANDEL_URL", "http://PEER"}},
                {"error: 400 Bad Request: <html>\r\n"
                 "<head><title>400 The plain HTTP request was sent to HTTPS port</title></head>\r\n"
                 "<body>\r\n<center><h1>400 Bad Request</h1></center>\r\n"
                 "<center>The plain HTTP request was sent to HTTPS port</center>\r\n"
                 "<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n\n" +
                 kTLS + kAtPeer}},
        Mistake{"HTTPAtOpenSSLServer",
                {"status"},
                Peer::OpenSSL,
                "",
                {{"QUORVANDEL_URL", "http://PEER"}},
                {"error: Get \"http://PEER/api/quorvandel/status\": Empty reply from server\n" +
                     kMayTLS,
                 "error: Get \"http://PEER/api/quorvandel/status\": Recv failure: Connection "
                 "reset by peer\n" +
                     kMayTLS}},
        Mistake{"Unauthorized",
                {"models"},
                Peer::Unauthorized,
                "",
                {{"QUORVANDEL_URL", "http://PEER"}},
                {"error: 401 Unauthorized: \n"
                 "hint: the client sends credentials only as user:password@ in api_url, by Basic "
                 "authentication; `quorvandel doctor` shows them as ***\n"}},
        Mistake{"TrustRootsThatNeverEndSlow",
                {"status"},
                Peer::NginxTLS,
                "",
                {{"QUORVANDEL_URL", "https://PEER"}, {"SSL_CERT_FILE", "DIR/roots.pem"}},
                {"error: Get \"https://PEER/api/quorvandel/status\": timed out after 15 seconds\n"
                 "hint: the time ran out while the trust roots were read from DIR/roots.pem "
                 "(SSL_CERT_FILE): it must end within the 15 s that `quorvandel status` waits\n"}}),
    [](const testing::TestParamInfo<Mistake>& row) { return row.param.name; });

}  // namespace
}  // namespace e2e
