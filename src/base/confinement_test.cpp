#include "base/confinement.h"

#include <gtest/gtest.h>

namespace quorvandel {
namespace {

// The rights of the kernel's Landlock documentation, by the ABI that brought
// them; an ABI newer than the program knows handles what the program knows.
TEST(Confinement, RightsHandledUnderEachABI) {
  constexpr std::uint64_t kABI1 = 0x1fff;  // EXECUTE to MAKE_SYM
  constexpr std::uint64_t kRefer = 1 << 13, kTruncate = 1 << 14, kIoctlDev = 1 << 15;
  constexpr std::uint64_t kBindTCP = 1, kScopes = 0x3;  // abstract unix sockets, signals
  constexpr std::uint64_t kFiles = kABI1 | kRefer | kTruncate | kIoctlDev;
  const Handled newest{.fs = kFiles, .net = kBindTCP, .scoped = kScopes, .attributesSize = 24};
  const struct {
    long abi;
    Handled handled;
  } cases[] = {
      {-1, {}},  // no Landlock, or turned off
      {0, {}},
      {1, {.fs = kABI1, .attributesSize = 8}},
      {2, {.fs = kABI1 | kRefer, .attributesSize = 8}},
      {3, {.fs = kABI1 | kRefer | kTruncate, .attributesSize = 8}},
      {4, {.fs = kABI1 | kRefer | kTruncate, .net = kBindTCP, .attributesSize = 16}},
      {5, {.fs = kFiles, .net = kBindTCP, .attributesSize = 16}},
      {6, newest},
      {7, newest},
      {99, newest},
  };
  for (const auto& c : cases) EXPECT_EQ(handledUnder(c.abi), c.handled) << "ABI " << c.abi;
}

}  // namespace
}  // namespace quorvandel
