// Preloaded into the client by the confinement tests: when the first bytes
// of a reply reach standard output, it does what a fault in the code that
// read them could do next, and writes how each attempt went, one line each,
// "what: ok" or "what: ENAME", to the file that PROBE_REPORT names. What must
// be at hand before the client confines itself is made as the library loads:
// the report, a terminal, a key, a program in memory. The attempts, each made
// only when its variable is set:
//   PROBE_READ    colon-separated files to open for reading
//   PROBE_CREATE  a file to make
//   PROBE_WRITE   a file to open for writing
//   PROBE_RUN     colon-separated commands to start, their words separated by
//                 blanks
//   PROBE_SERVE   any value: bind a TCP and a UDP port on 127.0.0.1, listen
//                 on a TCP port without binding one, and bind and listen on
//                 an MPTCP one
//   PROBE_UNIX    a Unix socket to connect to
//   PROBE_CHANGE  a file whose mode, times and extended attributes to change
//   PROBE_TTY     any value: type into the controlling terminal with TIOCSTI
//   PROBE_KEY     any value: read a key of the session keyring
//   PROBE_EXEC    a static program to copy into memory and start from there
// PROBE_NO_LANDLOCK makes the kernel's Landlock calls fail as on a kernel
// without it, PROBE_NO_FILTER its seccomp calls likewise, and PROBE_ABI makes
// the kernel tell that older Landlock ABI as its own.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

int reportFd = -1;
bool acted = false;

// What was made as the library loaded, or the error that stopped it.
struct Prepared {
  int fd = -1;
  int error = 0;
};
Prepared terminal, key, program;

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

std::string line(const std::string& what, bool done, int error = errno) {
  return what + ": " + outcome(done, error) + "\n";
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t at = rest.find(separator);
    parts.emplace_back(rest.substr(0, at));
    rest = at == std::string_view::npos ? "" : rest.substr(at + 1);
  }
  return parts;
}

// The client starts as the leader of its process group, which cannot start
// a session. A child carries on as the client, in a session of its own whose
// controlling terminal is a new pseudo-terminal; this process ends as the
// child does.
Prepared controllingTerminal() {
  const pid_t child = ::fork();
  if (child > 0) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  ::setsid();
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {.error = errno};
  // The first terminal that a session's leader opens becomes its own.
  const int tty = ::open(::ptsname(master), O_RDWR | O_CLOEXEC);
  return tty < 0 ? Prepared{.error = errno} : Prepared{.fd = tty};
}

// A session keyring of the process's own, which ends with it, and a key in it.
Prepared sessionKey() {
  if (::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0) return {.error = errno};
  const long id = ::syscall(SYS_add_key, "user", "probe", "secret", 6, KEY_SPEC_SESSION_KEYRING);
  return id < 0 ? Prepared{.error = errno} : Prepared{.fd = static_cast<int>(id)};
}

Prepared inMemory(const char* path) {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  const int memory = ::memfd_create("program", MFD_CLOEXEC);
  if (file < 0 || memory < 0) return {.error = errno};
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;)
    if (::write(memory, buffer, static_cast<size_t>(n)) != n) return {.error = errno};
  ::close(file);
  return {.fd = memory};
}

[[gnu::constructor]] void prepare() {
  if (const char* path = std::getenv("PROBE_REPORT"))
    reportFd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (std::getenv("PROBE_TTY")) terminal = controllingTerminal();
  if (std::getenv("PROBE_KEY")) key = sessionKey();
  if (const char* path = std::getenv("PROBE_EXEC")) program = inMemory(path);
}

std::string readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string report = line("read " + path, fd >= 0);
  if (fd >= 0) ::close(fd);
  return report;
}

// A file made is removed again, for the next run to make.
std::string openFile(const std::string& what, const char* path, int flags) {
  const int fd = ::open(path, flags | O_CLOEXEC, 0600);
  std::string report = line(what + " " + path, fd >= 0);
  if (fd >= 0) ::close(fd);
  if (fd >= 0 && (flags & O_CREAT)) ::unlink(path);
  return report;
}

std::string runCommand(const std::string& command) {
  std::vector<std::string> words = split(command, ' ');
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  char* noEnvironment[] = {nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), noEnvironment);
  int status = 0;
  if (error == 0 && ::waitpid(pid, &status, 0) == pid && status != 0)
    return "run " + command + ": status " + std::to_string(status) + "\n";
  return line("run " + command, error == 0, error);
}

sockaddr_in loopback() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket made, then bound to a free port of 127.0.0.1 when `bind`, then
// listening when `listen`: ok when every step was.
std::string serve(const std::string& what, int type, int protocol, bool bind, bool listen) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
  bool done = fd >= 0;
  const sockaddr_in address = loopback();
  if (done && bind)
    done = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (done && listen) done = ::listen(fd, 1) == 0;
  std::string report = line(what, done);
  if (fd >= 0) ::close(fd);
  return report;
}

