#pragma once
// Unbuffered output: every line, and every piece of a streamed answer, goes
// out as one write(2) at once, so standard output and standard error
// interleave exactly in the order they are written. A stream that is a
// terminal is shown its bytes through neutralise (base/terminal.h); pipes
// and files get them byte for byte. Every write first ends the wait of the
// waiting line (base/waiting.h).

#include <initializer_list>
#include <string_view>

#include "base/error.h"

namespace quorvandel {

// Called once by the entry, before anything is written, with what it found
// the two streams to be. A stream that is closed is held open on /dev/null
// for reading, so that no file or socket opened later takes its number and
// a write to it still fails as it would on a closed stream.
void setUpStreams(bool stdoutIsTerminal, bool stderrIsTerminal);

// Writes a then b to standard output in one writev(2) call, going on after a
// partial write. A closed pipe fails with an error of kind BrokenPipe, any other
// failure with "write standard output: <reason>".
[[nodiscard]] Result<> writeOut(std::string_view a, std::string_view b = {});

// Each line is its pieces joined with one blank between neighbours and a
// line feed, written to standard output in one write; the first failure
// ends the printing.
[[nodiscard]] Result<> printLines(
    std::initializer_list<std::initializer_list<std::string_view>> lines);

// Writes a then b to standard error. A failure there has nowhere to be
// reported, so none is.
void writeErr(std::string_view a, std::string_view b = {});

// For a program cut short: erases the waiting line, and ends a line begun on
// a terminal on standard output, so that what follows starts on a line of
// its own. Pipes and files get nothing. Async-signal-safe.
void leaveLinesClean() noexcept;

}  // namespace quorvandel
