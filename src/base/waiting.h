#pragma once
// The waiting line: while a command waits for the server, a terminal on
// standard error shows one line saying what it waits for and for how long,
// so that a model that thinks for a while is told apart from a server that
// hangs. It appears only after a short wait, so a fast answer never flickers,
// and it is erased before any output, so the screen then holds only what it
// would hold without it. Pipes and files never see it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvandel {

// Called once by the entry: whether the line may be shown at all, and
// whether the terminal reads UTF-8.
void setUpWaiting(bool shown, bool utf8);

// A wait for `what` begins, under the exchange's time limit. Output written
// from now on ends it.
void startWaiting(std::string what, std::chrono::seconds limit);

// Called while the exchange waits: draws the line when it is due, and
// returns how soon it is due again, or nothing once no line will be drawn
// for this wait.
std::optional<std::chrono::milliseconds> tickWaiting();

// Ends the wait, erasing the line if it is shown. Called before every write
// to standard output or standard error, and before the program ends.
void endWaiting();

// Erases the line if it is shown, and nothing else. Async-signal-safe.
void eraseWaitingLine() noexcept;

// The text of the line, without the carriage return and erase around it:
// the spinner's frame, what is awaited and the seconds so far against the
// limit, shorter than `columns` columns. Only printable ASCII of `what` is
// shown, so the line's width is known to the column.
std::string waitingText(unsigned frame, std::string_view what, long elapsed, long limit,
                        unsigned columns, bool utf8);

}  // namespace quorvandel
