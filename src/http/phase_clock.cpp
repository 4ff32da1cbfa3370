/*
 * Keeps one due time at a time: a running handshake's own, or else that of connecting, pushed back
 * by the time finished handshakes took.
 */
#include "http/phase_clock.h"

#include <cstdio>

namespace quorvandel::http {

std::string seconds(std::chrono::milliseconds ms) {
  auto s = static_cast<double>(ms.count()) / 1000.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", s);
  return std::string(buf) + (s == 1 ? " second" : " seconds");
}

PhaseClock::PhaseClock(milliseconds connect, milliseconds handshake, Clock::time_point start)
    : connect_(connect), handshake_(handshake), start_(start) {}

void PhaseClock::handshakeBegins(Clock::time_point now) { handshakeStart_ = now; }

void PhaseClock::handshakeEnds(Clock::time_point now) {
  // An end with no beginning adds nothing.
  if (!handshakeStart_) return;
  handshakes_ += now - *handshakeStart_;
  handshakeStart_.reset();
}

std::optional<PhaseClock::Phase> PhaseClock::expired(Clock::time_point now) const {
  if (left(now).count() > 0) return std::nullopt;
  return handshaking() ? Phase::Handshake : Phase::Connecting;
}

PhaseClock::milliseconds PhaseClock::left(Clock::time_point now) const {
  // With a 3 s connect limit and 2 s of finished handshakes, connecting is due 5 s after start_.
  Clock::time_point due =
      handshakeStart_ ? *handshakeStart_ + handshake_ : start_ + handshakes_ + connect_;
  // Rounded up, so 0.3 ms left reads as 1 and nothing expires early.
  return std::chrono::ceil<milliseconds>(due - now);
}

}  // namespace quorvandel::http
