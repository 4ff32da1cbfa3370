/*
 * Cuts tests off from the machine's network and lets them replace system files for themselves
 * alone, by means of Linux namespaces. Network and mount namespaces are each entered at most once
 * per process and never left, so tests that run later in the same process stay inside.
 */
#include "support/isolation.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace e2e {
namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Without root a user namespace grants the right to make the network
// namespace; our own ids are mapped into it so files keep their owners.
std::optional<std::string> enterUserAndNetworkNamespace() {
  // Read before unshare(): in a new user namespace without a mapping, both calls return the
  // overflow id.
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
    return systemError("unshare(CLONE_NEWUSER|CLONE_NEWNET)");
  // Must come before gid_map, which the kernel does not let an unprivileged process write until
  // setgroups is denied.
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
  std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
  return std::nullopt;
}

// A new network namespace holds only "lo", and down.
std::optional<std::string> enterOwnNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    // Kept at once, since the second attempt overwrites errno; if both fail, the message gives
    // both reasons.
    std::string asRoot = systemError("unshare(CLONE_NEWNET)");
    if (auto failure = enterUserAndNetworkNamespace()) return asRoot + "; " + *failure;
  }
  // Never sends anything: the interface ioctls just need some socket.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return systemError("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::optional<std::string> failure;
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    failure = systemError("SIOCGIFFLAGS lo");
  } else {
    // Adds IFF_UP to the flags just read, so the others stay as they were.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) failure = systemError("SIOCSIFFLAGS lo up");
  }
  ::close(fd);
  return failure;
}

void isolateOrFail() {
  // The static runs the move once; every later test gets the same result, including the same
  // failure.
  static const std::optional<std::string> failure = enterOwnNetwork();
  if (failure)
    FAIL() << "cannot isolate this test in a network namespace of its own, so it does not run: "
           << *failure;
}

}  // namespace

Isolated::Isolated() { isolateOrFail(); }

void useSystemFile(const std::string& file, const std::string& systemPath) {
  // MS_PRIVATE keeps the bind mounts below from spreading to the rest of the system, where / is
  // often shared.
  static const bool own = ::unshare(CLONE_NEWNS) == 0 &&
                          ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (!own) {
    ADD_FAILURE() << "cannot make a mount namespace of this process's own: "
                  << std::strerror(errno);
    return;
  }
  if (::mount(file.c_str(), systemPath.c_str(), nullptr, MS_BIND, nullptr) != 0)
    ADD_FAILURE() << "cannot bind " << file << " over " << systemPath << ": "
                  << std::strerror(errno);
}

Outcome runWithSystemFile(const std::string& file, const std::string& systemPath,
                          const std::vector<std::string>& args, const Env& env,
                          milliseconds limit) {
  // sh takes the file as $0 and the system path as $1; `shift` drops $1, which leaves "$@" as the
  // program's own arguments. `exec` keeps the process, so signals and the exit status are the
  // program's.
  std::vector<std::string> wrapped = {"--mount",
                                      "--",
                                      "/bin/sh",
                                      "-c",
                                      "mount --bind \"$0\" \"$1\" && shift && exec '" QUORVANDEL_BIN
                                      "' \"$@\"",
                                      file,
                                      systemPath};
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  return run(wrapped, env, limit, "/usr/bin/unshare");
}

}  // namespace e2e
