#include "base/signals.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

namespace quorvandel {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};

// The one console that the handlers speak to, set once by the entry.
Console* gConsole = nullptr;

[[noreturn]] void outOfMemory() {
  gConsole->outOfMemory();
  std::_Exit(1);
}

extern "C" void onSignal(int signal);

struct sigaction handling() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  // While one of them is handled the others wait, so clean-ups never overlap.
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  return action;
}

// Stops the process as SIGTSTP would have, and takes the signal again once
// the job goes on.
void stopHere() {
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t only, before;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &only, &before);
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  struct sigaction again = handling();
  sigaction(SIGTSTP, &again, nullptr);
}

// A signal sent to the process may land on any thread that does not block
// it, such as libcurl's resolver, which blocks none, while the main thread
// holds it to draw the waiting line. The console is the main thread's alone,
// whose thread id is the process id: the signal is passed on to it there.
bool passedToMainThread(int signal) {
  const pid_t process = ::getpid();
  if (::gettid() == process) return false;
  ::tgkill(process, process, signal);
  return true;
}

extern "C" void onSignal(int signal) {
  int saved = errno;
  if (passedToMainThread(signal)) {
    errno = saved;
    return;
  }
  gConsole->onSignal(signal);
  if (signal == SIGTSTP) {
    stopHere();
    errno = saved;
    return;
  }
  struct sigaction fatal {};
  fatal.sa_handler = SIG_DFL;
  sigaction(signal, &fatal, nullptr);
  // Blocked until the handler returns, and then fatal.
  raise(signal);
}

}  // namespace

LastResorts::LastResorts(Console& console) {
  if (!gConsole) gConsole = &console;
  std::set_new_handler(outOfMemory);
  struct sigaction action = handling();
  for (int i = 0; i < 4; ++i) {
    if (sigaction(kSignals[i], nullptr, &before_[i]) != 0 || before_[i].sa_handler == SIG_IGN)
      continue;
    installed_[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

LastResorts::~LastResorts() {
  std::set_new_handler(nullptr);
  for (int i = 0; i < 4; ++i)
    if (installed_[i]) sigaction(kSignals[i], &before_[i], nullptr);
}

}  // namespace quorvandel
