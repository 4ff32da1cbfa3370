/*
 * Starts a program on pipes or pseudo-terminals and gathers its output while the test waits. The
 * reading methods all go through one poll loop, pump, which fills a buffer for each stream; stdout
 * is then handed out piece by piece, stderr as a whole. The exit status is collected in wait, and
 * once it is set neither signal nor the destructor uses the process id again, since the system may
 * have given it to another process.
 */
#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "support/internal.h"

namespace e2e {
namespace {

// ends[0] is read by the test, ends[1] written by the program: a pipe, or
// a pseudo-terminal that passes output unchanged.
bool openStream(int ends[2], bool terminal) {
  // Close-on-exec matters for the writing end: a copy inherited by another program would keep the
  // stream open after this one has exited, and the reader would not see its end.
  if (!terminal) return ::pipe2(ends, O_CLOEXEC) == 0;
  if (::openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0) return false;
  termios mode{};
  ::tcgetattr(ends[1], &mode);
  // OPOST is the terminal's output processing, which would turn each line feed into CR LF.
  mode.c_oflag &= ~OPOST;
  ::tcsetattr(ends[1], TCSANOW, &mode);
  ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  return true;
}

// An exit code of 3 stays 3; death by SIGKILL, signal 9, gives 137.
int statusOf(int raw) { return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw); }

}  // namespace

std::string testDir() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-tests";
  // Names of parameterized tests contain slashes, which would make nested directories:
  // "All/Suite.Case/0" becomes "All_Suite.Case_0".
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
  // A std::nullopt replaces the base value in the map, and the loop below then skips the name,
  // which is how a variable is removed.
  for (const auto& [name, value] : env) full[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : full) {
    if (value) entries.push_back(name + "=" + *value);
  }

  int outPipe[2], errPipe[2] = {-1, -1};
  const bool controlling = streams == Streams::ControllingTerminal;
  // When merged, errPipe stays at -1 and both streams share outPipe, so the output of both ends up
  // in outBytes_ and errBytes_ stays empty.
  bool merged = streams == Streams::Merged || streams == Streams::OneTerminal || controlling;
  if (!openStream(outPipe, streams == Streams::Terminals || streams == Streams::OneTerminal ||
                               controlling) ||
      (!merged && !openStream(errPipe, streams != Streams::Separate))) {
    ADD_FAILURE() << "pipe or pseudo-terminal: " << std::strerror(errno);
    return;
  }
  int errWriter = merged ? outPipe[1] : errPipe[1];
  pid_ = start(program, args, entries, testDir(), outPipe[1], errWriter, controlling);
  ::close(outPipe[1]);
  // The test must not keep a writing end of its own, or reading would not come to an end when the
  // program exits.
  if (errPipe[1] >= 0) ::close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
}

Spawned::~Spawned() {
  // The negative number addresses the whole process group, so jobs the program started in it end
  // too; waitpid then removes the zombie.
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
  // Pointers to the members, so that closing a stream below also marks it closed, as -1, for later
  // calls.
  Stream streams[] = {{&out_, &outBytes_}, {&err_, &errBytes_}};
  while (!done() && (out_ >= 0 || err_ >= 0)) {
    // Rounded up: 0.4 ms left would otherwise become 0 and end the wait early.
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2];
    nfds_t count = 0;
    for (const Stream& s : streams) {
      if (*s.fd >= 0) fds[count++] = {*s.fd, POLLIN, 0};
    }
    // A timeout or an interrupted poll goes back to the loop's head, where the condition and the
    // deadline are checked again.
    if (::poll(fds, count, static_cast<int>(left.count())) <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      // A hang-up or an error sets revents as well, and the read below then finds the end of the
      // stream.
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
  // With 12 bytes gathered and taken_ at 8, this returns the last 4 and moves taken_ to 12.
  std::string fresh = outBytes_.substr(taken_);
  taken_ = outBytes_.size();
  return fresh;
}

std::string Spawned::readFor(milliseconds window) {
  pump(Clock::now() + window, [] { return false; });
  return take();
}

std::string Spawned::readUntil(std::string_view needle, milliseconds limit) {
  // The search starts at taken_, so a needle already returned does not count again. The result may
  // run past the needle, and at the limit it is whatever came, so callers have to check it.
  pump(Clock::now() + limit, [&] { return outBytes_.find(needle, taken_) != std::string::npos; });
  return take();
}

Outcome Spawned::wait(milliseconds limit) {
  auto deadline = Clock::now() + limit;
  // Reading to the end comes before reaping, so a program with much to say cannot get stuck on a
  // full pipe.
  pump(deadline, [] { return false; });
  while (!status_ && pid_ > 0) {
    int raw = 0;
    // Tried before the deadline is looked at: a program that has exited is not reported as
    // running, even if a child of its own held the pipe open up to the limit.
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
  // The status is -1 if no program was started. A second call returns the same status and stderr,
  // but only new stdout.
  return Outcome{take(), errBytes_, status_.value_or(-1)};
}

std::string Spawned::errUntil(std::string_view needle, milliseconds limit) {
  pump(Clock::now() + limit, [&] { return errBytes_.find(needle) != std::string::npos; });
  return errBytes_;
}

void Spawned::closeOut() {
  // Bytes gathered earlier stay in outBytes_ for the next read.
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

void Spawned::signal(int number) {
  // Goes to the program alone, not to its group as the kills above do.
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

void Spawned::setColumns(unsigned short columns) {
  winsize size{.ws_row = 24, .ws_col = columns};
  // err_ is -1 when both streams share one terminal, which is then on out_. On a pipe the call
  // fails, and so does the test.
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

}  // namespace e2e
