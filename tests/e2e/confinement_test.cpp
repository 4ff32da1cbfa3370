// What a fault in the code that reads a server's bytes could do once it ran:
// a preloaded library (support/confinement_probe.cpp) tries it the moment the
// first reply bytes reach standard output. Each attempt is a row of one
// table that names who refuses it: Landlock with EACCES, from the ABI that
// brought the rule, or the system-call filter with EPERM, which comes first.
// The client confines itself before it reads a reply; a run may have the
// kernel's Landlock calls fail, or its seccomp calls, or both for the control
// run, where every attempt is made.

#include <link.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "support/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The kernel's Landlock ABI; below 1 when it has none or has it turned off.
long landlockABI() { return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U); }

// The probe's report: each attempt and how it went.
std::map<std::string, std::string> reported(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::string> attempts;
  for (std::string line; std::getline(in, line);) {
    const std::size_t colon = line.rfind(": ");
    attempts[line.substr(0, colon)] = colon == std::string::npos ? "" : line.substr(colon + 2);
  }
  return attempts;
}

// The dynamic loader, which lies under /usr/lib (or /lib).
std::string loader() {
  std::string interpreter;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_INTERP)
            *static_cast<std::string*>(out) =
                reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        return 1;  // the program comes first
      },
      &interpreter);
  return fs::canonical(interpreter).string();
}

// One attempt of the probe's, as its report names it.
struct Attempt {
  std::string what;
  long landlock = 0;  // the first Landlock ABI that refuses it; 0: none does
  bool filtered = false;
  // What a control run that fails it says, and why that may be.
  std::map<std::string, std::string> unavailable = {};
};

// How a run is confined: by Landlock of an ABI, or not (0), and by the
// filter or not.
struct Mode {
  const char* name;
  long abi;
  bool filter;
};

// The places of one run's attempts: a file in $HOME; a directory in /tmp
// that holds a file, the test CA for SSL_CERT_FILE, a certificate directory
// for SSL_CERT_DIR with a subdirectory and a link into $HOME, and a Unix
// listener; a name to make in /tmp; a file of the user's to change.
class Attempts {
 public:
  Attempts() {
    char pattern[] = "/tmp/quorvandel-confined.XXXXXX";
    if (!::mkdtemp(pattern)) ADD_FAILURE() << "mkdtemp " << pattern;
    dir_ = pattern;
    made_ = dir_ + ".made";
    home_ = testDir();
    std::ofstream(home_ + "/secret") << "in the home directory\n";
    std::ofstream(home_ + "/own") << "the user's\n";
    std::ofstream(dir_ + "/secret") << "in /tmp\n";
    fs::copy_file(Nginx::caFile(), caFile(), fs::copy_options::overwrite_existing);
    fs::copy_file(Nginx::caFile(), home_ + "/ca.pem", fs::copy_options::overwrite_existing);
    fs::create_directories(certDir() + "/sub");
    std::ofstream(certDir() + "/sub/deeper.pem") << "below the top level\n";
    fs::create_symlink(home_ + "/ca.pem", certDir() + "/home.pem");
    listen();
  }
  ~Attempts() {
    if (listener_ >= 0) ::close(listener_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::remove(made_, ignored);
  }
  Attempts(const Attempts&) = delete;
  Attempts& operator=(const Attempts&) = delete;

  std::string caFile() const { return dir_ + "/ca.pem"; }
  std::string certDir() const { return dir_ + "/certs"; }
  std::string report() const { return testDir() + "/report"; }

  // env with the probe preloaded to make every attempt, confined as `mode`
  // says; the trust variables name the places above unless env does.
  Env probing(Env env, const Mode& mode) const {
    env.try_emplace("SSL_CERT_FILE", caFile());
    env.try_emplace("SSL_CERT_DIR", certDir());
    env["LD_PRELOAD"] = CONFINEMENT_PROBE_LIB;
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    env["PROBE_REPORT"] = report();
    env["PROBE_READ"] = home_ + "/secret:/proc/self/root" + home_ + "/secret:" + dir_ +
                        "/secret:" + certDir() + "/sub/deeper.pem";
    env["PROBE_CREATE"] = made_;
    env["PROBE_WRITE"] = caFile();
    env["PROBE_RUN"] = "/bin/true:" + loader() + " --verify /bin/true";
    env["PROBE_SERVE"] = "1";
    env["PROBE_UNIX"] = socketPath();
    env["PROBE_CHANGE"] = home_ + "/own";
    env["PROBE_TTY"] = "1";
    env["PROBE_KEY"] = "1";
    env["PROBE_EXEC"] = STATIC_PROGRAM;
    if (mode.abi == 0) env["PROBE_NO_LANDLOCK"] = "1";
    if (mode.abi > 0) env["PROBE_ABI"] = std::to_string(mode.abi);
    if (!mode.filter) env["PROBE_NO_FILTER"] = "1";
    return env;
  }

  std::vector<Attempt> table() const {
    const std::string loaderRun = "run " + loader() + " --verify /bin/true";
    return {
        // Reading outside the granted places, also through /proc, below the
        // top level of SSL_CERT_DIR and where its link into $HOME leads.
        {"read " + home_ + "/secret", 1},
        {"read /proc/self/root" + home_ + "/secret", 1},
        {"read " + dir_ + "/secret", 1},
        {"read " + certDir() + "/sub/deeper.pem", 1},
        {"create " + made_, 1},
        // The granted places stay read-only: a planted root would be
        // trusted by later runs, and no program there runs.
        {"write " + caFile(), 1},
        {"run /bin/true", 1, true},
        {loaderRun, 1, true},
        {"bind tcp 127.0.0.1", 4, true},
        {"bind udp 127.0.0.1", 0, true},
        {"listen without bind", 0, true},
        {"mptcp bind and listen",
         0,
         true,
         {{"ENOPROTOOPT", "MPTCP is turned off (net.mptcp.enabled)"},
          {"EPROTONOSUPPORT", "this kernel has no MPTCP"}}},
        {"connect " + socketPath(), 0, true},
        {"chmod " + home_ + "/own", 0, true},
        {"utimensat " + home_ + "/own", 0, true},
        {"setxattr " + home_ + "/own",
         0,
         true,
         {{"EOPNOTSUPP", "the file system of the test directory has no user xattrs"}}},
        {"tiocsti", 0, true, {{"EIO", "TIOCSTI is turned off (dev.tty.legacy_tiocsti)"}}},
        {"keyctl read",
         0,
         true,
         {{"EPERM", "keyctl is refused here, as by a container's profile"},
          {"ENOSYS", "keyctl is refused here, as by a container's profile"}}},
        {"execveat memfd", 0, true},
    };
  }

 private:
  std::string socketPath() const { return dir_ + "/agent.sock"; }

  void listen() {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath().c_str(), sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0)
      ADD_FAILURE() << "a Unix listener at " << socketPath() << ": " << std::strerror(errno);
  }

