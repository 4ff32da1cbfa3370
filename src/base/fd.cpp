/*
 * Polls one descriptor in a loop, working out the time left afresh each round, so that signals do
 * not lengthen the wait.
 */
#include "base/fd.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace quorvandel {

bool readyBefore(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  using std::chrono::steady_clock;
  for (;;) {
    // Rounding up makes 0.4 ms left wait 1 ms instead of spinning on zero timeouts; a passed
    // deadline clamps to 0 and still polls once.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
    const int wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
    pollfd p{.fd = fd, .events = events, .revents = 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready > 0) return true;
    if (ready == 0 && wait == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace quorvandel
