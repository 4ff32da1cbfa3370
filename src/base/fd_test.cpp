#include "base/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <string>

namespace quorvandel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A descriptor that is ready counts even once the deadline has passed; one
// that is not waits out the deadline and no more.
TEST(ReadyBefore, ReadyOrTheDeadline) {
  const struct {
    std::string name;
    short events;
    bool withByte;  // a byte waits in the pipe
    bool fill;      // the pipe holds all it can
    Clock::duration deadline;
    bool ready;
  } cases[] = {
      {"a byte to read", POLLIN, true, false, 5s, true},
      {"a byte to read, the deadline passed", POLLIN, true, false, -1s, true},
      {"nothing to read", POLLIN, false, false, 150ms, false},
      {"room to write, the deadline passed", POLLOUT, false, false, -1s, true},
      {"no room to write", POLLOUT, false, true, 150ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    const Fd in(ends[0]), out(ends[1]);
    if (c.withByte) {
      ASSERT_EQ(::write(out.get(), "x", 1), 1);
    }
    if (c.fill) {
      const std::string block(4096, 'x');
      while (::write(out.get(), block.data(), block.size()) > 0) {
      }
    }
    const int fd = c.events == POLLIN ? in.get() : out.get();
    const auto start = Clock::now();
    errno = 0;
    EXPECT_EQ(readyBefore(fd, c.events, start + c.deadline), c.ready);
    if (!c.ready) {
      EXPECT_EQ(errno, ETIMEDOUT);
      EXPECT_GE(Clock::now() - start, c.deadline);
      EXPECT_LT(Clock::now() - start, c.deadline + 2s);
    }
  }
}

}  // namespace
}  // namespace quorvandel
