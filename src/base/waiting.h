#pragma once
// The waiting line: while a command waits for the server, a terminal on
// standard error shows one line saying what it waits for and for how long,
// so that a model that thinks for a while is told apart from a server that
// hangs. It appears only after a short wait, so a fast answer never flickers,
// and it is erased before any output, so the screen then holds only what it
// would hold without it. Pipes and files never see it.
//
// The line is drawn from where the cursor stands, whatever stands before it
// on the screen, and the cursor is put back there: the program cannot know
// the column, and reading it from the terminal would eat what the user types
// ahead. Autowrap is off while it is drawn, so a line too long for what is
// left of the row is cut at the edge instead of scrolling the screen.

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>

#include "base/stream.h"

namespace quorvandel {

using std::chrono::milliseconds;

// Told while an exchange waits for its peer, and carrying what it needs to
// show that: the HTTP layer calls it, the console answers.
class WaitObserver {
 public:
  // The exchange still waits. Returns how soon to be told again, or nothing
  // once it need not be told any more.
  virtual std::optional<milliseconds> stillWaiting() = 0;

 protected:
  ~WaitObserver() = default;
};

class WaitingLine final : public WaitObserver {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();

  // The line on `terminal`, its spinner in braille dots where the terminal
  // reads UTF-8. `now` is the clock, which tests set.
  WaitingLine(Stream& terminal, bool utf8, Now now = &Clock::now);

  // What the next wait is for, under the exchange's time limit. The wait
  // itself begins when the exchange first says it waits.
  void expect(std::string what, std::chrono::seconds limit);

  std::optional<milliseconds> stillWaiting() override;

  // Output follows: the line is erased and not drawn again for this wait.
  void end();

  // Erases the line if it is shown, writing only what goes out at once, and
  // nothing at all once the process is in the background. Async-signal-safe.
  void eraseNow() noexcept;

 private:
  void draw(Clock::time_point now);
  void erase();

  Stream& terminal_;
  bool utf8_;
  Now now_;
  std::string what_;
  long limit_ = 0;
  enum class State { Idle, Waiting, Ended } state_ = State::Idle;
  Clock::time_point start_;
  std::optional<Clock::time_point> drawn_;  // when the line was last due
  unsigned frame_ = 0;
  // Whether a drawing is on the screen; read by the signal handler. Signals
  // are held while one goes out, so the handler never meets half of one.
  volatile std::sig_atomic_t sent_ = 0;
};

// The text of the line, without what draws it: the spinner's frame, what is
// awaited and the seconds so far against the limit, shorter than `columns`
// columns. Only printable ASCII of `what` is shown, so the line's width is
// known to the column.
std::string waitingText(unsigned frame, std::string_view what, long elapsed, long limit,
                        unsigned columns, bool utf8);

}  // namespace quorvandel
