/*
 * Runs the test servers as child processes and reads back what they recorded. Each constructor
 * makes a temporary directory, starts the program there and learns its port from the pipe on its
 * output; the server then leaves one numbered file per request or connect in that directory. The
 * accessors only look at those files, so they need no other channel to the running server.
 */
#include "support/servers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/internal.h"

namespace e2e {
namespace {

// Starts a test server that prints the port it listens on as its first
// line. Its stderr is the test's, where a bad argument or script line shows up.
pid_t startServer(const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir, int& port) {
  int portPipe[2];
  if (::pipe2(portPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return -1;
  }
  // The parent's copy of the write end is closed right after this, so a child that exits without
  // printing a port gives end of file instead of a ten second wait.
  pid_t pid = start(program, args, {"PATH=" + kBasePath}, dir, portPipe[1], 2);
  ::close(portPipe[1]);
  std::string line;
  pollfd p{portPipe[0], POLLIN, 0};
  char c;
  while (::poll(&p, 1, 10000) > 0 && ::read(portPipe[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(portPipe[0]);
  // An empty or non-numeric line gives 0, so a timeout and an early exit both end in the failure
  // below. The pid is still returned, for the destructor to stop.
  port = std::atoi(line.c_str());
  if (port <= 0) ADD_FAILURE() << program << " reported no port; its stderr says why";
  return pid;
}

// The files a server names LOGDIR/<prefix>1, <prefix>2, ... up to the first gap.
std::vector<std::string> numberedFiles(const std::string& prefix) {
  std::vector<std::string> all;
  for (;;) {
    // Numbers start at 1: with two files read, the next path ends in 3. Names ending in .partial
    // never match.
    std::string path = prefix + std::to_string(all.size() + 1);
    if (!fs::exists(path)) return all;
    all.push_back(readFile(path));
  }
}

}  // namespace

ScriptedServer::ScriptedServer(std::string_view script, Family family, int port)
    : dir_(makeTempDir("server")), family_(family) {
  // Must be written before the start, since the server loads its script once, before it listens.
  writeFile(dir_ + "/script", script);
  std::vector<std::string> args{dir_ + "/script", dir_};
  if (port != 0) args.insert(args.begin(), {"--port", std::to_string(port)});
  // Inserted last so that it comes first: the server looks for --ipv6 only as its first argument,
  // then for --port.
  if (family == Family::IPv6) args.insert(args.begin(), "--ipv6");
  pid_ = startServer(SCRIPTED_SERVER_BIN, args, dir_, port_);
}

ScriptedServer::~ScriptedServer() {
  // Stopped before its directory goes, as it may still be writing logs there.
  stop(pid_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string ScriptedServer::host() const {
  return (family_ == Family::IPv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port_);
}

std::string ScriptedServer::url() const { return "http://" + host(); }

std::vector<std::string> ScriptedServer::requests() const {
  return numberedFiles(dir_ + "/request-");
}

bool ScriptedServer::waitForRequests(size_t n, milliseconds limit) const {
  for (auto deadline = Clock::now() + limit;; std::this_thread::sleep_for(5ms)) {
    // The server renames a finished log into place, so a file that exists is complete. Looking
    // before checking the clock gives even a zero limit one try.
    if (fs::exists(dir_ + "/request-" + std::to_string(n))) return true;
    if (Clock::now() >= deadline) return false;
  }
}

SocksServer::SocksServer(int targetPort, milliseconds delay) : dir_(makeTempDir("socks")) {
  pid_ = startServer(
      SOCKS_SERVER_BIN,
      {"--delay", std::to_string(delay.count()), "--to", std::to_string(targetPort), dir_}, dir_,
      port_);
}

SocksServer::~SocksServer() {
  stop(pid_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string SocksServer::url() const { return "socks5://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> SocksServer::connects() const { return numberedFiles(dir_ + "/connect-"); }

}  // namespace e2e
