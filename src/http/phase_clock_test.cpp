#include "http/phase_clock.h"

#include <gtest/gtest.h>

namespace quorvandel::http {
namespace {

using namespace std::chrono_literals;
using Clock = PhaseClock::Clock;

// Connecting has its limit, and each handshake its own, which does not
// count as connecting; the clock tells how long until the next runs out.
TEST(PhaseClock, EachPhaseKeepsItsOwnLimit) {
  struct Event {
    Clock::duration at;
    enum { Look, Begins, Ends } what = Look;
    std::optional<PhaseClock::Phase> expired = std::nullopt;
    Clock::duration left = 0ms;
  };
  const auto connecting = PhaseClock::Phase::Connecting;
  const auto handshake = PhaseClock::Phase::Handshake;
  struct Case {
    std::string name;
    std::vector<Event> events;
  } cases[] = {
      {"connecting",
       {{0ms, Event::Look, std::nullopt, 30s},
        {29'999ms, Event::Look, std::nullopt, 1ms},
        {30s, Event::Look, connecting}}},
      {"a handshake",
       {{5s, Event::Begins},
        {14'999ms, Event::Look, std::nullopt, 1ms},
        {15s, Event::Look, handshake}}},
      {"a handshake, then connecting again",
       {{5s, Event::Begins},
        {12s, Event::Ends},
        {12s, Event::Look, std::nullopt, 25s},
        {36'999ms, Event::Look, std::nullopt, 1ms},
        {37s, Event::Look, connecting}}},
      {"the proxy's handshake, then the server's",
       {{1s, Event::Begins},
        {9s, Event::Ends},
        {20s, Event::Begins},
        {29'999ms, Event::Look, std::nullopt, 1ms},
        {30s, Event::Look, handshake},
        {30s, Event::Ends},
        {47'999ms, Event::Look, std::nullopt, 1ms},
        {48s, Event::Look, connecting}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Clock::time_point start = Clock::now();
    PhaseClock clock(30s, 10s, start);
    for (const Event& e : c.events) {
      if (e.what == Event::Begins) clock.handshakeBegins(start + e.at);
      if (e.what == Event::Ends) clock.handshakeEnds(start + e.at);
      if (e.what != Event::Look) continue;
      EXPECT_EQ(clock.expired(start + e.at), e.expired);
      if (!e.expired) {
        EXPECT_EQ(clock.left(start + e.at), e.left);
      }
    }
  }
}

TEST(PhaseClock, LimitsAsMessagesNameThem) {
  EXPECT_EQ(seconds(1s), "1 second");
  EXPECT_EQ(seconds(2500ms), "2.5 seconds");
  EXPECT_EQ(seconds(300s), "300 seconds");
  EXPECT_EQ(seconds(100ms), "0.1 seconds");
}

}  // namespace
}  // namespace quorvandel::http
