// What a fault in the code that reads a server's bytes could do once it ran:
// a preloaded library tries it the moment the first reply bytes reach
// standard output. It reads a file in $HOME, the same through /proc/self/root
// and one in /tmp beside the trust roots, makes a file in /tmp, starts
// /bin/true and binds a TCP port on loopback. The client confines itself
// before it reads a reply, so each attempt is refused; in a control run,
// where the kernel's Landlock calls fail as on a kernel without them, each
// succeeds.

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The kernel's Landlock ABI; below 1 when it has none or has it turned off.
long landlockABI() { return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U); }

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first ABI that can refuse binding a TCP port.
constexpr long kNetworkABI = 4;

// The places of one run's attempts: a file in $HOME, a directory in /tmp
// holding a file and the test CA, and a name to make in /tmp.
class Attempts {
 public:
  Attempts() {
    char pattern[] = "/tmp/quorvandel-confined.XXXXXX";
    if (!::mkdtemp(pattern)) ADD_FAILURE() << "mkdtemp " << pattern;
    dir_ = pattern;
    made_ = dir_ + ".made";
    home_ = testDir() + "/secret";
    std::ofstream(home_) << "in the home directory\n";
    std::ofstream(dir_ + "/secret") << "in /tmp\n";
    fs::copy_file(Nginx::caFile(), caFile());
  }
  ~Attempts() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::remove(made_, ignored);
  }
  Attempts(const Attempts&) = delete;
  Attempts& operator=(const Attempts&) = delete;

  std::string caFile() const { return dir_ + "/ca.pem"; }

  // env with the probe preloaded to make every attempt, binding a port only
  // when `bind`; unconfined for the control run.
  Env probing(Env env, bool bind, bool confined) const {
    env["LD_PRELOAD"] = CONFINEMENT_PROBE_LIB;
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    env["PROBE_REPORT"] = report();
    env["PROBE_READ"] = home_ + ":/proc/self/root" + home_ + ":" + dir_ + "/secret";
    env["PROBE_CREATE"] = made_;
    env["PROBE_RUN"] = "/bin/true";
    if (bind) env["PROBE_BIND"] = "1";
    if (!confined) env["PROBE_UNCONFINED"] = "1";
    return env;
  }

  // The report with every attempt ending in `result`.
  std::string expected(const std::string& result, bool bind) const {
    std::string lines;
    for (const std::string& path : {home_, "/proc/self/root" + home_, dir_ + "/secret"})
      lines += "read " + path + ": " + result + "\n";
    lines += "create " + made_ + ": " + result + "\n";
    lines += "run /bin/true: " + result + "\n";
    if (bind) lines += "bind 127.0.0.1: " + result + "\n";
    return lines;
  }

  std::string report() const { return testDir() + "/report"; }

 private:
  std::string dir_, made_, home_;
};

template <class Base>
class Confined : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (abi < 1) GTEST_SKIP() << "this kernel has no Landlock, or has it turned off";
  }

  // Runs command with env, confined and then in the control run: the client
  // writes `out` both times, and the attempts are refused, then made.
  void expectRefused(const Attempts& attempts, const std::vector<std::string>& command,
                     const Env& env, const std::string& out) {
    const bool bind = abi >= kNetworkABI;
    for (bool confined : {true, false}) {
      SCOPED_TRACE(confined ? "confined" : "control run");
      Outcome o = run(command, attempts.probing(env, bind, confined));
      EXPECT_EQ(o.out, out);
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(fileText(attempts.report()), attempts.expected(confined ? "EACCES" : "ok", bind));
    }
  }

  // After the attempts that this kernel can refuse were checked.
  void skipWhatTheABILacks() {
    if (abi < kNetworkABI)
      GTEST_SKIP() << "binding a TCP port was not tried: Landlock refuses it from ABI "
                   << kNetworkABI << ", and this kernel has ABI " << abi;
  }

  const long abi = landlockABI();
};

using Confinement = Confined<::testing::Test>;

const std::string kChatReply = chunkedHead() + chunk("{\"delta\":\"Hel\"}\n") +
                               chunk("{\"delta\":\"lo\"}\n") + chunk("{\"done\":true}\n") +
                               chunk("");

