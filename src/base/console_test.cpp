#include "base/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "fakes/stream.h"
#include "terminal_model.h"

namespace quorvandel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Clock::time_point gNow;
Clock::time_point fakeNow() { return gNow; }

using FakeStream = fakes::Stream;

// Standard output and standard error on one terminal window, as a person
// at a terminal has them.
struct Window {
  explicit Window(std::size_t rows = 24, std::size_t columns = 80, Charset charset = Charset::UTF8)
      : model(rows, columns),
        out(&model),
        err(&model),
        console(out, err,
                {.outTerminal = true,
                 .errTerminal = true,
                 .sameTerminal = true,
                 .charset = charset,
                 .errDecorated = true},
                fakeNow) {
    err.width = static_cast<unsigned>(columns);
    gNow = Clock::time_point(1000s);
    waiting = console.waitFor("the server", 15s);
  }

  // The exchange waits for `ms` more, telling the console every 50 ms.
  void wait(int ms) {
    ASSERT_NE(waiting, nullptr);
    for (int t = 0; t <= ms; t += 50, gNow += 50ms) (void)waiting->stillWaiting();
  }

  terminal::Model model;
  FakeStream out, err;
  Console console;
  WaitObserver* waiting;
};

TEST(Console, PipesAndFilesGetEveryByteAndNothingMore) {
  FakeStream out, err;
  Console console(out, err, {}, fakeNow);
  EXPECT_EQ(console.waitFor("the server", 15s), nullptr);
  const std::string bytes = "\x1b]0;t\x07 caf\xc3\xa9 \x9b\r";
  ASSERT_TRUE(console.out(bytes, "\n"));
  ASSERT_TRUE(console.out(bytes));
  console.errorLine(bytes);
  EXPECT_FALSE(console.showsHints());
  console.onSignal(SIGTERM);
  console.finish();
  EXPECT_EQ(out.written, bytes + "\n" + bytes);
  EXPECT_EQ(err.written, "error: " + bytes + "\n");
  EXPECT_EQ(out.nowCalls + err.nowCalls, 0);
}

TEST(Console, TerminalIsShownOutsideBytesInItsCharset) {
  struct Case {
    Charset charset;
    std::string out, shown;
  } cases[] = {
      {Charset::UTF8, "\u201b2J caf\u00e9\u2019", "\u201b2J caf\u00e9\u2019"},
      {Charset::EightBit, "\u201b2J caf\u00e9\u2019", "\xe2\\x80\\x9b2J caf\u00e9\xe2\\x80\\x99"},
      {Charset::EightBit,
       "\x1b[31m\x9b"
       "1m\xc2\x85",
       "\\x1b[31m\\x9b1m\xc2\\x85"},
  };
  for (const Case& c : cases) {
    Window w(24, 80, c.charset);
    ASSERT_TRUE(w.console.out(c.out, "\n"));
    w.console.errorLine(c.out);
    EXPECT_EQ(w.out.written, c.shown + "\n");
    EXPECT_EQ(w.err.written, "error: " + c.shown + "\n");
  }
}

