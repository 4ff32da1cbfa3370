/*
 * Writes to a descriptor in two ways: write loops until both pieces are out or an error stops it,
 * while writeNow makes one attempt and reports how much went. write uses fd_ itself; writeNow
 * prefers the separate description that the constructor opens for a terminal, and without one
 * polls fd_ first.
 */
#include "base/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/fd.h"

namespace quorvandel {

DescriptorStream::DescriptorStream(int fd, bool terminal) : fd_(fd), group_(::getpgrp()) {
  if (!terminal) return;
  // Opening the terminal anew makes a description of its own, whose
  // O_NONBLOCK no other process sees.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  // A failed open leaves -1, which sends writeNow down its poll path.
  nonBlocking_ = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

DescriptorStream::~DescriptorStream() {
  if (nonBlocking_ >= 0) ::close(nonBlocking_);
}

bool DescriptorStream::write(std::string_view a, std::string_view b) {
  iovec iov[2] = {{const_cast<char*>(a.data()), a.size()}, {const_cast<char*>(b.data()), b.size()}};
  iovec* next = iov;
  int count = 2;
  while (count > 0) {
    if (next->iov_len == 0) {
      ++next, --count;
      continue;
    }
    ssize_t n = ::writev(fd_, next, count);
    if (n < 0) {
      // A full non-blocking descriptor is retried only if room comes before the deadline;
      // otherwise errno stays set for the caller.
      if (errno == EINTR || (errno == EAGAIN && readyBefore(fd_, POLLOUT, deadline_))) continue;
      return false;
    }
    // If "ab" and "cd" are pending and n is 3, the first piece is used up and the second keeps
    // "d".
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

std::size_t DescriptorStream::writeNow(std::string_view bytes) noexcept {
  int saved = errno;
  int fd = nonBlocking_;
  if (fd < 0) {
    // Room for a few bytes: the few that the callers write.
    pollfd p{.fd = fd_, .events = POLLOUT, .revents = 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLOUT)) return 0;
    fd = fd_;
  }
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  errno = saved;
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

unsigned DescriptorStream::columns() {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool DescriptorStream::foreground() noexcept {
  int saved = errno;
  pid_t owner = ::tcgetpgrp(fd_);
  // ENOTTY covers a pipe as well as a terminal that is not the controlling one; any other failure
  // counts as background.
  bool ours = owner == group_ || (owner < 0 && errno == ENOTTY);
  errno = saved;
  return ours;
}

bool sameTerminal(int a, int b) {
  unsigned devices[2] = {};
  return ::ioctl(a, TIOCGDEV, &devices[0]) == 0 && ::ioctl(b, TIOCGDEV, &devices[1]) == 0 &&
         devices[0] == devices[1];
}

void holdIfClosed(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  int held = ::open("/dev/null", O_RDONLY);
  // open takes the lowest free number: with 0 and 2 both closed, a call for 2 gets 0, which is
  // copied to 2 and closed.
  if (held >= 0 && held != fd) {
    ::dup2(held, fd);
    ::close(held);
  }
}

}  // namespace quorvandel
