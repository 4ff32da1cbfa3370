#pragma once
// All that a person at the terminal sees goes through one console: the
// results on standard output, the usage text, error line and hints on
// standard error, and the waiting line. Every line, and every piece of a
// streamed answer, goes out as one write at once, so the two streams
// interleave exactly in the order they are written.
//
// Pipes and files get every byte as written and nothing more. A terminal is
// shown outside bytes through neutralise (base/terminal.h), in the charset
// it reads; a terminal on standard error that takes it (not TERM=dumb) also
// gets the waiting line while the program waits, and hints after an error.

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "base/terminal.h"
#include "base/waiting.h"

namespace quorvandel {

class Console {
 public:
  // What the entry found out about the streams as the program started.
  struct Facts {
    bool outTerminal = false;
    bool errTerminal = false;
    // Both are one terminal, as in a terminal window: a line begun on
    // standard output is where standard error's next line would begin.
    bool sameTerminal = false;
    Charset charset = Charset::UTF8;
    // The terminal on standard error takes the waiting line and hints:
    // it is one, and TERM does not say it is dumb.
    bool errDecorated = false;
  };

  // `now` is the waiting line's clock, which tests set.
  Console(Stream& out, Stream& err, Facts facts,
          WaitingLine::Now now = &std::chrono::steady_clock::now);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Writes a then b to standard output in one write. A closed pipe fails
  // with an error whose detail is BrokenPipe, a reader that took nothing more
  // until the deadline with "write standard output: timed out waiting for
  // the reader", any other failure with "write standard output: <reason>".
  [[nodiscard]] Result<> out(std::string_view a, std::string_view b = {});

  // Writes to standard output, where it was left non-blocking, wait for a
  // reader that takes nothing at most until the deadline, the command's;
  // until it is set, and on standard error always, they wait as long as a
  // blocking stream would.
  void setDeadline(Stream::Clock::time_point deadline);

  // Writes a then b to standard error. A failure there has nowhere to be
  // reported, so none is.
  void err(std::string_view a, std::string_view b = {});

  // The error line: "error: ", the message and a line feed. Where standard
  // output shares the terminal and has a line begun, a line feed first, so
  // that the error starts a line of its own.
  void errorLine(std::string_view message);

  // Whether "hint: " lines follow an error line.
  bool showsHints() const { return facts_.errDecorated; }

  // The waiting line's observer for the next exchange, which waits for
  // `what` under `limit`; null where no line is shown.
  WaitObserver* waitFor(std::string what, std::chrono::seconds limit);

  // The program is done: the waiting line, if shown, is erased.
  void finish();

  // The error line of memory that ran out, written without allocating.
  void outOfMemory() noexcept;

  // The signal is about to end or stop the process. Erases the waiting
  // line; a SIGTERM or SIGHUP also ends a line left begun on a terminal on
  // standard output, so that the shell's "Terminated" gets a line of its
  // own. After SIGINT the shell starts its prompt on a new line by itself.
  // Writes only what goes out at once. Async-signal-safe.
  void onSignal(int signal) noexcept;

 private:
  bool write(Stream& stream, bool terminal, bool isOut, std::string_view a, std::string_view b);
  void releaseHeldReturn();
  std::string_view breakBeforeError() noexcept;

  Stream& out_;
  Stream& err_;
  Facts facts_;
  std::optional<WaitingLine> waiting_;
  // Whether a terminal on standard output has a line begun and not ended;
  // marked before a write starts, so a signal during it still sees it.
  volatile std::sig_atomic_t outMidLine_ = 0;
  // A carriage return that ended the last write to a terminal on standard
  // output, held back until what follows it is known: with a line feed it
  // ends a line, alone it is shown as an escape.
  bool heldReturn_ = false;
};

// Each line is its pieces joined with one blank between neighbours and a
// line feed, written to standard output in one write; the first failure
// ends the printing.
[[nodiscard]] Result<> printLines(
    Console& console, std::initializer_list<std::initializer_list<std::string_view>> lines);

}  // namespace quorvandel
