#pragma once
// Keeping a test's packets and name lookups on the machine: a network
// namespace of the test process's own, and the system's name files of the
// client's own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace e2e {

// Base of the tests that name any host but loopback: the test process moves
// into a network namespace of its own where only "lo" exists, so no packet
// and no name lookup can leave the machine. It fails the test, before its
// body runs, when that is impossible. Servers that are members of a derived
// fixture are started after the move, inside the namespace.
class Isolated : public ::testing::Test {
 protected:
  Isolated();
};

// Puts `file` in place of the system's file at `systemPath` for this process
// alone, through a mount namespace of its own; fails the test when that is
// impossible.
void useSystemFile(const std::string& file, const std::string& systemPath);

// Runs the client with `file` in place of the system's file at `systemPath`
// (/etc/hosts, /etc/resolv.conf), through a mount namespace of the client's
// own, so that nothing else on the machine sees it.
Outcome runWithSystemFile(const std::string& file, const std::string& systemPath,
                          const std::vector<std::string>& args, const Env& env,
                          milliseconds limit = kRunLimit);

}  // namespace e2e
