#pragma once
// Running the real binary, or any program a test needs, with an exact
// environment and its output read by the test: to its end, or piece by
// piece as it arrives.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Variables given to a run on top of the base (HOME, PATH); a value replaces
// the base's, std::nullopt removes the variable altogether.
using Env = std::map<std::string, std::optional<std::string>>;

struct Outcome {
  std::string out, err;
  int status;  // the exit code, or 128 + the number of the signal that ended it
};

// Long enough for the 15-second time limit of the queries to run out first.
inline constexpr milliseconds kRunLimit = 30s;

// The directory of the running test, made fresh for it: HOME and the working
// directory of every program it runs.
std::string testDir();

// A started program with stdout (and stderr, or both on one pipe) read by the
// test. Its environment is the base plus `env` and nothing else, so no
// proxy or settings variable of the machine running the tests leaks in.
class Spawned {
 public:
  // Where stdout and stderr go. A pseudo-terminal passes output unchanged (no
  // line feed made CR LF), so the test reads the very bytes written to it.
  enum class Streams {
    Separate,       // a pipe each
    Merged,         // both on one pipe, to see how they interleave
    Terminals,      // a pseudo-terminal each
    ErrOnTerminal,  // stdout on a pipe, stderr on a pseudo-terminal
    OneTerminal,    // both on one pseudo-terminal, as in a terminal window
    // The same terminal as the controlling terminal of the program's own
    // session, stdin included: a shell with job control can run jobs in
    // its foreground and background there.
    ControllingTerminal,
  };
  explicit Spawned(const std::vector<std::string>& args, const Env& env = {},
                   const std::string& program = QUORVANDEL_BIN,
                   Streams streams = Streams::Separate);
  ~Spawned();
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  // Waits for `window` (less if stdout ends) and returns the stdout bytes no
  // earlier read returned.
  std::string readFor(milliseconds window);
  // Like readFor, but returns as soon as the new bytes contain `needle`.
  std::string readUntil(std::string_view needle, milliseconds limit);
  // The exit status and the output not yet read. Past `limit` the program is
  // killed and the test fails.
  Outcome wait(milliseconds limit = kRunLimit);
  // Waits until stderr holds `needle` and returns all its bytes so far.
  std::string errUntil(std::string_view needle, milliseconds limit);
  // Sends the program a signal.
  void signal(int number);
  // Sets the width of the pseudo-terminal that stderr is on.
  void setColumns(unsigned short columns);
  // Stops reading stdout and closes the test's end of it, as a terminal
  // window that went away: the program's writes there fail from now on.
  void closeOut();

 private:
  void pump(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);
  std::string take();

  std::string what_;
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string outBytes_, errBytes_;
  size_t taken_ = 0;
  std::optional<int> status_;
};

// Runs the program to its end with stdout and stderr captured apart.
Outcome run(const std::vector<std::string>& args, const Env& env = {},
            milliseconds limit = kRunLimit, const std::string& program = QUORVANDEL_BIN);
// The same with both streams on one pipe, in `out`, to see how they interleave.
Outcome runMerged(const std::vector<std::string>& args, const Env& env = {},
                  milliseconds limit = kRunLimit, const std::string& program = QUORVANDEL_BIN);
// The same with stdout and stderr each on a pseudo-terminal, as in a terminal
// window.
Outcome runOnTerminals(const std::vector<std::string>& args, const Env& env = {},
                       milliseconds limit = kRunLimit, const std::string& program = QUORVANDEL_BIN);

}  // namespace e2e
