#pragma once
// An owner of an open file descriptor.

#include <unistd.h>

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

}  // namespace quorvandel
