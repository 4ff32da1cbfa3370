#pragma once
// The process confines itself with Landlock before it reads a byte that a
// server or a proxy sent: from then on a fault in any code that reads those
// bytes can read only the system files that name lookups, TLS and the C
// library need and the trust roots the user named, and can write, make,
// remove or rename no file, start no program, listen on no TCP port, and
// signal or reach through an abstract socket no process outside.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvandel {

// Confines the process for the rest of its life. certFile and certDirs are
// the values of SSL_CERT_FILE and SSL_CERT_DIR ("" when unset): those files
// and directories stay readable wherever they are. Called by the entry while
// the process runs a single thread, since the confinement reaches only the
// calling thread and those it starts afterwards. Best effort: a kernel
// without Landlock leaves the process as it was, an older one confines it as
// far as its rights go, and a failure on the way is never the command's.
void confine(std::string_view certFile, std::string_view certDirs);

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

// The places that the trust variables make readable: the file, each
// directory of the colon-separated list, and each entry of those
// directories that is a link which may lead out of its directory, where a
// rule on the directory would not reach, and into none of the system's
// places.
std::vector<std::string> trustPlaces(std::string_view certFile, std::string_view certDirs);

}  // namespace quorvandel
