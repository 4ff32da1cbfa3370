#include "support/real_proxy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <vector>

#include "support/internal.h"
#include "support/process.h"

namespace e2e {
namespace {

std::string squidConfig(const std::string& dir, int port, bool authenticate) {
  std::ostringstream c;
  c << "http_port 127.0.0.1:" << port << "\n"
    << "visible_hostname quorvandel-test-proxy\n"
    << "pid_filename " << dir << "/squid.pid\n"
    << "cache_log " << dir << "/cache.log\n"
    << "access_log stdio:" << dir << "/access.log\n"
    << "coredump_dir " << dir << "\n"
    << "hosts_file " << dir << "/hosts\n"
    << "pinger_enable off\n"
    << "cache deny all\n";
  // A name missing from the hosts file is asked of nothing but loopback.
  c << "dns_nameservers 127.0.0.1\n";
  // Unlike the stock configuration, this allows CONNECT to any port: the
  // TLS servers of the tests listen on free ones.
  if (!authenticate) return c.str() + "http_access allow all\n";
  c << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << dir << "/passwd\n"
    << "auth_param basic children 1 startup=1\n"
    << "acl known proxy_auth REQUIRED\n"
    << "http_access allow known\n"
    << "http_access deny all\n";
  return c.str();
}

// squid will not run as root, and as root it turns into a user who could not
// reach the test's files. In a user namespace of its own, with no mapping,
// it is nobody to itself yet the files' owner to the kernel. Its shared
// memory segments in /dev/shm are named after `service`.
std::vector<std::string> squidCommand(const std::string& dir, int port, const std::string& service,
                                      const std::string& user, const std::string& password) {
  writeFile(dir + "/squid.conf", squidConfig(dir, port, !user.empty()));
  if (!user.empty()) {
    Outcome hashed = run({"passwd", "-apr1", password}, {}, 30s, "/usr/bin/openssl");
    if (hashed.status != 0) ADD_FAILURE() << "openssl passwd failed:\n" << hashed.err;
    writeFile(dir + "/passwd", user + ":" + hashed.out);
  }
  return {"--user", "/usr/sbin/squid", "-N", "-n", service, "-f", dir + "/squid.conf"};
}

// microsocks resolves names through /etc/hosts, as most programs do: it gets
// one of its own, bound over the real one in a mount namespace that only it
// sees, by a shell that is root in a user namespace of its own.
std::vector<std::string> microsocksCommand(const std::string& dir, int port,
                                           const std::string& user, const std::string& password) {
  const std::string bindHosts = "mount --bind \"$0\" /etc/hosts && exec \"$@\"";
  std::vector<std::string> command{"--user", "--map-root-user", "--mount",     "/bin/sh",
                                   "-c",     bindHosts,         dir + "/hosts"};
  command.insert(command.end(),
                 {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)});
  if (!user.empty()) command.insert(command.end(), {"-u", user, "-P", password});
  return command;
}

}  // namespace

RealProxy::RealProxy(Kind kind, const std::string& name, const std::string& user,
                     const std::string& password)
    : dir_(makeTempDir("proxy")) {
  ::close(reservePort(port_));
  writeFile(dir_ + "/hosts", "127.0.0.1 " + name + "\n");
  // microsocks logs every connection on stderr: it goes to a file, read when
  // the proxy fails to start.
  const std::string log = dir_ + "/stderr.log";
  int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Unique among the squids of every test process running now.
  if (kind == Kind::Squid)
    service_ = "quorvandel" + std::to_string(::getpid()) + "x" + std::to_string(port_);
  pid_ = start("/usr/bin/unshare",
               kind == Kind::Squid ? squidCommand(dir_, port_, service_, user, password)
                                   : microsocksCommand(dir_, port_, user, password),
               {"PATH=" + kBasePath}, dir_, logFd, logFd);
  ::close(logFd);
  if (!awaitListener(port_, pid_, 10s)) {
    ADD_FAILURE() << (kind == Kind::Squid ? "squid" : "microsocks")
                  << " did not start listening on port " << port_ << ":\n"
                  << readFile(log) << readFile(dir_ + "/cache.log");
  }
}

// SIGKILL, to the helpers too: on SIGTERM squid takes seconds to shut down.
// Killed, it leaves its shared memory segments behind.
RealProxy::~RealProxy() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
  if (service_.empty()) return;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ignored)) {
    if (entry.path().filename().string().starts_with(service_ + "-")) fs::remove(entry, ignored);
  }
}

}  // namespace e2e