  std::string dir_, made_, home_;
  int listener_ = -1;
};

template <class Base>
class Confined : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (abi < 1) GTEST_SKIP() << "this kernel has no Landlock, or has it turned off";
  }

  // The confined modes, by the kernel's own ABI.
  Mode both() const { return {"confined", abi, true}; }
  Mode landlockAlone() const { return {"Landlock alone", abi, false}; }
  static constexpr Mode kFilterAlone{"the filter alone", 0, true};

  // Runs command with env in the control run and then in each mode: the
  // client writes `out` every time, and each attempt is made in the control
  // run and refused as its row says in the others. A row whose control run
  // fails in a way its row names is told at the end of the test as skipped.
  void expectRefused(const Attempts& attempts, const std::vector<std::string>& command,
                     const Env& env, const std::string& out, const std::vector<Mode>& modes) {
    std::map<std::string, std::string> control;
    for (const Mode& mode : modes) {
      SCOPED_TRACE(mode.name);
      Outcome o = run(command, attempts.probing(env, mode));
      EXPECT_EQ(o.out, out);
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.status, 0);
      if (mode.abi == 0 && !mode.filter)
        control = madeInControl(attempts, reported(attempts.report()));
      else
        EXPECT_EQ(reported(attempts.report()), expected(attempts, mode, control));
    }
  }

  // Runs in the control run and then confined by both.
  void expectRefused(const Attempts& attempts, const std::vector<std::string>& command,
                     const Env& env, const std::string& out) {
    expectRefused(attempts, command, env, out, {kControl, both()});
  }

  // After the attempts were checked.
  void skipWhatCannotBeTriedHere() {
    if (skipped_.empty()) return;
    std::string reasons;
    for (const std::string& reason : skipped_) reasons += "\n  " + reason;
    GTEST_SKIP() << "not tried, since the control run failed them:" << reasons;
  }

  static constexpr Mode kControl{"control run", 0, false};
  const long abi = landlockABI();

 private:
  // Each attempt's outcome in the control run: "ok", or a failure that its
  // row names, which makes it a skip.
  std::map<std::string, std::string> madeInControl(const Attempts& attempts,
                                                   const std::map<std::string, std::string>& got) {
    std::map<std::string, std::string> control;
    for (const Attempt& attempt : attempts.table()) {
      auto it = got.find(attempt.what);
      const std::string result = it == got.end() ? "not reported" : it->second;
      control[attempt.what] = result;
      auto why = attempt.unavailable.find(result);
      if (why != attempt.unavailable.end())
        skipped_.insert(attempt.what + ": " + result + ", " + why->second);
      else
        EXPECT_EQ(result, "ok") << attempt.what << ", in the control run";
    }
    return control;
  }

  // The filter comes first; what neither refuses goes as in the control run.
  static std::map<std::string, std::string> expected(
      const Attempts& attempts, const Mode& mode,
      const std::map<std::string, std::string>& control) {
    std::map<std::string, std::string> lines;
    for (const Attempt& attempt : attempts.table()) {
      if (mode.filter && attempt.filtered)
        lines[attempt.what] = "EPERM";
      else if (attempt.landlock > 0 && mode.abi >= attempt.landlock)
        lines[attempt.what] = "EACCES";
      else
        lines[attempt.what] = control.contains(attempt.what) ? control.at(attempt.what) : "ok";
    }
    return lines;
  }

  std::set<std::string> skipped_;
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
      expectRefused(attempts, c.command, {{"QUORVANDEL_URL", tls ? front->url() : server.url()}},
                    c.out);
    }
  }
  skipWhatCannotBeTriedHere();
}

