#include "base/system_call_filter.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace quorvandel {
namespace {

// A raw system call with arguments that make it fail harmlessly when it
// passes the filter: a bad descriptor, an empty path, an unknown flag. The
// filter's refusal is told apart by its error alone.
struct Call {
  const char* what;
  long number;
  std::array<unsigned long, 6> args;
  int refusal;  // 0: passes
};

constexpr unsigned long kBad = ~0UL;        // a descriptor, a type, a command
constexpr unsigned long kHigh = 1UL << 32;  // set where the kernel reads 32 bits
const char* const kNoPath = "";

unsigned long path() { return reinterpret_cast<unsigned long>(kNoPath); }

std::vector<Call> calls() {  // NOLINT(readability-function-size): a table
  std::vector<Call> table = {
      {"ioctl TIOCSTI", SYS_ioctl, {kBad, TIOCSTI}, EPERM},
      {"ioctl TIOCSTI, high bits set", SYS_ioctl, {kBad, kHigh | TIOCSTI}, EPERM},
      {"ioctl TIOCLINUX, high bits set", SYS_ioctl, {kBad, kHigh | TIOCLINUX}, EPERM},
      {"ioctl TIOCGWINSZ", SYS_ioctl, {kBad, TIOCGWINSZ}, 0},
      {"socket AF_UNSPEC", SYS_socket, {AF_UNSPEC, kBad}, EPERM},
      {"socket AF_UNIX", SYS_socket, {AF_UNIX, kBad}, EPERM},
      {"socket AF_INET", SYS_socket, {AF_INET, kBad}, 0},
      {"socket 3", SYS_socket, {3, kBad}, EPERM},
      {"socket 4", SYS_socket, {4, kBad}, EPERM},
      {"socket 7", SYS_socket, {7, kBad}, EPERM},
      {"socket 8", SYS_socket, {8, kBad}, EPERM},
      {"socket 9", SYS_socket, {9, kBad}, EPERM},
      {"socket AF_INET6", SYS_socket, {AF_INET6, kBad}, 0},
      {"socket AF_NETLINK", SYS_socket, {AF_NETLINK, kBad}, EPERM},
      {"socket AF_INET, high bits set", SYS_socket, {kHigh | AF_INET, kBad}, EPERM},
      {"socket AF_UNIX, high bits set", SYS_socket, {kHigh | AF_UNIX, kBad}, EPERM},
      {"socket TCP", SYS_socket, {AF_INET, kBad, IPPROTO_TCP}, 0},
      {"socket MPTCP", SYS_socket, {AF_INET, kBad, IPPROTO_MPTCP}, EPERM},
      {"socket MPTCP, high bits set", SYS_socket, {AF_INET6, kBad, kHigh | IPPROTO_MPTCP}, EPERM},
      {"socketpair AF_UNIX", SYS_socketpair, {AF_UNIX, kBad, 0, 0}, 0},
      {"bind", SYS_bind, {kBad}, EPERM},
      {"listen", SYS_listen, {kBad}, EPERM},
      {"accept", SYS_accept, {kBad}, EPERM},
      {"accept4", SYS_accept4, {kBad}, EPERM},
      {"connect", SYS_connect, {kBad}, 0},
      {"execve", SYS_execve, {path()}, EPERM},
      {"execveat", SYS_execveat, {kBad, path()}, EPERM},
      {"chmod", SYS_chmod, {path()}, EPERM},
      {"fchmod", SYS_fchmod, {kBad}, EPERM},
      {"fchmodat", SYS_fchmodat, {kBad, path()}, EPERM},
      {"fchmodat2", 452, {kBad, path()}, EPERM},
      {"chown", SYS_chown, {path()}, EPERM},
      {"fchown", SYS_fchown, {kBad}, EPERM},
      {"lchown", SYS_lchown, {path()}, EPERM},
      {"fchownat", SYS_fchownat, {kBad, path()}, EPERM},
      {"utime", SYS_utime, {path()}, EPERM},
      {"utimes", SYS_utimes, {path()}, EPERM},
      {"futimesat", SYS_futimesat, {kBad, path()}, EPERM},
      {"utimensat", SYS_utimensat, {kBad, path()}, EPERM},
      {"setxattr", SYS_setxattr, {path(), path()}, EPERM},
      {"lsetxattr", SYS_lsetxattr, {path(), path()}, EPERM},
      {"fsetxattr", SYS_fsetxattr, {kBad, path()}, EPERM},
      {"removexattr", SYS_removexattr, {path(), path()}, EPERM},
      {"lremovexattr", SYS_lremovexattr, {path(), path()}, EPERM},
      {"fremovexattr", SYS_fremovexattr, {kBad, path()}, EPERM},
      {"setxattrat", 463, {kBad, path()}, EPERM},
      {"removexattrat", 466, {kBad, path()}, EPERM},
      {"file_setattr", 469, {kBad, path()}, EPERM},
      {"getxattr", SYS_getxattr, {path(), path()}, 0},
      {"keyctl", SYS_keyctl, {kBad}, EPERM},
      {"add_key", SYS_add_key, {}, EPERM},
      {"request_key", SYS_request_key, {}, EPERM},
      {"io_uring_setup", SYS_io_uring_setup, {}, EPERM},
      {"mount", SYS_mount, {}, EPERM},
      {"umount2", SYS_umount2, {path()}, EPERM},
      {"pivot_root", SYS_pivot_root, {}, EPERM},
      {"move_mount", SYS_move_mount, {kBad, path(), kBad, path()}, EPERM},
      {"mount_setattr", SYS_mount_setattr, {kBad, path()}, EPERM},
      {"unshare", SYS_unshare, {CSIGNAL}, EPERM},
      {"setns", SYS_setns, {kBad}, EPERM},
      {"bpf", SYS_bpf, {kBad}, EPERM},
      {"perf_event_open", SYS_perf_event_open, {}, EPERM},
      {"userfaultfd", SYS_userfaultfd, {kBad}, EPERM},
      {"process_vm_writev", SYS_process_vm_writev, {0, 0, 0, 0, 0, kBad}, EPERM},
      {"process_vm_readv", SYS_process_vm_readv, {0, 0, 0, 0, 0, kBad}, 0},
      {"ptrace", SYS_ptrace, {kBad}, 0},
      // clone3's arguments, too small to be read, and clone's, invalid: a
      // thread without its parent's signal handlers.
      {"clone3", SYS_clone3, {}, ENOSYS},
      {"clone", SYS_clone, {CLONE_THREAD}, 0},
  };
  for (unsigned long flag : {CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                             CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET})
    table.push_back({"clone CLONE_NEW*", SYS_clone, {CLONE_THREAD | flag}, EPERM});
#ifdef __x86_64__
  // The x32 ABI's numbers, which the rules do not read.
  table.push_back({"x32 getpid", __X32_SYSCALL_BIT | SYS_getpid, {}, EPERM});
#endif
  return table;
}

int errorOf(const Call& call) {
  const auto& a = call.args;
  return ::syscall(call.number, a[0], a[1], a[2], a[3], a[4], a[5]) == -1 ? errno : 0;
}

// The error of each call, and then of a thread that was running before the
// filter came, in a child that installs the filter first when `filtered`;
// the installation's outcome comes last.
std::vector<int> errorsInChild(bool filtered) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<int> errors;
    int go[2];
    (void)!::pipe(go);
    int early = 0;
    std::thread before([&] {
      char byte;
      (void)!::read(go[0], &byte, 1);
      early = errorOf({"", SYS_socket, {AF_UNIX, kBad}, EPERM});
    });
    const bool installed =
        !filtered || (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && filterSystemCalls());
    for (const Call& call : calls()) errors.push_back(errorOf(call));
    (void)!::write(go[1], "", 1);
    before.join();
    errors.push_back(early);
    errors.push_back(installed ? 0 : 1);
    (void)!::write(ends[1], errors.data(), errors.size() * sizeof(int));
    ::_exit(0);
  }
  ::close(ends[1]);
  std::vector<int> errors(calls().size() + 2);
  const auto wanted = static_cast<ssize_t>(errors.size() * sizeof(int));
  EXPECT_EQ(::read(ends[0], errors.data(), errors.size() * sizeof(int)), wanted);
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  return errors;
}

// Each call the filter refuses fails with its error there, and with another
// one without it; each call it lets pass fails the same either way.
TEST(SystemCallFilter, RefusesItsCallsAndPassesTheRest) {
  const std::vector<Call> table = calls();
  const std::vector<int> bare = errorsInChild(false), filtered = errorsInChild(true);
  ASSERT_EQ(filtered.size(), table.size() + 2);
  ASSERT_EQ(filtered.back(), 0) << "the filter was not installed";
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Call& call = table[i];
    SCOPED_TRACE(call.what);
    if (call.refusal == 0) {
      EXPECT_EQ(filtered[i], bare[i]) << ::strerrorname_np(filtered[i]);
      continue;
    }
    EXPECT_EQ(filtered[i], call.refusal) << ::strerrorname_np(filtered[i]);
    EXPECT_NE(bare[i], call.refusal) << "refused without the filter too";
  }
  EXPECT_EQ(filtered[table.size()], EPERM) << "a thread started before the filter";
}

}  // namespace
}  // namespace quorvandel
