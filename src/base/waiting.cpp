#include "base/waiting.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <utility>

namespace quorvandel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kStderr = 2;
constexpr milliseconds kDelay{500};   // a wait shorter than this shows nothing
constexpr milliseconds kPeriod{100};  // between two drawings of the line
constexpr std::string_view kErase = "\r\x1b[K";
constexpr unsigned kColumnsUnknown = 80;  // a terminal that tells no width

struct Wait {
  bool active = false;
  std::string what;
  long limit = 0;
  Clock::time_point start;
  Clock::time_point drawn;
  unsigned frame = 0;
};

bool gShowable = false;
bool gUTF8 = false;
Wait gWait;
// Read by the signal handler, which erases the line it stands for.
volatile std::sig_atomic_t gShown = 0;

// Asked at every drawing, so a window made narrower still gets a line that fits.
unsigned columns() {
  winsize size{};
  if (::ioctl(kStderr, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kColumnsUnknown;
  return size.ws_col;
}

void draw(Clock::time_point now) {
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - gWait.start).count();
  std::string line(1, '\r');
  line += waitingText(gWait.frame++, gWait.what, elapsed, gWait.limit, columns(), gUTF8);
  line += kErase.substr(1);
  // Marked first: a signal arriving during the write still erases the line.
  gShown = 1;
  (void)!::write(kStderr, line.data(), line.size());
  gWait.drawn = now;
}

}  // namespace

void setUpWaiting(bool shown, bool utf8) {
  gShowable = shown;
  gUTF8 = utf8;
}

void startWaiting(std::string what, std::chrono::seconds limit) {
  if (!gShowable) return;
  gWait = {.active = true, .what = std::move(what), .limit = limit.count(), .start = Clock::now()};
}

std::optional<milliseconds> tickWaiting() {
  if (!gWait.active) return std::nullopt;
  auto now = Clock::now();
  auto due = gShown ? gWait.drawn + kPeriod : gWait.start + kDelay;
  if (now >= due) {
    draw(now);
    due = now + kPeriod;
  }
  return std::chrono::ceil<milliseconds>(due - now);
}

void endWaiting() {
  eraseWaitingLine();
  gWait.active = false;
}

void eraseWaitingLine() noexcept {
  if (!gShown) return;
  gShown = 0;
  (void)!::write(kStderr, kErase.data(), kErase.size());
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
  for (char c : what) words += c >= 0x20 && c < 0x7F ? c : '?';
  std::string time = "  " + std::to_string(elapsed) + " s of " + std::to_string(limit) + " s";
  // The spinner takes one column, and one stays free so the line never wraps.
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
