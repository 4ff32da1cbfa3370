#include "base/console.h"

#include <cerrno>
#include <csignal>
#include <utility>

namespace quorvandel {

Console::Console(Stream& out, Stream& err, Facts facts, WaitingLine::Now now)
    : out_(out), err_(err), facts_(facts) {
  if (facts_.errDecorated) waiting_.emplace(err_, facts_.charset == Charset::UTF8, now);
}

// Writes a held carriage return as what it turned out to be: alone. A
// failure there belongs to standard output, whose next write reports it.
void Console::releaseHeldReturn() {
  if (!heldReturn_) return;
  heldReturn_ = false;
  outMidLine_ = 1;
  (void)out_.write(neutralise("\r", facts_.charset));
}

// a and b are neutralised as one text, so that a carriage return ending a
// and a line feed starting b count as one line end; so do a carriage return
// ending one write to standard output and a line feed starting the next.
bool Console::write(Stream& stream, bool terminal, bool isOut, std::string_view a,
                    std::string_view b) {
  if (waiting_) waiting_->end();
  if (!terminal) return stream.write(a, b);
  if (!isOut) releaseHeldReturn();
  std::string text = isOut && heldReturn_ ? "\r" : "";
  heldReturn_ = false;
  text += a;
  text += b;
  if (isOut && text.ends_with('\r')) {
    text.pop_back();
    heldReturn_ = true;
  }
  std::string shown = neutralise(text, facts_.charset);
  if (shown.empty()) return true;
  if (isOut) outMidLine_ = 1;
  bool written = stream.write(shown);
  if (isOut && written) outMidLine_ = shown.back() != '\n';
  return written;
}

Result<> Console::out(std::string_view a, std::string_view b) {
  if (write(out_, facts_.outTerminal, true, a, b)) return {};
  if (errno == EPIPE) return fail(Error("broken pipe").with(BrokenPipe{}));
  if (errno == ETIMEDOUT) return fail("write standard output: timed out waiting for the reader");
  return std::unexpected(systemError("write standard output", errno));
}

void Console::err(std::string_view a, std::string_view b) {
  (void)write(err_, facts_.errTerminal, false, a, b);
}

// Standard error gets no deadline: the error line often comes once the
// command's time is up, and is the one report of what failed. A grace of
// its own would drop it from a reader that takes its time, which a blocking
// stream never does; so it waits as long as a blocking stream would.
void Console::setDeadline(Stream::Clock::time_point deadline) { out_.setDeadline(deadline); }

// The line feed that ends a line begun on a terminal that standard error
// shares, which the error line then starts with; on the screen the line is
// ended from then on.
std::string_view Console::breakBeforeError() noexcept {
  if (!facts_.sameTerminal || !outMidLine_) return "";
  outMidLine_ = 0;
  return "\n";
}

void Console::errorLine(std::string_view message) {
  releaseHeldReturn();
  err(std::string(breakBeforeError()) + "error: " + std::string(message), "\n");
}

WaitObserver* Console::waitFor(std::string what, std::chrono::seconds limit) {
  if (!waiting_) return nullptr;
  waiting_->expect(std::move(what), limit);
  return &*waiting_;
}

void Console::finish() {
  if (waiting_) waiting_->end();
}

// The text is fixed and holds no control character, so it is written as it
// is, without the allocation that a terminal's neutraliser would make.
void Console::outOfMemory() noexcept {
  constexpr std::string_view kLine = "error: out of memory\n";
  if (waiting_) waiting_->eraseNow();
  (void)err_.write(breakBeforeError(), kLine);
}

// In the background the line is not the process's to end: the shell's
// prompt and what the user types are on it.
void Console::onSignal(int signal) noexcept {
  if (waiting_) waiting_->eraseNow();
  if (signal != SIGTERM && signal != SIGHUP) return;
  if (!outMidLine_ || !out_.foreground()) return;
  outMidLine_ = 0;
  (void)out_.writeNow("\n");
}

Result<> printLines(Console& console,
                    std::initializer_list<std::initializer_list<std::string_view>> lines) {
  for (const auto& pieces : lines) {
    std::string line;
    bool first = true;
    for (std::string_view piece : pieces) {
      if (!first) line += ' ';
      line += piece;
      first = false;
    }
    if (auto written = console.out(line, "\n"); !written) return written;
  }
  return {};
}

}  // namespace quorvandel
