#pragma once
// What the sources of the test support share and the tests themselves do not
// use: the temporary directory of the test process, its files, and starting,
// awaiting and stopping the programs the tests run.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline const std::string kBasePath = "/usr/bin:/bin";

// The directory of the test process, under which all its files are made.
const std::string& tempRoot();
// A fresh directory under tempRoot() whose name starts with `prefix`.
std::string makeTempDir(const std::string& prefix);
void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
// The command line as a failure message shows it.
std::string describe(const std::string& program, const std::vector<std::string>& args);

// Starts a program with exactly `env`, stdin on /dev/null and stdout and
// stderr on the given descriptors (-1: /dev/null). It gets a process group of
// its own, so that a time-out can kill whatever it started, and it dies with
// the test process, so that a crashed test leaves no server behind. With
// `controlling`, out is a terminal that becomes the controlling terminal of
// a session of the program's own, stdin included, as a shell in a terminal
// window has it.
pid_t start(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& dir, int out, int err,
            bool controlling = false);
void stop(pid_t pid);

// Waits until something listens on the loopback port, or the process that
// should listen there has ended.
bool awaitListener(int port, pid_t pid, std::chrono::milliseconds limit);

// A port of our own that nobody else can take until nginx listens on it:
// the socket holding it shares it through SO_REUSEPORT but never listens, so
// connections reach nginx alone.
int reservePort(int& port);

}  // namespace e2e
