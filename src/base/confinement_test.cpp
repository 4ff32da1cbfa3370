#include "base/confinement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quorvandel {
namespace {

namespace fs = std::filesystem;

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

// Links that may lead out of a named directory get rules of their own, but
// not those that stay in it or lead into the system's places.
TEST(Confinement, TrustPlacesAndTheLinksOutOfTheirDirectories) {
  const std::string dir =
      (fs::temp_directory_path() / ("confinement-" + std::to_string(::getpid()))).string();
  const std::string certs = dir + "/certs";
  fs::create_directories(certs);
  fs::create_directories(dir + "/elsewhere");
  std::ofstream(certs + "/own.pem") << "a root\n";
  const struct {
    const char* name;
    std::string target;
    bool ruled;
  } links[] = {
      {"12345678.0", "own.pem", false},
      {"absolute.pem", dir + "/elsewhere/ca.pem", true},
      {"relative.pem", "../elsewhere/ca.pem", true},
      {"dangling.pem", "/nowhere/ca.pem", true},
      {"system.pem", "/usr/share/ca-certificates/mozilla/Some_Root.crt", false},
      {"climbing.pem", "/usr/share/ca-certificates/../../../root/ca.pem", true},
  };
  std::vector<std::string> expected;
  for (const auto& link : links) {
    fs::create_symlink(link.target, certs + "/" + link.name);
    if (link.ruled) expected.push_back(certs + "/" + link.name);
  }
  std::sort(expected.begin(), expected.end());
  expected.insert(expected.begin(), {dir + "/bundle.pem", dir + "/missing", certs});

  std::vector<std::string> places =
      trustPlaces(dir + "/bundle.pem", ":" + dir + "/missing::" + certs + ":");
  std::sort(places.begin() + std::min<std::ptrdiff_t>(3, std::ssize(places)), places.end());
  EXPECT_EQ(places, expected);
  EXPECT_EQ(trustPlaces("", ""), std::vector<std::string>{});
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvandel
