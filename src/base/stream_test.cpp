#include "base/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace quorvandel {
namespace {

// A terminal that nobody reads fills up, and one whose output is stopped
// (Ctrl-S) takes nothing at all: a write that must not wait then takes what
// fits and returns at once, and the terminal's own description stays
// blocking for everyone else.
TEST(DescriptorStream, WriteNowNeverWaits) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    DescriptorStream terminal(slave, true);
    const std::string block(4096, 'x');
    std::size_t total = 0;
    for (std::size_t n; (n = terminal.writeNow(block)) > 0;) total += n;
    EXPECT_GT(total, 0u);
    EXPECT_EQ(::fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
    // A terminal that is not the process's controlling one has no say.
    EXPECT_TRUE(terminal.foreground());
  }
  ::close(master);
  ::close(slave);
  // The kernel moves a full terminal's buffer on by itself, so that a byte
  // may fit again a moment later; a stopped one takes none for certain.
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    DescriptorStream terminal(slave, true);
    ASSERT_EQ(::tcflow(slave, TCOOFF), 0);
    EXPECT_EQ(terminal.writeNow("\n"), 0u);
    ASSERT_EQ(::tcflow(slave, TCOON), 0);
    EXPECT_EQ(terminal.writeNow("\n"), 1u);
  }
  ::close(master);
  ::close(slave);
}

TEST(DescriptorStream, WritesWhole) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    DescriptorStream pipe(ends[1], false);
    EXPECT_TRUE(pipe.write("ab", "cd"));
    EXPECT_TRUE(pipe.foreground());
    EXPECT_EQ(pipe.columns(), 0u);
  }
  char got[8] = {};
  EXPECT_EQ(::read(ends[0], got, sizeof got), 4);
  EXPECT_STREQ(got, "abcd");
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace quorvandel
