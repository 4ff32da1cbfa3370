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

// Indexed by descriptor: set once by the entry, read by every write.
bool gTerminal[3] = {};
// Whether a terminal on standard output has a line begun and not ended; read
// by the signal handler.
volatile std::sig_atomic_t gOutMidLine = 0;
// A carriage return that ended the last write to a terminal on standard
// output, held back until what follows it is known: with a line feed it ends
// a line, alone it is shown as an escape.
bool gHeldReturn = false;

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

// Writes a held carriage return as what it turned out to be: alone.
bool releaseHeldReturn() {
  if (!gHeldReturn) return true;
  gHeldReturn = false;
  std::string shown = neutralise("\r");
  gOutMidLine = 1;
  return writeAll(kStdout, shown, {});
}

// a and b are neutralised as one text, so that a carriage return ending a
// and a line feed starting b count as one line end; so do a carriage return
// ending one write to standard output and a line feed starting the next.
bool writeTo(int fd, std::string_view a, std::string_view b) {
  endWaiting();
  if (!gTerminal[fd]) return writeAll(fd, a, b);
  if (fd == kStderr && !releaseHeldReturn()) return writeAll(fd, a, b);
  std::string text = fd == kStdout && gHeldReturn ? "\r" : "";
  gHeldReturn = false;
  text += a;
  text += b;
  if (fd == kStdout && text.ends_with('\r')) {
    text.pop_back();
    gHeldReturn = true;
  }
  std::string shown = neutralise(text);
  bool written = writeAll(fd, shown, {});
  if (fd == kStdout && !shown.empty()) gOutMidLine = shown.back() != '\n';
  return written;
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

void setUpStreams(bool stdoutIsTerminal, bool stderrIsTerminal) {
  holdIfClosed(kStdout);
  holdIfClosed(kStderr);
  gTerminal[kStdout] = stdoutIsTerminal;
  gTerminal[kStderr] = stderrIsTerminal;
}

Result<> writeOut(std::string_view a, std::string_view b) {
  if (writeTo(kStdout, a, b)) return {};
  if (errno == EPIPE) return fail("broken pipe", Error::Kind::BrokenPipe);
  return std::unexpected(systemError("write standard output", errno));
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

void writeErr(std::string_view a, std::string_view b) { (void)writeTo(kStderr, a, b); }

void leaveLinesClean() noexcept {
  eraseWaitingLine();
  if (!gOutMidLine) return;
  gOutMidLine = 0;
  (void)!::write(kStdout, "\n", 1);
}

}  // namespace quorvandel
