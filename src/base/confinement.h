#pragma once
// The process confines itself before it reads a byte that a server or a
// proxy sent: from then on a fault in any code that reads those bytes can
// read only the places it was given, and can write, make, remove or rename
// no file, start no program, listen on no port, open no socket of a family
// but IPv4 and IPv6, and signal or reach no process outside. Landlock holds
// the files, the TCP ports, abstract sockets and signals; a system-call
// filter holds the rest, also where there is no Landlock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvandel {

// Confines the process for the rest of its life: `places`, files and
// directories, stay readable. Called by the entry while the process runs a
// single thread, since Landlock reaches only the calling thread and those it
// starts afterwards. Best effort: a kernel without Landlock or the filter
// leaves the process as it was in that part, an older one confines it as far
// as its rights go, and a failure on the way is never the command's.
void confine(const std::vector<std::string>& places);

// What a ruleset handles under a kernel's Landlock ABI: the rights it knows
// that this program uses, and the size of the ruleset's attributes then.
struct Handled {
  std::uint64_t fs = 0;
  std::uint64_t net = 0;
  std::uint64_t scoped = 0;
  std::size_t attributesSize = 0;  // 0: no Landlock
  bool operator==(const Handled&) const = default;
};
Handled handledUnder(long abi);

}  // namespace quorvandel
