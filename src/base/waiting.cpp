#include "base/waiting.h"

#include <csignal>
#include <utility>

#include "base/text.h"

namespace quorvandel {

namespace {

constexpr milliseconds kDelay{500};   // a wait shorter than this shows nothing
constexpr milliseconds kPeriod{100};  // between two drawings of the line
constexpr unsigned kColumnsUnknown = 80;

// Save the cursor, autowrap off; after the text, erase the rest of the row,
// restore the cursor, autowrap on.
constexpr std::string_view kBegin =
    "\x1b"
    "7\x1b[?7l";
constexpr std::string_view kEnd =
    "\x1b[K\x1b"
    "8\x1b[?7h";
// From where the cursor was put back, the drawing's first cell on.
constexpr std::string_view kErase = "\x1b[K";

// The signals whose handler erases the line, held while a drawing or an
// erasing goes out, so that the handler never meets half of one: the cursor
// saved but not restored, or autowrap still off.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGTSTP}) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace

WaitingLine::WaitingLine(Stream& terminal, bool utf8, Now now)
    : terminal_(terminal), utf8_(utf8), now_(now) {}

void WaitingLine::expect(std::string what, std::chrono::seconds limit) {
  what_ = std::move(what);
  limit_ = limit.count();
  state_ = State::Idle;
}

std::optional<milliseconds> WaitingLine::stillWaiting() {
  if (state_ == State::Ended) return std::nullopt;
  const Clock::time_point now = now_();
  if (state_ == State::Idle) {
    state_ = State::Waiting;
    start_ = now;
  }
  auto due = drawn_ ? *drawn_ + kPeriod : start_ + kDelay;
  if (now >= due) {
    draw(now);
    due = now + kPeriod;
  }
  return std::chrono::ceil<milliseconds>(due - now);
}

void WaitingLine::end() {
  if (state_ != State::Waiting) return;
  state_ = State::Ended;
  erase();
}

// A line drawn in the foreground stays where it is once the job is in the
// background: erasing it there would erase what the user now types.
void WaitingLine::draw(Clock::time_point now) {
  drawn_ = now;
  if (!terminal_.foreground()) {
    sent_ = 0;
    return;
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
  unsigned columns = terminal_.columns();
  std::string drawing(kBegin);
  drawing +=
      waitingText(frame_++, what_, elapsed, limit_, columns ? columns : kColumnsUnknown, utf8_);
  drawing += kEnd;
  SignalsHeld held;
  // A terminal with no room now gets no line; one with room for part of it
  // gets the rest, so no escape sequence is left cut.
  std::size_t n = terminal_.writeNow(drawing);
  if (n > 0 && n < drawing.size()) (void)terminal_.write(drawing.substr(n));
  if (n > 0) sent_ = 1;
}

void WaitingLine::erase() {
  if (!sent_) return;
  SignalsHeld held;
  if (terminal_.foreground() && terminal_.writeNow(kErase) < kErase.size())
    (void)terminal_.write(kErase);
  sent_ = 0;
}

void WaitingLine::eraseNow() noexcept {
  if (!sent_) return;
  sent_ = 0;
  if (terminal_.foreground()) (void)terminal_.writeNow(kErase);
}

std::string waitingText(unsigned frame, std::string_view what, long elapsed, long limit,
                        unsigned columns, bool utf8) {
  static constexpr std::string_view kASCII[] = {"-", "\\", "|", "/"};
  static constexpr std::string_view kBraille[] = {"\u280b", "\u2819", "\u2839", "\u2838", "\u283c",
                                                  "\u2834", "\u2826", "\u2827", "\u2807", "\u280f"};
  if (columns < 2) return "";
  std::string_view spinner =
      utf8 ? kBraille[frame % std::size(kBraille)] : kASCII[frame % std::size(kASCII)];
  std::string words = " waiting for ";
  for (char c : what) words += isPrintableASCII(c) ? c : '?';
  std::string time = "  " + std::to_string(elapsed) + " s of " + std::to_string(limit) + " s";
  // The spinner takes one column, and one stays free for the cursor.
  std::size_t room = columns - 2;
  std::string rest = words + time;
  if (rest.size() > room) {
    if (time.size() + 4 <= room)
      rest = words.substr(0, room - time.size() - 3) + "..." + time;
    else
      rest.resize(room);
  }
  return std::string(spinner) + rest;
}

}  // namespace quorvandel
