#pragma once
// Unbuffered output: every line, and every piece of a streamed answer, goes
// out as one write(2) at once, so standard output and standard error
// interleave exactly in the order they are written. A stream that is a
// terminal is shown its bytes through neutralise (base/terminal.h); pipes
// and files get them byte for byte. Every write first ends the wait of the
// waiting line (base/waiting.h).

#include <csignal>
#include <initializer_list>
#include <string_view>

#include "base/error.h"

namespace quorvandel {

// The program's standard output and standard error, and what is known of
// them: whether each is a terminal, and where a terminal's line stands. One
// object for the program, as there is one of each stream.
class Output {
 public:
  // Called once by the entry, before anything is written, with what it found
  // the two streams to be. A stream that is closed is held open on /dev/null
  // for reading, so that no file or socket opened later takes its number and
  // a write to it still fails as it would on a closed stream.
  void setUp(bool stdoutIsTerminal, bool stderrIsTerminal);

  // Writes a then b to standard output in one writev(2) call, going on after
  // a partial write. A closed pipe fails with an error of kind BrokenPipe,
  // any other failure with "write standard output: <reason>".
  [[nodiscard]] Result<> out(std::string_view a, std::string_view b = {});

  // Writes a then b to standard error. A failure there has nowhere to be
  // reported, so none is.
  void err(std::string_view a, std::string_view b = {});

  // The error line: "error: ", the message and a line feed.
  void errorLine(std::string_view message);

  // The error line of memory that ran out, written without allocating.
  // Async-signal-safe.
  void outOfMemory() noexcept;

  // For a program cut short: erases the waiting line, and ends a line begun
  // on a terminal on standard output, so that what follows starts on a line
  // of its own. Pipes and files get nothing. Async-signal-safe.
  void leaveLinesClean() noexcept;

 private:
  bool writeTo(int fd, std::string_view a, std::string_view b);
  void releaseHeldReturn();

  bool terminal_[3] = {};  // by descriptor
  // Whether a terminal on standard output has a line begun and not ended;
  // read by the signal handler.
  volatile std::sig_atomic_t outMidLine_ = 0;
  // A carriage return that ended the last write to a terminal on standard
  // output, held back until what follows it is known: with a line feed it
  // ends a line, alone it is shown as an escape.
  bool heldReturn_ = false;
};

// The program's one Output.
Output& output();

// output().out(a, b), for the commands.
[[nodiscard]] inline Result<> writeOut(std::string_view a, std::string_view b = {}) {
  return output().out(a, b);
}

// Each line is its pieces joined with one blank between neighbours and a
// line feed, written to standard output in one write; the first failure
// ends the printing.
[[nodiscard]] Result<> printLines(
    std::initializer_list<std::initializer_list<std::string_view>> lines);

}  // namespace quorvandel
