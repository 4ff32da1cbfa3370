#include "base/confinement.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/fd.h"
#include "base/system_call_filter.h"

namespace quorvandel {

namespace {

// Landlock's interface, spelt out here: the C library has no wrappers for
// it, and the kernel headers of older systems know only its first rights.
// The calls go through syscall(), where the tests can stand in for them.
constexpr unsigned kAskVersion = 1U << 0;
constexpr int kPathBeneath = 1;
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;

struct RulesetAttributes {
  std::uint64_t handledFs;
  std::uint64_t handledNet;
  std::uint64_t scoped;
};

struct [[gnu::packed]] PathBeneath {
  std::uint64_t allowed;
  std::int32_t parentFd;
};
static_assert(sizeof(PathBeneath) == 12);

// What each ABI brought, and the size of the ruleset's attributes from then
// on. Every right handled here and granted by no rule is denied.
struct Addition {
  long abi;
  Handled adds;
};
constexpr Addition kAdditions[] = {
    // Executing, writing, reading and listing, removing and making files.
    {1, {.fs = (1ULL << 13) - 1, .attributesSize = 8}},
    // Linking or renaming a file into another directory.
    {2, {.fs = 1ULL << 13, .attributesSize = 8}},
    // Truncating a file.
    {3, {.fs = 1ULL << 14, .attributesSize = 8}},
    // Binding a TCP port. Connecting stays open: redirects and proxies
    // choose the ports as the program runs.
    {4, {.net = 1ULL << 0, .attributesSize = 16}},
    // The ioctl commands of devices opened from now on.
    {5, {.fs = 1ULL << 15, .attributesSize = 16}},
    // Abstract unix sockets and signals of processes outside.
    {6, {.scoped = (1ULL << 0) | (1ULL << 1), .attributesSize = 24}},
};

void allow(int ruleset, const char* path, std::uint64_t handledFs) {
  // O_PATH: opening a FIFO to read would block.
  Fd place(::open(path, O_PATH | O_CLOEXEC));
  if (place.get() < 0) return;
  struct stat st {};
  const bool directory = ::fstat(place.get(), &st) == 0 && S_ISDIR(st.st_mode);
  PathBeneath rule{.allowed = (kReadFile | (directory ? kReadDir : 0)) & handledFs,
                   .parentFd = place.get()};
  // A pipe (SSL_CERT_FILE=<(...)) is refused, and can be read all the same;
  // any refusal costs its own rule and no other.
  (void)::syscall(SYS_landlock_add_rule, ruleset, kPathBeneath, &rule, 0);
}

// Grants reading the places, and refuses every other right the kernel's
// Landlock knows and this program uses.
void restrictWithLandlock(const std::vector<std::string>& places) {
  const Handled handled =
      handledUnder(::syscall(SYS_landlock_create_ruleset, nullptr, 0, kAskVersion));
  if (handled.attributesSize == 0) return;
  RulesetAttributes attributes{handled.fs, handled.net, handled.scoped};
  Fd ruleset(static_cast<int>(
      ::syscall(SYS_landlock_create_ruleset, &attributes, handled.attributesSize, 0)));
  if (ruleset.get() < 0) return;
  for (const std::string& place : places) allow(ruleset.get(), place.c_str(), handled.fs);
  // A refusal leaves the process as it was, and the command runs all the same.
  (void)::syscall(SYS_landlock_restrict_self, ruleset.get(), 0);
}

}  // namespace

Handled handledUnder(long abi) {
  Handled handled;
  for (const Addition& addition : kAdditions) {
    if (addition.abi > abi) break;
    handled.fs |= addition.adds.fs;
    handled.net |= addition.adds.net;
    handled.scoped |= addition.adds.scoped;
    handled.attributesSize = addition.adds.attributesSize;
  }
  return handled;
}

void confine(const std::vector<std::string>& places) {
  // Landlock and the filter ask it of a process without privileges; no
  // program is started anyway.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  restrictWithLandlock(places);
  // Where it cannot be installed, Landlock alone holds, or nothing does.
  (void)filterSystemCalls();
}

}  // namespace quorvandel
