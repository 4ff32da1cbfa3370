#include "base/signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "fakes/stream.h"

namespace quorvandel {
namespace {

// Standard output on a terminal that tells, on standard error, on which
// thread a signal's handler ended the line begun there.
class Witness final : public Stream {
 public:
  bool write(std::string_view, std::string_view) override { return true; }
  void setDeadline(Clock::time_point) override {}
  std::size_t writeNow(std::string_view bytes) noexcept override {
    constexpr std::string_view kMain = "on the main thread\n", kOther = "on another thread\n";
    std::string_view said = ::gettid() == ::getpid() ? kMain : kOther;
    (void)!::write(STDERR_FILENO, said.data(), said.size());
    return bytes.size();
  }
  unsigned columns() override { return 0; }
  bool foreground() noexcept override { return true; }
};

// The signal lands on a thread that blocks none, as libcurl's resolver
// does during a name lookup; the process ends by it all the same.
void signalAnotherThread(int signal) {
  Witness out;
  fakes::Stream err;
  Console console(out, err, {.outTerminal = true});
  LastResorts resorts(console);
  ASSERT_TRUE(console.out("half"));
  std::atomic<pid_t> other = 0;
  std::thread thread([&] {
    other = ::gettid();
    ::pause();
  });
  while (other == 0) std::this_thread::yield();
  ::tgkill(::getpid(), other, signal);
  thread.join();
  std::this_thread::sleep_for(std::chrono::seconds(5));
}

TEST(LastResortsDeathTest, HandledOnTheMainThreadWhereverTheyLand) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(signalAnotherThread(signal), testing::KilledBySignal(signal),
                "^on the main thread\n$");
  }
}

}  // namespace
}  // namespace quorvandel
