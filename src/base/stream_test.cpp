#include "base/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace quorvandel {
namespace {

using namespace std::chrono_literals;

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

// Another program may leave a pipe it shares with this one non-blocking. A
// write that finds it full waits for the reader and goes on, until the
// deadline; a reader that takes nothing until then fails it.
TEST(DescriptorStream, WaitsForRoomUntilTheDeadline) {
  struct Case {
    std::string name;
    std::chrono::milliseconds readerAfter;  // 0: never
    std::chrono::milliseconds limit;
    bool whole;
  } cases[] = {
      {"a slow reader", 300ms, 5s, true},
      {"no reader", 0ms, 500ms, false},
  };
  const std::string answer(300'000, 'a');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    std::string got;
    std::thread reader([&] {
      if (c.readerAfter == 0ms) return;
      std::this_thread::sleep_for(c.readerAfter);
      ::fcntl(ends[0], F_SETFL, 0);
      char buffer[4096];
      for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    });
    DescriptorStream out(ends[1], false);
    const auto start = Stream::Clock::now();
    out.setDeadline(start + c.limit);
    errno = 0;
    EXPECT_EQ(out.write(answer, "\n"), c.whole);
    const auto took = Stream::Clock::now() - start;
    if (c.whole) {
      EXPECT_LT(took, c.limit);
    } else {
      EXPECT_EQ(errno, ETIMEDOUT);
      EXPECT_GE(took, c.limit);
      EXPECT_LT(took, c.limit + 500ms);
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    if (c.whole) {
      EXPECT_EQ(got, answer + "\n");
    }
  }
}

// Standard output and standard error are one terminal when they reach one
// device, however each was opened.
TEST(SameTerminal, OneDeviceHoweverOpened) {
  int master = -1, slave = -1, otherMaster = -1, otherSlave = -1, ends[2];
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::pipe(ends), 0);
  const int copy = ::dup(slave);
  const int reopened = ::open(::ttyname(slave), O_WRONLY | O_NOCTTY);
  const int null = ::open("/dev/null", O_WRONLY);
  struct Case {
    std::string name;
    int a, b;
    bool same;
  } cases[] = {
      {"one descriptor", slave, slave, true},
      {"a copy", slave, copy, true},
      {"opened again by its path", slave, reopened, true},
      {"two terminals", slave, otherSlave, false},
      {"a terminal and a pipe", slave, ends[1], false},
      {"one pipe", ends[1], ends[1], false},
      {"one device that is no terminal", null, null, false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameTerminal(c.a, c.b), c.same) << c.name;
  for (int fd : {master, slave, otherMaster, otherSlave, ends[0], ends[1], copy, reopened, null})
    ::close(fd);
}

}  // namespace
}  // namespace quorvandel
