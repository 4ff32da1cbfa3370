#pragma once
// What ends or stops the program from outside its flow goes through the
// console, which leaves the terminal as it would be without the waiting
// line. Ctrl-C, a kill or a closed terminal window end the program as they
// end any command-line tool, by the signal itself, so the shell reports 130,
// 143 or 129; Ctrl-Z stops it as it stops any job. Memory that cannot be had
// ends it as any failure does, with an error line and status 1, instead of
// an uncaught exception's abort.

#include <csignal>

#include "base/console.h"

namespace quorvandel {

// While it lives, SIGINT, SIGTERM, SIGHUP, SIGTSTP and a failed allocation
// go through the console; once it is gone the signals act as they did
// before. A signal that the program was started ignoring stays ignored. They
// act on the main thread alone, whichever thread the kernel chose. One for
// the program, made by the entry on the main thread before any output.
class LastResorts {
 public:
  explicit LastResorts(Console& console);
  ~LastResorts();
  LastResorts(const LastResorts&) = delete;
  LastResorts& operator=(const LastResorts&) = delete;

 private:
  struct sigaction before_[4] = {};
  bool installed_[4] = {};
};

}  // namespace quorvandel
