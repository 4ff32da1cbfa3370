#include "base/signals.h"

#include <csignal>

#include "base/output.h"

namespace quorvandel {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void onSignal(int signal) {
  output().leaveLinesClean();
  std::signal(signal, SIG_DFL);
  // Blocked until the handler returns, and then fatal.
  std::raise(signal);
}

}  // namespace

void leaveCleanlyOnSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  // While one of them is handled the others wait, so clean-ups never overlap.
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kSignals) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace quorvandel
