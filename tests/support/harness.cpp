#include "support/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBasePath = "/usr/bin:/bin";

// Everything a test process writes lives under one directory, removed when
// the process ends.
class TempRoot {
 public:
  TempRoot() {
    std::string pattern = (fs::temp_directory_path() / "quorvandel-e2e.XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempRoot() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string describe(const std::string& program, const std::vector<std::string>& args) {
  std::string text = program;
  for (const std::string& arg : args) text += " '" + arg + "'";
  return text;
}

// Starts a program with exactly `env`, stdin on /dev/null and stdout and
// stderr on the given descriptors (-1: /dev/null). It gets a process group of
// its own, so that a time-out can kill whatever it started, and it dies with
// the test process, so that a crashed test leaves no server behind.
pid_t start(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& dir, int out, int err) {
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
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(out >= 0 ? out : null, 1);
    ::dup2(err >= 0 ? err : null, 2);
    ::close_range(3, ~0U, 0);
    if (::chdir(dir.c_str()) == 0) ::execve(program.c_str(), argv.data(), envp.data());
    (void)!::write(2, failure.data(), failure.size());
    ::_exit(127);
  }
  if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  // Also here, so that the group exists before the parent could signal it.
  if (pid > 0) ::setpgid(pid, pid);
  return pid;
}

// ends[0] is read by the test, ends[1] written by the program: a pipe, or
// a pseudo-terminal that passes output unchanged.
bool openStream(int ends[2], bool terminal) {
  if (!terminal) return ::pipe2(ends, O_CLOEXEC) == 0;
  if (::openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0) return false;
  termios mode{};
  ::tcgetattr(ends[1], &mode);
  mode.c_oflag &= ~OPOST;
  ::tcsetattr(ends[1], TCSANOW, &mode);
  ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return true;
}

int statusOf(int raw) { return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw); }

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Waits until something listens on the loopback port, or the process that
// should listen there has ended.
bool awaitListener(int port, pid_t pid, milliseconds limit) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  for (auto deadline = Clock::now() + limit; Clock::now() < deadline;) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) return true;
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Starts a test server that prints the port it listens on as its first
// line. Its stderr is the test's, where a bad argument or script line shows up.
pid_t startServer(const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir, int& port) {
  int portPipe[2];
  if (::pipe2(portPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return -1;
  }
  pid_t pid = start(program, args, {"PATH=" + kBasePath}, dir, portPipe[1], 2);
  ::close(portPipe[1]);
  std::string line;
  pollfd p{portPipe[0], POLLIN, 0};
  char c;
  while (::poll(&p, 1, 10000) > 0 && ::read(portPipe[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(portPipe[0]);
  port = std::atoi(line.c_str());
  if (port <= 0) ADD_FAILURE() << program << " reported no port; its stderr says why";
  return pid;
}

// The files a server names LOGDIR/<prefix>1, <prefix>2, ... up to the first gap.
std::vector<std::string> numberedFiles(const std::string& prefix) {
  std::vector<std::string> all;
  for (;;) {
    std::string path = prefix + std::to_string(all.size() + 1);
    if (!fs::exists(path)) return all;
    all.push_back(readFile(path));
  }
}

}  // namespace

std::string testDir() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-tests";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  std::string dir = tempRoot() + "/" + name;
  fs::create_directories(dir);
  return dir;
}

Spawned::Spawned(const std::vector<std::string>& args, const Env& env, const std::string& program,
                 Streams streams)
    : what_(describe(program, args)) {
  Env full{{"HOME", testDir()}, {"PATH", kBasePath}};
  for (const auto& [name, value] : env) full[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : full) {
    if (value) entries.push_back(name + "=" + *value);
  }

  int outPipe[2], errPipe[2] = {-1, -1};
  bool merged = streams == Streams::Merged || streams == Streams::OneTerminal;
  if (!openStream(outPipe, streams == Streams::Terminals || streams == Streams::OneTerminal) ||
      (!merged && !openStream(errPipe, streams != Streams::Separate))) {
    ADD_FAILURE() << "pipe or pseudo-terminal: " << std::strerror(errno);
    return;
  }
  int errWriter = merged ? outPipe[1] : errPipe[1];
  pid_ = start(program, args, entries, testDir(), outPipe[1], errWriter);
  ::close(outPipe[1]);
  if (errPipe[1] >= 0) ::close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
}

Spawned::~Spawned() {
  if (pid_ > 0 && !status_) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

// Reads both pipes as bytes arrive, so a program that fills one of them while
// the test waits on the other never blocks.
void Spawned::pump(Clock::time_point deadline, const std::function<bool()>& done) {
  struct Stream {
    int* fd;
    std::string* bytes;
  };
  Stream streams[] = {{&out_, &outBytes_}, {&err_, &errBytes_}};
  while (!done() && (out_ >= 0 || err_ >= 0)) {
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2];
    nfds_t count = 0;
    for (const Stream& s : streams) {
      if (*s.fd >= 0) fds[count++] = {*s.fd, POLLIN, 0};
    }
    if (::poll(fds, count, static_cast<int>(left.count())) <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      for (const Stream& s : streams) {
        if (*s.fd != fds[i].fd) continue;
        char buffer[65536];
        ssize_t n = ::read(*s.fd, buffer, sizeof buffer);
        if (n > 0) {
          s.bytes->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {  // a pseudo-terminal ends in EIO
          ::close(*s.fd);
          *s.fd = -1;
        }
      }
    }
  }
}

std::string Spawned::take() {
  std::string fresh = outBytes_.substr(taken_);
  taken_ = outBytes_.size();
  return fresh;
}

std::string Spawned::readFor(milliseconds window) {
  pump(Clock::now() + window, [] { return false; });
  return take();
}

std::string Spawned::readUntil(std::string_view needle, milliseconds limit) {
  pump(Clock::now() + limit, [&] { return outBytes_.find(needle, taken_) != std::string::npos; });
  return take();
}

Outcome Spawned::wait(milliseconds limit) {
  auto deadline = Clock::now() + limit;
  pump(deadline, [] { return false; });
  while (!status_ && pid_ > 0) {
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = statusOf(raw);
    } else if (Clock::now() >= deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &raw, 0);
      status_ = statusOf(raw);
      ADD_FAILURE() << what_ << " was still running after " << limit.count() << " ms; killed it";
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  return Outcome{take(), errBytes_, status_.value_or(-1)};
}

std::string Spawned::errUntil(std::string_view needle, milliseconds limit) {
  pump(Clock::now() + limit, [&] { return errBytes_.find(needle) != std::string::npos; });
  return errBytes_;
}

void Spawned::signal(int number) {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

void Spawned::setColumns(unsigned short columns) {
  winsize size{.ws_row = 24, .ws_col = columns};
  if (::ioctl(err_ >= 0 ? err_ : out_, TIOCSWINSZ, &size) != 0)
    ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
}

Outcome run(const std::vector<std::string>& args, const Env& env, milliseconds limit,
            const std::string& program) {
  return Spawned(args, env, program).wait(limit);
}

Outcome runMerged(const std::vector<std::string>& args, const Env& env, milliseconds limit,
                  const std::string& program) {
  return Spawned(args, env, program, Spawned::Streams::Merged).wait(limit);
}

Outcome runOnTerminals(const std::vector<std::string>& args, const Env& env, milliseconds limit,
                       const std::string& program) {
  return Spawned(args, env, program, Spawned::Streams::Terminals).wait(limit);
}

std::string userAgentLine() { return "User-Agent: quorvandel/" QUORVANDEL_VERSION "\r\n"; }

std::string requestHead(std::string_view requestLine, std::string_view host, std::string_view after,
                        std::string_view credentials) {
  std::string head(requestLine);
  head.append("\r\nHost: ").append(host).append("\r\n").append(credentials);
  head.append(userAgentLine()).append("Accept-Encoding: gzip\r\n").append(after);
  return head.append("\r\n");
}

std::string escape(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': text += "\\\\"; break;
      case '\r': text += "\\r"; break;
      case '\n': text += "\\n"; break;
      case '\t': text += "\\t"; break;
      case '\0': text += "\\0"; break;
      default:
        if (byte < 0x20 || byte >= 0x7f) {
          text += "\\x";
          text += kHex[byte >> 4];
          text += kHex[byte & 0xf];
        } else {
          text += c;
        }
    }
  }
  return text;
}

std::string chunkedHead() {
  return "reply\nsend " + escape("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + "\n";
}

std::string chunk(std::string_view bytes) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", bytes.size());
  return "send " + escape(std::string(size) + "\r\n" + std::string(bytes) + "\r\n") + "\n";
}

std::string reply(std::string_view statusLine, const std::vector<std::string>& headers,
                  std::string_view body) {
  std::string bytes = std::string(statusLine) + "\r\n";
  for (const std::string& header : headers) bytes += header + "\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  bytes += body;
  return "reply\nsend " + escape(bytes) + "\n";
}

struct Gzip::State {
  z_stream z{};
};

Gzip::Gzip() : state_(std::make_unique<State>()) {
  deflateInit2(&state_->z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
}

Gzip::~Gzip() { deflateEnd(&state_->z); }

std::string Gzip::piece(std::string_view text) { return deflate(text, Z_SYNC_FLUSH); }

std::string Gzip::finish(std::string_view text) { return deflate(text, Z_FINISH); }

std::string Gzip::deflate(std::string_view text, int flush) {
  z_stream& z = state_->z;
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  ::deflate(&z, flush);
  out.resize(out.size() - z.avail_out);
  return out;
}

std::string gzipped(std::string_view text) { return Gzip().finish(text); }

ScriptedServer::ScriptedServer(std::string_view script, Family family, int port)
    : dir_(makeTempDir("server")), family_(family) {
  writeFile(dir_ + "/script", script);
  std::vector<std::string> args{dir_ + "/script", dir_};
  if (port != 0) args.insert(args.begin(), {"--port", std::to_string(port)});
  if (family == Family::IPv6) args.insert(args.begin(), "--ipv6");
  pid_ = startServer(SCRIPTED_SERVER_BIN, args, dir_, port_);
}

ScriptedServer::~ScriptedServer() {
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

namespace {

// One set of certificates serves every test of the process: the test CA, one
// server key, and a certificate for each variant.
const std::string& certificateDir() {
  static const std::string dir = [] {
    std::string d = tempRoot() + "/certificates";
    fs::create_directories(d);
    // api.example.test: the name behind the real proxies of the tests.
    writeFile(d + "/localhost.ext",
              "subjectAltName=DNS:localhost,DNS:api.example.test,IP:127.0.0.1\n");
    writeFile(d + "/wrong-host.ext", "subjectAltName=DNS:wrong.example.test\n");
    const std::string ec = "ec_paramgen_curve:prime256v1";
    auto signedByCA = [&](const std::string& name, const std::string& days, const std::string& ext,
                          const std::string& subject) {
      return std::vector<std::string>{"x509",     "-req",        "-in",    d + "/server.csr",
                                      "-CA",      d + "/ca.pem", "-CAkey", d + "/ca.key",
                                      "-days",    days,          "-subj",  subject,
                                      "-extfile", d + "/" + ext, "-out",   d + "/" + name + ".pem"};
    };
    const std::vector<std::vector<std::string>> steps = {
        {"req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout",
         d + "/ca.key", "-out", d + "/ca.pem", "-days", "3650", "-subj", "/CN=quorvandel test CA"},
        {"genpkey", "-algorithm", "EC", "-pkeyopt", ec, "-out", d + "/server.key"},
        {"req", "-new", "-key", d + "/server.key", "-subj", "/CN=localhost", "-out",
         d + "/server.csr"},
        signedByCA("valid", "30", "localhost.ext", "/CN=localhost"),
        signedByCA("wrong-host", "30", "wrong-host.ext", "/CN=wrong.example.test"),
        // Valid from now until a day ago: expired from the start.
        signedByCA("expired", "-1", "localhost.ext", "/CN=localhost"),
        {"req", "-x509", "-new", "-key", d + "/server.key", "-subj", "/CN=localhost", "-addext",
         "subjectAltName=DNS:localhost,IP:127.0.0.1", "-days", "30", "-out",
         d + "/self-signed.pem"},
    };
    for (const auto& step : steps) {
      Outcome made = run(step, {}, 30s, "/usr/bin/openssl");
      if (made.status != 0) ADD_FAILURE() << describe("openssl", step) << " failed:\n" << made.err;
    }
    return d;
  }();
  return dir;
}

std::string certificateFile(Certificate certificate) {
  switch (certificate) {
    case Certificate::Valid: return certificateDir() + "/valid.pem";
    case Certificate::WrongHost: return certificateDir() + "/wrong-host.pem";
    case Certificate::Expired: return certificateDir() + "/expired.pem";
    case Certificate::SelfSigned: return certificateDir() + "/self-signed.pem";
  }
  return "";
}

// A port of our own that nobody else can take until nginx listens on it:
// the socket holding it shares it through SO_REUSEPORT but never listens, so
// connections reach nginx alone.
int reservePort(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ADD_FAILURE() << "cannot reserve a loopback port: " << std::strerror(errno);
  }
  port = ntohs(address.sin_port);
  return fd;
}

// In the foreground, one process, every file in dir.
std::string nginxPreamble(const std::string& dir) {
  std::ostringstream c;
  c << "daemon off;\n"
    << "master_process off;\n"
    << (::geteuid() == 0 ? "user root;\n" : "") << "pid " << dir << "/nginx.pid;\n"
    << "error_log " << dir << "/error.log warn;\n"
    << "events { worker_connections 256; }\n";
  return c.str();
}

// A TLS front: the stream module takes TLS off and passes the bytes on.
std::string streamConfig(const std::string& dir, int port, int upstreamPort,
                         const std::string& certificate) {
  std::ostringstream c;
  c << "load_module /usr/lib/nginx/modules/ngx_stream_module.so;\n"
    << nginxPreamble(dir) << "stream {\n"
    << "  server {\n"
    << "    listen 127.0.0.1:" << port << " ssl reuseport;\n"
    << "    ssl_certificate " << certificate << ";\n"
    << "    ssl_certificate_key " << certificateDir() << "/server.key;\n"
    << "    proxy_pass 127.0.0.1:" << upstreamPort << ";\n"
    << "  }\n"
    << "}\n";
  return c.str();
}

std::string nginxConfig(const std::string& dir, int port, int upstreamPort,
                        const std::string& certificate) {
  std::ostringstream c;
  c << nginxPreamble(dir) << "http {\n"
    << "  access_log off;\n";
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    c << "  " << kind << "_temp_path " << dir << "/" << kind << ";\n";
  }
  c << "  gzip on;\n"
    << "  gzip_types *;\n"
    << "  gzip_proxied any;\n"
    << "  gzip_min_length 1;\n"
    << "  server {\n"
    << "    listen 127.0.0.1:" << port << " ssl http2 reuseport;\n"
    << "    ssl_certificate " << certificate << ";\n"
    << "    ssl_certificate_key " << certificateDir() << "/server.key;\n"
    << "    location / {\n"
    << "      proxy_pass http://127.0.0.1:" << upstreamPort << ";\n"
    << "      proxy_http_version 1.1;\n"
    << "      proxy_buffering off;\n"
    << "    }\n"
    << "  }\n"
    << "}\n";
  return c.str();
}

}  // namespace

Nginx::Nginx(int upstreamPort, Certificate certificate, Front front) : dir_(makeTempDir("nginx")) {
  int holder = reservePort(port_);
  auto config = front == Front::HTTP ? nginxConfig : streamConfig;
  writeFile(dir_ + "/nginx.conf", config(dir_, port_, upstreamPort, certificateFile(certificate)));
  pid_ = start("/usr/sbin/nginx",
               {"-p", dir_ + "/", "-c", dir_ + "/nginx.conf", "-e", dir_ + "/error.log"},
               {"PATH=" + kBasePath}, dir_, -1, 2);
  if (!awaitListener(port_, pid_, 10s)) {
    ADD_FAILURE() << "nginx did not start listening on port " << port_ << ":\n"
                  << readFile(dir_ + "/error.log");
  }
  ::close(holder);
}

Nginx::~Nginx() {
  stop(pid_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string Nginx::url() const { return "https://localhost:" + std::to_string(port_); }

std::string Nginx::addressURL() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string Nginx::caFile() { return certificateDir() + "/ca.pem"; }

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

namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Without root a user namespace grants the right to make the network
// namespace; our own ids are mapped into it so files keep their owners.
std::optional<std::string> enterUserAndNetworkNamespace() {
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
    return systemError("unshare(CLONE_NEWUSER|CLONE_NEWNET)");
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
  std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
  return std::nullopt;
}

// A new network namespace holds only "lo", and down.
std::optional<std::string> enterOwnNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    std::string asRoot = systemError("unshare(CLONE_NEWNET)");
    if (auto failure = enterUserAndNetworkNamespace()) return asRoot + "; " + *failure;
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return systemError("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::optional<std::string> failure;
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    failure = systemError("SIOCGIFFLAGS lo");
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) failure = systemError("SIOCSIFFLAGS lo up");
  }
  ::close(fd);
  return failure;
}

void isolateOrFail() {
  static const std::optional<std::string> failure = enterOwnNetwork();
  if (failure)
    FAIL() << "cannot isolate this test in a network namespace of its own, so it does not run: "
           << *failure;
}

}  // namespace

Isolated::Isolated() { isolateOrFail(); }

}  // namespace e2e