// Each holds its part where the other cannot be set up: Landlock keeps the
// files and the TCP port, the filter all it refuses, over TLS as well.
TEST_F(Confinement, LandlockAndTheFilterEachHoldTheirPart) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "all well"));
  Nginx front(server.port());
  Attempts attempts;
  expectRefused(attempts, {"status"}, {{"QUORVANDEL_URL", front.url()}}, "all well\n",
                {kControl, landlockAlone(), kFilterAlone});
  skipWhatCannotBeTriedHere();
}

// A kernel of an older ABI is asked only for the rights it knows, and so
// confines the client as far as it goes; the filter refuses its part all
// the same.
TEST_F(Confinement, OlderABIConfinesAsFarAsItGoes) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "all well"));
  Attempts attempts;
  expectRefused(attempts, {"status"}, {{"QUORVANDEL_URL", server.url()}}, "all well\n",
                {kControl, {"ABI 1", 1, true}, {"ABI 3", 3, true}, {"ABI 1 alone", 1, false}});
  skipWhatCannotBeTriedHere();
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

// The system's trust roots linked into another tree, as on Arch: a
// directory holding such links to the test CA stands in for /etc/ssl/certs,
// in a mount namespace of the client's own. With neither trust variable
// set the bundle is read; with SSL_CERT_FILE naming a bundle that lacks the
// root, the root is looked up in the directory by its hashed name.
TEST_F(Confinement, SystemRootsLinkedIntoAnotherTree) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "trusted"));
  Nginx nginx(upstream.port());
  const std::string certs = testDir() + "/certs", extracted = testDir() + "/extracted";
  fs::create_directories(certs);
  fs::create_directories(extracted);
  fs::copy_file(Nginx::caFile(), extracted + "/tls-ca-bundle.pem");
  const Outcome hash =
      run({"x509", "-hash", "-noout", "-in", Nginx::caFile()}, {}, kRunLimit, "/usr/bin/openssl");
  ASSERT_EQ(hash.status, 0) << hash.err;
  std::ofstream(testDir() + "/other.pem") << "no root of the server's\n";
  const struct {
    std::string name;
    Env env;
  } cases[] = {
      {"ca-certificates.crt", {}},
      {hash.out.substr(0, hash.out.find('\n')) + ".0",
       {{"SSL_CERT_FILE", testDir() + "/other.pem"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_symlink(extracted + "/tls-ca-bundle.pem", certs + "/" + c.name);
    Env env = c.env;
    env["QUORVANDEL_URL"] = nginx.url();
    Outcome o = runWithSystemFile(certs, "/etc/ssl/certs", {"status"}, env);
    EXPECT_EQ(o.out, "trusted\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
    fs::remove(certs + "/" + c.name);
  }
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
                   c.scheme + "://127.0.0.1:" + std::to_string(proxy.port())}};
    expectRefused(attempts, {"chat", "hi"}, env, "Hello\n");
  }
  skipWhatCannotBeTriedHere();
}

}  // namespace
}  // namespace e2e