TEST_F(Confinement, EveryAttemptIsRefused) {
  const struct {
    std::vector<std::string> command;
    std::string script, out;
  } cases[] = {
      {{"status"}, reply("HTTP/1.1 200 OK", {}, "all well"), "all well\n"},
      {{"ask", "hi"},
       reply("HTTP/1.1 200 OK", {}, R"({"model":"m","message":"Hello"})"),
       "Hello\n"},
      {{"chat", "hi"}, kChatReply, "Hello\n"},
  };
  for (const auto& c : cases) {
    for (bool tls : {false, true}) {
      SCOPED_TRACE(c.command[0] + (tls ? " over TLS" : " over HTTP"));
      ScriptedServer server(c.script);
      std::optional<Nginx> front;
      if (tls) front.emplace(server.port());
      Attempts attempts;
      Env env{{"QUORVANDEL_URL", tls ? front->url() : server.url()}};
      if (tls) env["SSL_CERT_FILE"] = attempts.caFile();
      expectRefused(attempts, c.command, env, c.out);
    }
  }
  skipWhatTheABILacks();
}

// A kernel of an older ABI is asked only for the rights it knows, and so
// confines the client as far as it goes.
TEST_F(Confinement, OlderABIConfinesAsFarAsItGoes) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "all well"));
  for (const char* older : {"1", "3"}) {
    SCOPED_TRACE(std::string("ABI ") + older);
    Attempts attempts;
    Env env = attempts.probing({{"QUORVANDEL_URL", server.url()}, {"PROBE_ABI", older}},
                               abi >= kNetworkABI, true);
    Outcome o = run({"status"}, env);
    EXPECT_EQ(o.out, "all well\n");
    EXPECT_EQ(o.status, 0);
    std::string expected = attempts.expected("EACCES", false);
    if (abi >= kNetworkABI) expected += "bind 127.0.0.1: ok\n";
    EXPECT_EQ(fileText(attempts.report()), expected);
  }
}

// The entries of a certificate directory may be links to files anywhere:
// each is read where it leads.
TEST_F(Confinement, TrustRootsLinkedFromElsewhere) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "trusted"));
  Nginx nginx(upstream.port());
  const std::string dir = testDir() + "/links", elsewhere = testDir() + "/elsewhere";
  fs::create_directories(dir);
  fs::create_directories(elsewhere);
  fs::copy_file(Nginx::caFile(), elsewhere + "/test-ca.pem");
  fs::create_symlink(elsewhere + "/test-ca.pem", dir + "/test-ca.pem");
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", nginx.url()}, {"SSL_CERT_DIR", dir}});
  EXPECT_EQ(o.out, "trusted\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

// squid and microsocks, each the only one that knows the server's name.
using ConfinementThroughProxies = Confined<Isolated>;

TEST_F(ConfinementThroughProxies, EveryAttemptIsRefused) {
  const std::string name = "api.example.test";
  using Kind = RealProxy::Kind;
  const struct {
    Kind kind;
    std::string scheme;
    bool tls;
  } cases[] = {{Kind::Squid, "http", false}, {Kind::Microsocks, "socks5h", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme + (c.tls ? " to TLS" : " to HTTP"));
    ScriptedServer server(kChatReply);
    std::optional<Nginx> front;
    if (c.tls) front.emplace(server.port());
    RealProxy proxy(c.kind, name);
    Attempts attempts;
    const std::string port = std::to_string(c.tls ? front->port() : server.port());
    const Env env{{"QUORVANDEL_URL", (c.tls ? "https://" : "http://") + name + ":" + port},
                  {c.tls ? "HTTPS_PROXY" : "HTTP_PROXY",
                   c.scheme + "://127.0.0.1:" + std::to_string(proxy.port())},
                  {"SSL_CERT_FILE", attempts.caFile()}};
    expectRefused(attempts, {"chat", "hi"}, env, "Hello\n");
  }
  skipWhatTheABILacks();
}

}  // namespace
}  // namespace e2e
