#pragma once
// Standard output and standard error as the console writes to them: whole
// writes that go on after a partial one, writes that never wait, and what a
// terminal behind the stream tells of itself while the program runs.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string_view>

namespace quorvandel {

class Stream {
 public:
  virtual ~Stream() = default;

  using Clock = std::chrono::steady_clock;

  // Writes a then b whole, in one writev(2) where it can; false with errno
  // set once the stream takes no more. Another program may have left a
  // shared pipe or terminal non-blocking: then a write that finds no room
  // waits for it until the deadline, and past it fails with ETIMEDOUT.
  virtual bool write(std::string_view a, std::string_view b = {}) = 0;

  // The deadline of the waits above, none until it is set.
  virtual void setDeadline(Clock::time_point deadline) = 0;

  // Writes what the stream takes at once, never waiting for room, and
  // returns how many bytes that was. Async-signal-safe.
  virtual std::size_t writeNow(std::string_view bytes) noexcept = 0;

  // The width of the terminal in columns, 0 when it tells none.
  virtual unsigned columns() = 0;

  // Whether the process may draw on the terminal: its process group is the
  // terminal's foreground group, or the terminal is not its controlling one
  // and so has no say. Async-signal-safe.
  virtual bool foreground() noexcept = 0;
};

// One of the process's own descriptors. A terminal gets a second, non-blocking
// description of its own, so that writes that must never wait need not
// change the flags of the one the shell shares.
class DescriptorStream final : public Stream {
 public:
  DescriptorStream(int fd, bool terminal);
  ~DescriptorStream() override;
  DescriptorStream(const DescriptorStream&) = delete;
  DescriptorStream& operator=(const DescriptorStream&) = delete;

  bool write(std::string_view a, std::string_view b = {}) override;
  void setDeadline(Clock::time_point deadline) override { deadline_ = deadline; }
  std::size_t writeNow(std::string_view bytes) noexcept override;
  unsigned columns() override;
  bool foreground() noexcept override;

 private:
  int fd_;
  int nonBlocking_ = -1;  // -1 when there is none: then poll(2) stands in
  pid_t group_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

// Whether the descriptors a and b are one terminal, however each was
// opened: the device behind /dev/tty counts as itself.
bool sameTerminal(int a, int b);

// Holds a closed standard stream open on /dev/null for reading, so that no
// file or socket opened later takes its number and a write to it still
// fails as it would on a closed stream.
void holdIfClosed(int fd);

}  // namespace quorvandel
