#pragma once
// The limits of the phases before a request goes out, within the
// exchange's deadline: connecting (the name lookup, the TCP connect and any
// talk with a proxy) and each TLS handshake, with an HTTPS proxy and with
// the server, which has a limit of its own and does not count as
// connecting. libcurl has one limit for all of them, so the transfer tells
// the clock when each handshake begins and ends.

#include <chrono>
#include <optional>
#include <string>

namespace quorvandel::http {

class PhaseClock {
 public:
  using Clock = std::chrono::steady_clock;
  using milliseconds = std::chrono::milliseconds;

  PhaseClock(milliseconds connect, milliseconds handshake, Clock::time_point start);

  void handshakeBegins(Clock::time_point now);
  void handshakeEnds(Clock::time_point now);

  enum class Phase { Connecting, Handshake };

  // The phase that has run past its limit at `now`, if one has.
  std::optional<Phase> expired(Clock::time_point now) const;

  // Whether a handshake has begun and not ended.
  bool handshaking() const { return handshakeStart_.has_value(); }

  // How long from `now` until a phase runs past its limit.
  milliseconds left(Clock::time_point now) const;

 private:
  milliseconds connect_, handshake_;
  Clock::time_point start_;
  std::optional<Clock::time_point> handshakeStart_;  // of the handshake under way
  Clock::duration handshakes_{};                     // spent in finished handshakes
};

// "1 second", "2.5 seconds": a limit as messages name it.
std::string seconds(std::chrono::milliseconds ms);

}  // namespace quorvandel::http