// An error starts a line of its own on the screen: where standard output
// has a line begun on the terminal that standard error shares, the error
// line starts with a line feed. A terminal of its own, and a pipe, get
// the error line alone, and a signal then adds no line feed of its own.
TEST(Console, ErrorLineStartsALineOfItsOwn) {
  struct Case {
    std::string name;
    bool sameTerminal;
    std::string output;
    bool outOfMemory;
    std::string err, screen;
  } cases[] = {
      {"after a half line", true, "Hello world", false, "\nerror: cut\n",
       "Hello world\nerror: cut"},
      {"after a whole line", true, "Hello\n", false, "error: cut\n", "Hello\nerror: cut"},
      {"after nothing", true, "", false, "error: cut\n", "error: cut"},
      {"after a carriage return, shown", true, "a\r", false, "\nerror: cut\n", "a\\r\nerror: cut"},
      {"out of memory after a half line", true, "Hello", true, "\nerror: out of memory\n",
       "Hello\nerror: out of memory"},
      {"standard error on a terminal of its own", false, "Hello world", false, "error: cut\n",
       "Hello world"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    terminal::Model model(24, 80);
    FakeStream out(&model), err(c.sameTerminal ? &model : nullptr);
    Console console(out, err,
                    {.outTerminal = true, .errTerminal = true, .sameTerminal = c.sameTerminal});
    ASSERT_TRUE(console.out(c.output));
    if (c.outOfMemory) {
      console.outOfMemory();
    } else {
      console.errorLine("cut");
    }
    const std::string before = out.written;
    console.onSignal(SIGTERM);
    EXPECT_EQ(err.written, c.err);
    EXPECT_EQ(model.screen(), c.screen);
    if (c.sameTerminal) {
      EXPECT_EQ(out.written, before);
    }
  }
}

// A reader of a pipe left non-blocking that takes nothing until the
// command's deadline fails the write, and the error says so.
TEST(Console, ReaderThatTakesNothingUntilTheDeadline) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
  {
    DescriptorStream out(ends[1], false);
    FakeStream err;
    Console console(out, err, {});
    console.setDeadline(Clock::now() + 200ms);
    auto written = console.out(std::string(1 << 20, 'a'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "write standard output: timed out waiting for the reader");
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

// The command's deadline is standard output's alone: an error line that
// finds a non-blocking standard error full waits for its reader as a
// blocking stream would, since it is the one report of what went wrong.
TEST(Console, ErrorLineWaitsForItsReaderPastTheDeadline) {
  const struct {
    std::string name;
    std::chrono::milliseconds deadline;  // from the error line on
    std::chrono::milliseconds readerAfter;
  } cases[] = {
      {"the deadline passed before", -1s, 300ms},
      {"the deadline passes while it waits", 100ms, 400ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    std::size_t full = 0;
    for (ssize_t n; (n = ::write(ends[1], block.data(), block.size())) > 0;)
      full += static_cast<std::size_t>(n);
    std::string got;
    std::thread reader([&] {
      std::this_thread::sleep_for(c.readerAfter);
      ::fcntl(ends[0], F_SETFL, 0);
      char buffer[4096];
      for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    });
    {
      FakeStream out;
      DescriptorStream err(ends[1], false);
      Console console(out, err, {});
      console.setDeadline(Clock::now() + c.deadline);
      console.errorLine("timed out after 300 seconds");
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(got, std::string(full, 'x') + "error: timed out after 300 seconds\n");
  }
}

// The line is drawn from where the cursor stands and erased back to it, so
// that the screen then holds only what it would hold without it.
TEST(WaitingLine, ErasesOnlyWhatItDrew) {
  struct Case {
    std::string name, before;
    std::size_t rows, columns;
  } cases[] = {
      {"after a prompt", "Server status: ", 24, 80},
      {"near the right edge", "$ " + std::string(70, 'x'), 24, 80},
      {"on the bottom row", "1\n2\n3\n4\n" + std::string(70, 'x'), 5, 80},
      {"in a narrow window", "status: ", 5, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(c.rows, c.columns);
    w.model.feed(c.before);
    const std::string screen = w.model.screen();
    const std::size_t row = w.model.row(), column = w.model.column();
    w.wait(1200);
    EXPECT_TRUE(w.err.written.contains(" waiting")) << w.err.written;
    EXPECT_NE(w.model.screen(), screen);
    EXPECT_EQ(w.model.scrolled(), 0u);  // never a wrap, never a scroll
    EXPECT_EQ(w.model.row(), row);
    EXPECT_EQ(w.model.column(), column);
    EXPECT_TRUE(w.model.autowrap());
    ASSERT_TRUE(w.console.out("up=1\n"));
    terminal::Model without(c.rows, c.columns);
    without.feed(c.before + "up=1\n");
    EXPECT_EQ(w.model.screen(), without.screen());
    EXPECT_EQ(w.model.unknown(), "");
  }
}

// Nothing in the first half second, then at most ten drawings a second,
// each telling the seconds so far; output before the exchange, such as
// doctor's report, does not end the wait still to come.
TEST(WaitingLine, DrawnAfterHalfASecondTenTimesASecond) {
  Window w;
  WaitObserver* waiting = w.console.waitFor("the answer of m", 300s);
  ASSERT_TRUE(w.console.out("status:\n"));
  const std::string before = w.err.written;
  struct Tick {
    int at;  // ms since the exchange began
    std::optional<int> again;
    bool draws;
  } ticks[] = {{0, 500, false},  {499, 1, false},  {500, 100, true},
               {550, 50, false}, {600, 100, true}, {1700, 100, true}};
  Clock::time_point start = gNow;
  for (const Tick& t : ticks) {
    gNow = start + std::chrono::milliseconds(t.at);
    std::size_t size = w.err.written.size();
    auto again = waiting->stillWaiting();
    EXPECT_EQ(again.has_value(), t.again.has_value()) << t.at;
    if (again && t.again) {
      EXPECT_EQ(again->count(), *t.again) << t.at;
    }
    EXPECT_EQ(w.err.written.size() > size, t.draws) << t.at;
  }
  EXPECT_TRUE(
      w.err.written.ends_with("\x1b"
                              "7\x1b[?7l\u2839 waiting for the answer of m  1 s of 300 s\x1b[K\x1b"
                              "8\x1b[?7h"))
      << w.err.written;
  EXPECT_EQ(before, "");
  ASSERT_TRUE(w.console.out("answer\n"));
  EXPECT_EQ(waiting->stillWaiting(), std::nullopt);
  EXPECT_EQ(w.model.screen(), "status:\nanswer");
}

// A job in the background leaves the terminal to the shell and to what the
// user types: it draws nothing and erases nothing there. Ctrl-Z erases the
// line before the job stops; back in the foreground it is drawn again.
TEST(WaitingLine, OnlyInTheForeground) {
  {
    SCOPED_TRACE("started in the background");
    Window w;
    w.err.inForeground = false;
    w.wait(1500);
    ASSERT_TRUE(w.console.out("answer\n"));
    EXPECT_EQ(w.err.written, "");
  }
  {
    SCOPED_TRACE("put in the background while shown");
    Window w;
    w.wait(700);
    const std::string drawn = w.err.written;
    w.err.inForeground = false;
    w.out.inForeground = false;
    w.wait(500);
    ASSERT_TRUE(w.console.out("answer\n"));
    w.console.onSignal(SIGTERM);
    EXPECT_EQ(w.err.written, drawn);
  }
  {
    SCOPED_TRACE("Ctrl-Z, then bg and fg");
    Window w;
    w.wait(700);
    w.console.onSignal(SIGTSTP);
    EXPECT_TRUE(w.err.written.ends_with("\x1b[K"));
    EXPECT_EQ(w.model.screen(), "");
    const std::size_t stopped = w.err.written.size();
    w.err.inForeground = false;
    w.wait(300);
    EXPECT_EQ(w.err.written.size(), stopped);
    w.err.inForeground = true;
    w.wait(100);
    EXPECT_TRUE(w.err.written.substr(stopped).contains("waiting for")) << w.err.written;
  }
}

// A signal erases the line and, for SIGTERM and SIGHUP, ends a line begun
// on standard output, also when it lands during a write that is blocked. It
// writes only what goes out at once, and autowrap is on after it.
TEST(Console, SignalsLeaveTheTerminalClean) {
  struct Case {
    std::string name;
    int signal;
    std::string output;
    std::size_t room;
    bool duringWrite;
    std::string screen;
  } cases[] = {
      {"Ctrl-C after a half line", SIGINT, "half", SIZE_MAX, false, "half"},
      {"kill after a half line", SIGTERM, "half", SIZE_MAX, false, "half"},
      {"hang-up after a half line", SIGHUP, "half", SIZE_MAX, false, "half"},
      {"kill after a whole line", SIGTERM, "whole\n", SIZE_MAX, false, "whole"},
      {"kill while a write is blocked", SIGTERM, "blocked", SIZE_MAX, true, "blo\ncked"},
      {"kill with a terminal that takes nothing", SIGTERM, "half", 0, false, "half"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    if (c.duringWrite) w.out.duringWrite = [&] { w.console.onSignal(c.signal); };
    ASSERT_TRUE(w.console.out(c.output));
    w.out.duringWrite = nullptr;
    if (!c.duringWrite) w.wait(700);
    w.out.room = w.err.room = c.room;
    const std::string before = w.out.written;
    if (!c.duringWrite) w.console.onSignal(c.signal);
    const bool lineFeed = c.signal != SIGINT && c.room > 0 && !c.output.ends_with('\n');
    if (!c.duringWrite) {
      EXPECT_EQ(w.out.written, before + (lineFeed ? "\n" : ""));
    }
    if (c.room > 0) {
      EXPECT_EQ(w.model.screen(), c.screen);
    }
    EXPECT_TRUE(w.model.autowrap());
    EXPECT_EQ(w.model.unknown(), "");
  }
}

}  // namespace
}  // namespace quorvandel
