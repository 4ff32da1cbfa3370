#include "base/output.h"

#include <sys/uio.h>

#include <cerrno>
#include <string>

namespace quorvandel {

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

bool printLine(int fd, std::initializer_list<std::string_view> pieces) {
  std::string line;
  bool first = true;
  for (std::string_view piece : pieces) {
    if (!first) line += ' ';
    line += piece;
    first = false;
  }
  line += '\n';
  return writeAll(fd, line);
}

}  // namespace quorvandel
