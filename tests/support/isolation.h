#pragma once
// Keeping a test's packets and name lookups on the machine: a network
// namespace of the test process's own.

#include <gtest/gtest.h>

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

}  // namespace e2e
