/*
 * Gives the test support its temporary files and its child processes. The temporary root is made
 * on first use and goes away when the process exits normally. Programs are started by fork and
 * exec with everything allocated beforehand, awaited by trying to connect to their port, and ended
 * with SIGTERM.
 */
#include "support/internal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/loopback.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Everything a test process writes lives under one directory, removed when
// the process ends.
class TempRoot {
 public:
  TempRoot() {
    std::string pattern = (fs::temp_directory_path() / "quorvandel-e2e.XXXXXX").string();
    // mkdtemp() fills in the pattern in place. The path is set only on success, so the destructor
    // never removes a directory that was not made here.
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempRoot() {
    std::error_code ignored;
    // The overload with an error code does not throw, which in a destructor would end the process.
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& tempRoot() {
  static TempRoot root;
  return root.path();
}

std::string makeTempDir(const std::string& prefix) {
  std::string pattern = tempRoot() + "/" + prefix + ".XXXXXX";
  if (!::mkdtemp(pattern.data()))
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
  return pattern;
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty string and no failure.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string describe(const std::string& program, const std::vector<std::string>& args) {
  std::string text = program;
  for (const std::string& arg : args) text += " '" + arg + "'";
  return text;
}

// Every signal at its default and none blocked, as a shell starts a command
// in the foreground, whatever the tests inherited: a shell's background job
// ignores SIGINT, say. The program's own handling is what the tests see.
// Async-signal-safe, for the child of a fork.
namespace {
void startAsFromAShell() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  // SIGKILL and SIGSTOP cannot be changed; those calls fail and are ignored.
  for (int number = 1; number < NSIG; ++number) ::sigaction(number, &byDefault, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}
}  // namespace

pid_t start(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& dir, int out, int err,
            bool controlling) {
  // Built before the fork, as the child must not allocate. argv and envp point into these strings,
  // which must not change any more.
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = env;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string failure = "e2e: cannot execute " + program + "\n";

  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    if (controlling)
      ::setsid();
    else
      ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl() took effect, no death signal would ever come. This and the
    // other exits use _exit(), so the child does not run TempRoot's destructor and delete the
    // parent's files.
    if (::getppid() != parent) ::_exit(127);
    startAsFromAShell();
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(controlling ? out : null, 0);
    // Works only after setsid() above: a session leader without a terminal can take one.
    if (controlling) ::ioctl(0, TIOCSCTTY, 0);
    ::dup2(out >= 0 ? out : null, 1);
    ::dup2(err >= 0 ? err : null, 2);
    ::close_range(3, ~0U, 0);
    if (::chdir(dir.c_str()) == 0) ::execve(program.c_str(), argv.data(), envp.data());
    (void)!::write(2, failure.data(), failure.size());
    ::_exit(127);
  }
  if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  // Also here, so that the group exists before the parent could signal it.
  if (pid > 0 && !controlling) ::setpgid(pid, pid);
  return pid;
}

void stop(pid_t pid) {
  // kill() with 0 would signal the tests' own process group, and with -1 every process it may
  // reach.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

bool awaitListener(int port, pid_t pid, std::chrono::milliseconds limit) {
  for (auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
    if (int fd = loopback::connected(port); fd >= 0) {
      ::close(fd);
      return true;
    }
    // Anything but 0 means that the process has ended, and was reaped here, or cannot be waited
    // for.
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

int reservePort(int& port) {
  // Port 0 lets the kernel choose. The port stays reserved while the returned descriptor is open,
  // and closing it is up to the caller.
  port = 0;
  int fd = loopback::bound(SOCK_STREAM, port, AF_INET, SO_REUSEPORT);
  if (fd < 0) ADD_FAILURE() << "cannot reserve a loopback port: " << std::strerror(errno);
  return fd;
}

}  // namespace e2e
