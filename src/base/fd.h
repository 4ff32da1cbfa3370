#pragma once
// An owner of an open file descriptor, and waiting on one until a deadline.

#include <unistd.h>

#include <chrono>

namespace quorvandel {

// Closes the descriptor it holds, if any, when it goes out of scope. An error
// from close is ignored: the descriptors held this way are only read from,
// so no data can be lost there.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits until fd is ready for events (POLLIN, POLLOUT), or tells of an end
// or error that the next read or write reports. False with errno ETIMEDOUT
// once the deadline has passed, or with poll's own errno when it fails: a
// descriptor that still has room is ready even at the deadline.
bool readyBefore(int fd, short events, std::chrono::steady_clock::time_point deadline);

}  // namespace quorvandel
