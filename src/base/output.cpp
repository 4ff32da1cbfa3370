#include "base/output.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>

#include "base/terminal.h"
#include "base/waiting.h"

namespace quorvandel {

namespace {

constexpr int kStdout = 1;
constexpr int kStderr = 2;

constinit Output gOutput;

// False with errno set when the descriptor takes no more.
bool writeAll(int fd, std::string_view a, std::string_view b) {
  iovec iov[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
  iovec* next = iov;
  int count = 2;
  while (count > 0) {
    if (next->iov_len == 0) {
      ++next, --count;
      continue;
    }
    ssize_t n = ::writev(fd, next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (auto left = static_cast<std::size_t>(n); left > 0;) {
      std::size_t step = std::min(left, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + step;
      next->iov_len -= step;
      left -= step;
      if (next->iov_len == 0) ++next, --count;
    }
  }
  return true;
}

void holdIfClosed(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  int held = ::open("/dev/null", O_RDONLY);
  if (held >= 0 && held != fd) {
    ::dup2(held, fd);
    ::close(held);
  }
}

}  // namespace

Output& output() { return gOutput; }

// Writes a held carriage return as what it turned out to be: alone. A
// failure there belongs to standard output, whose next write reports it.
void Output::releaseHeldReturn() {
  if (!heldReturn_) return;
  heldReturn_ = false;
  outMidLine_ = 1;
  (void)writeAll(kStdout, neutralise("\r"), {});
}

// a and b are neutralised as one text, so that a carriage return ending a
// and a line feed starting b count as one line end; so do a carriage return
// ending one write to standard output and a line feed starting the next.
bool Output::writeTo(int fd, std::string_view a, std::string_view b) {
  endWaiting();
  if (!terminal_[fd]) return writeAll(fd, a, b);
  if (fd == kStderr) releaseHeldReturn();
  std::string text = fd == kStdout && heldReturn_ ? "\r" : "";
  heldReturn_ = false;
  text += a;
  text += b;
  if (fd == kStdout && text.ends_with('\r')) {
    text.pop_back();
    heldReturn_ = true;
  }
  std::string shown = neutralise(text);
  bool written = writeAll(fd, shown, {});
  if (fd == kStdout && !shown.empty()) outMidLine_ = shown.back() != '\n';
  return written;
}

void Output::setUp(bool stdoutIsTerminal, bool stderrIsTerminal) {
  holdIfClosed(kStdout);
  holdIfClosed(kStderr);
  terminal_[kStdout] = stdoutIsTerminal;
  terminal_[kStderr] = stderrIsTerminal;
}

Result<> Output::out(std::string_view a, std::string_view b) {
  if (writeTo(kStdout, a, b)) return {};
  if (errno == EPIPE) return fail("broken pipe", Error::Kind::BrokenPipe);
  return std::unexpected(systemError("write standard output", errno));
}

void Output::err(std::string_view a, std::string_view b) { (void)writeTo(kStderr, a, b); }

void Output::errorLine(std::string_view message) { err("error: " + std::string(message), "\n"); }

// The text is fixed and holds no control character, so it is written as it
// is, without the allocation that a terminal's neutraliser would make.
void Output::outOfMemory() noexcept {
  constexpr std::string_view kLine = "error: out of memory\n";
  eraseWaitingLine();
  (void)!::write(kStderr, kLine.data(), kLine.size());
}

void Output::leaveLinesClean() noexcept {
  eraseWaitingLine();
  if (!outMidLine_) return;
  outMidLine_ = 0;
  (void)!::write(kStdout, "\n", 1);
}

Result<> printLines(std::initializer_list<std::initializer_list<std::string_view>> lines) {
  for (const auto& pieces : lines) {
    std::string line;
    bool first = true;
    for (std::string_view piece : pieces) {
      if (!first) line += ' ';
      line += piece;
      first = false;
    }
    if (auto written = writeOut(line, "\n"); !written) return written;
  }
  return {};
}

}  // namespace quorvandel
