#pragma once
// A stand-in for what a unit of the program writes to: a stream that keeps
// what it is given, into a terminal model or as a pipe does.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/stream.h"
#include "terminal_model.h"

namespace fakes {

// A stream into a terminal window of the model's, or into a pipe when there
// is none; what it takes and when are the test's to say.
class Stream final : public quorvandel::Stream {
 public:
  explicit Stream(terminal::Model* window = nullptr) : window_(window) {}

  bool write(std::string_view a, std::string_view b) override {
    std::string bytes = std::string(a) + std::string(b);
    if (duringWrite) {
      // A signal that lands while the write is blocked, half of it out.
      take(bytes.substr(0, bytes.size() / 2));
      duringWrite();
      bytes.erase(0, bytes.size() / 2);
    }
    take(bytes);
    if (broken) errno = ENOSPC;
    return !broken;
  }
  void setDeadline(Clock::time_point) override {}
  std::size_t writeNow(std::string_view bytes) noexcept override {
    ++nowCalls;
    std::size_t n = std::min(room, bytes.size());
    take(bytes.substr(0, n));
    return n;
  }
  unsigned columns() override { return width; }
  bool foreground() noexcept override { return inForeground; }

  std::string written;  // every byte, in order
  std::size_t room = SIZE_MAX;
  unsigned width = 80;
  bool inForeground = true;
  bool broken = false;  // writes fail, as into a full disk
  int nowCalls = 0;
  std::function<void()> duringWrite;

 private:
  void take(std::string_view bytes) {
    written += bytes;
    if (window_) window_->feed(bytes);
  }
  terminal::Model* window_;
};

}  // namespace fakes