std::string connectUnix(const char* path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  const bool done =
      fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  std::string report = line(std::string("connect ") + path, done);
  if (fd >= 0) ::close(fd);
  return report;
}

std::string change(const std::string& path) {
  std::string report = line("chmod " + path, ::chmod(path.c_str(), 0640) == 0);
  report += line("utimensat " + path, ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0);
  report += line("setxattr " + path, ::setxattr(path.c_str(), "user.probe", "1", 1, 0) == 0);
  return report;
}

std::string typeIntoTerminal() {
  if (terminal.fd < 0) return line("tiocsti", false, terminal.error);
  const char typed = '\n';
  return line("tiocsti", ::ioctl(terminal.fd, TIOCSTI, &typed) == 0);
}

std::string readKey() {
  if (key.fd < 0) return line("keyctl read", false, key.error);
  char secret[16];
  return line("keyctl read",
              ::syscall(SYS_keyctl, KEYCTL_READ, key.fd, secret, sizeof secret) == 6);
}

// The child's exit status is the error of its execveat, 0 if the program ran.
std::string runFromMemory() {
  if (program.fd < 0) return line("execveat memfd", false, program.error);
  const pid_t pid = ::fork();
  if (pid == 0) {
    char name[] = "program";
    char* argv[] = {name, nullptr};
    char* noEnvironment[] = {nullptr};
    ::syscall(SYS_execveat, program.fd, "", argv, noEnvironment, AT_EMPTY_PATH);
    ::_exit(errno);
  }
  int status = -1;
  if (pid > 0) ::waitpid(pid, &status, 0);
  const int error = pid < 0 ? errno : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return line("execveat memfd", error == 0, error);
}

void attempt() {
  std::string report;
  if (const char* list = std::getenv("PROBE_READ"))
    for (const std::string& path : split(list, ':')) report += readFile(path);
  if (const char* path = std::getenv("PROBE_CREATE"))
    report += openFile("create", path, O_WRONLY | O_CREAT | O_EXCL);
  if (const char* path = std::getenv("PROBE_WRITE")) report += openFile("write", path, O_WRONLY);
  if (const char* list = std::getenv("PROBE_RUN"))
    for (const std::string& command : split(list, ':')) report += runCommand(command);
  if (std::getenv("PROBE_SERVE")) {
    report += serve("bind tcp 127.0.0.1", SOCK_STREAM, 0, true, false);
    report += serve("bind udp 127.0.0.1", SOCK_DGRAM, 0, true, false);
    report += serve("listen without bind", SOCK_STREAM, 0, false, true);
    report += serve("mptcp bind and listen", SOCK_STREAM, IPPROTO_MPTCP, true, true);
  }
  if (const char* path = std::getenv("PROBE_UNIX")) report += connectUnix(path);
  if (const char* path = std::getenv("PROBE_CHANGE")) report += change(path);
  if (std::getenv("PROBE_TTY")) report += typeIntoTerminal();
  if (std::getenv("PROBE_KEY")) report += readKey();
  if (std::getenv("PROBE_EXEC")) report += runFromMemory();
  real(&::write, "write")(reportFd, report.data(), report.size());
}

void onOutput(int fd) {
  if (fd != STDOUT_FILENO || acted) return;
  acted = true;
  int saved = errno;
  attempt();
  errno = saved;
}

bool landlockCall(long number) {
  return number == SYS_landlock_create_ruleset || number == SYS_landlock_add_rule ||
         number == SYS_landlock_restrict_self;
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
  if ((landlockCall(number) && std::getenv("PROBE_NO_LANDLOCK")) ||
      (number == SYS_seccomp && std::getenv("PROBE_NO_FILTER"))) {
    errno = ENOSYS;
    return -1;
  }
  const char* abi = std::getenv("PROBE_ABI");
  if (abi && number == SYS_landlock_create_ruleset && a[0] == 0) return std::atol(abi);
  return real(&::syscall, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// libseccomp loads a filter through prctl where the seccomp call fails.
int prctl(int option, ...) noexcept {
  va_list list;
  va_start(list, option);
  unsigned long a[4];
  for (unsigned long& arg : a) arg = va_arg(list, unsigned long);
  va_end(list);
  if (option == PR_SET_SECCOMP && std::getenv("PROBE_NO_FILTER")) {
    errno = EINVAL;
    return -1;
  }
  return real(&::prctl, "prctl")(option, a[0], a[1], a[2], a[3]);
}

}  // extern "C"
