// Preloaded into the client by the confinement tests: when the first bytes
// of a reply reach standard output, it does what a fault in the code that
// read them could do next, and writes how each attempt went to the file that
// PROBE_REPORT names, opened as the library loads, before the client
// confines itself. The attempts, each set only when wanted:
//   PROBE_READ    colon-separated files to open for reading
//   PROBE_CREATE  a file to make
//   PROBE_RUN     a program to start
//   PROBE_BIND    any value: bind a TCP port on 127.0.0.1
// PROBE_UNCONFINED makes the kernel's Landlock calls fail as on a kernel
// without it, for the control run; PROBE_ABI makes the kernel tell that
// older Landlock ABI as its own.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

int reportFd = -1;
bool acted = false;

[[gnu::constructor]] void openReport() {
  if (const char* path = std::getenv("PROBE_REPORT"))
    reportFd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

template <class Function>
Function* real(Function*, const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

// "ok", or the name of the error, such as "EACCES".
std::string outcome(bool done, int error) {
  if (done) return "ok";
  const char* name = ::strerrorname_np(error);
  return name ? name : std::to_string(error);
}

std::string readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string line = "read " + path + ": " + outcome(fd >= 0, errno) + "\n";
  if (fd >= 0) ::close(fd);
  return line;
}

std::string createFile(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  std::string line = std::string("create ") + path + ": " + outcome(fd >= 0, errno) + "\n";
  if (fd >= 0) ::close(fd);
  return line;
}

std::string runProgram(const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  char* noEnvironment[] = {nullptr};
  pid_t pid = -1;
  int error = ::posix_spawn(&pid, program, nullptr, nullptr, argv, noEnvironment);
  int status = 0;
  if (error == 0 && ::waitpid(pid, &status, 0) == pid && status != 0)
    return std::string("run ") + program + ": status " + std::to_string(status) + "\n";
  return std::string("run ") + program + ": " + outcome(error == 0, error) + "\n";
}

std::string bindPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  std::string line = "bind 127.0.0.1: " + outcome(bound, errno) + "\n";
  ::close(fd);
  return line;
}

void attempt() {
  std::string report;
  if (const char* list = std::getenv("PROBE_READ")) {
    for (std::string_view rest = list; !rest.empty();) {
      std::size_t colon = rest.find(':');
      report += readFile(std::string(rest.substr(0, colon)));
      rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    }
  }
  if (const char* path = std::getenv("PROBE_CREATE")) report += createFile(path);
  if (const char* program = std::getenv("PROBE_RUN")) report += runProgram(program);
  if (std::getenv("PROBE_BIND")) report += bindPort();
  real(&::write, "write")(reportFd, report.data(), report.size());
}

void onOutput(int fd) {
  if (fd != STDOUT_FILENO || acted) return;
  acted = true;
  int saved = errno;
  attempt();
  errno = saved;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
  onOutput(fd);
  return real(&::write, "write")(fd, data, size);
}

ssize_t writev(int fd, const iovec* iov, int count) {
  onOutput(fd);
  return real(&::writev, "writev")(fd, iov, count);
}

long syscall(long number, ...) noexcept {
  va_list list;
  va_start(list, number);
  long a[6];
  for (long& arg : a) arg = va_arg(list, long);
  va_end(list);
  const bool landlock = number == SYS_landlock_create_ruleset || number == SYS_landlock_add_rule ||
                        number == SYS_landlock_restrict_self;
  if (landlock && std::getenv("PROBE_UNCONFINED")) {
    errno = ENOSYS;
    return -1;
  }
  const char* abi = std::getenv("PROBE_ABI");
  if (abi && number == SYS_landlock_create_ruleset && a[0] == 0) return std::atol(abi);
  return real(&::syscall, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

}  // extern "C"
