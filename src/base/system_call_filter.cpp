#include "base/system_call_filter.h"

#include <netinet/in.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <memory>

namespace quorvandel {

namespace {

// One refusal: a call, by its name or, where libseccomp's table is older than
// the kernel, by its number too; with an argument's condition or without.
struct Refusal {
  const char* call;
  scmp_arg_cmp when{};  // op 0: whatever the arguments
  int error = EPERM;
  int number = __NR_SCMP_ERROR;
};

constexpr scmp_arg_cmp below(unsigned arg, std::uint64_t value) {
  return {arg, SCMP_CMP_LT, value, 0};
}
constexpr scmp_arg_cmp above(unsigned arg, std::uint64_t value) {
  return {arg, SCMP_CMP_GT, value, 0};
}
constexpr scmp_arg_cmp masked(unsigned arg, std::uint64_t mask, std::uint64_t value) {
  return {arg, SCMP_CMP_MASKED_EQ, mask, value};
}
// The kernel reads an int or an unsigned int argument from the low 32 bits
// of its register: a rule on all 64 would let a caller set the high ones.
constexpr scmp_arg_cmp low32(unsigned arg, std::uint64_t value) {
  return masked(arg, 0xffffffff, value);
}

constexpr Refusal kRefusals[] = {
    // Typing into the terminal: the shell that started the client would run
    // it unconfined. TIOCLINUX pastes the console's selection likewise.
    {"ioctl", low32(1, TIOCSTI)},
    {"ioctl", low32(1, TIOCLINUX)},
    // Sockets of any family but IPv4's and IPv6's: Unix sockets at a path
    // (the session bus, an ssh agent, docker), netlink, raw packets. The
    // family is compared whole, as ranges: below, between and above, the
    // middle one as masks, since libseccomp compares an argument once a rule.
    {"socket", below(0, AF_INET)},
    {"socket", masked(0, ~std::uint64_t{0}, 3)},
    {"socket", masked(0, ~std::uint64_t{3}, 4)},
    {"socket", masked(0, ~std::uint64_t{1}, 8)},
    {"socket", above(0, AF_INET6)},
    // MPTCP binds and listens where Landlock watches TCP alone.
    {"socket", low32(2, IPPROTO_MPTCP)},
    // Serving: listen picks a port by itself without bind, and UDP binds
    // where Landlock has no say.
    {"bind"},
    {"listen"},
    {"accept"},
    {"accept4"},
    // Starting a program, also one copied into memory, where Landlock has no
    // file to refuse.
    {"execve"},
    {"execveat"},
    // Changing the user's files' modes, owners, times and extended
    // attributes, which Landlock leaves open: ~/.ssh made readable to all.
    {"chmod"},
    {"fchmod"},
    {"fchmodat"},
    {"fchmodat2", {}, EPERM, 452},  // Linux 6.6
    {"chown"},
    {"fchown"},
    {"lchown"},
    {"fchownat"},
    {"utime"},
    {"utimes"},
    {"futimesat"},
    {"utimensat"},
    {"setxattr"},
    {"lsetxattr"},
    {"fsetxattr"},
    {"removexattr"},
    {"lremovexattr"},
    {"fremovexattr"},
    {"setxattrat", {}, EPERM, 463},     // Linux 6.13
    {"removexattrat", {}, EPERM, 466},  // Linux 6.13
    {"file_setattr", {}, EPERM, 469},   // Linux 6.17: a file's flags
    // The keyrings, where Kerberos tickets and other secrets live.
    {"keyctl"},
    {"add_key"},
    {"request_key"},
    // io_uring's operations never pass through this filter.
    {"io_uring_setup"},
    // Namespaces, mounts and the kernel's tracing, programs and memory
    // tricks: none is the client's, and each widens what a fault could do.
    {"mount"},
    {"umount2"},
    {"pivot_root"},
    {"move_mount"},
    {"mount_setattr"},
    {"unshare"},
    {"setns"},
    {"bpf"},
    {"perf_event_open"},
    {"userfaultfd"},
    {"process_vm_writev"},
    // A thread or child in new namespaces, flag by flag, since unshare's
    // refusal alone would leave clone(CLONE_NEWUSER | CLONE_NEWNS).
    {"clone", masked(0, CLONE_NEWNS, CLONE_NEWNS)},
    {"clone", masked(0, CLONE_NEWCGROUP, CLONE_NEWCGROUP)},
    {"clone", masked(0, CLONE_NEWUTS, CLONE_NEWUTS)},
    {"clone", masked(0, CLONE_NEWIPC, CLONE_NEWIPC)},
    {"clone", masked(0, CLONE_NEWUSER, CLONE_NEWUSER)},
    {"clone", masked(0, CLONE_NEWPID, CLONE_NEWPID)},
    {"clone", masked(0, CLONE_NEWNET, CLONE_NEWNET)},
    // clone3 keeps its flags in memory, where no rule can read them. ENOSYS
    // makes the C library fall back to clone, so threads still start.
    {"clone3", {}, ENOSYS},
};

struct Release {
  void operator()(void* filter) const { seccomp_release(filter); }
};

// A call that this system does not have is passed over.
bool add(scmp_filter_ctx filter, const Refusal& refusal) {
  int number = seccomp_syscall_resolve_name(refusal.call);
  if (number == __NR_SCMP_ERROR) number = refusal.number;
  if (number < 0) return true;
  const unsigned conditions = refusal.when.op == 0 ? 0 : 1;
  return seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(refusal.error), number, conditions,
                                &refusal.when) == 0;
}

}  // namespace

bool filterSystemCalls() {
  std::unique_ptr<void, Release> filter(seccomp_init(SCMP_ACT_ALLOW));
  if (!filter) return false;
  // The calls of another ABI (i386, x32) fail: their numbers and arguments
  // are not the ones the rules read, and i386's socketcall keeps its
  // arguments in memory. No new privileges is the caller's to have set, as
  // Landlock needs it too, so libseccomp does not set it a second time.
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM)) != 0 ||
      seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0 ||
      seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_NNP, 0) != 0)
    return false;
  // A tree of comparisons in place of a list, for every call the process
  // makes from now on; an older libseccomp keeps the list.
  (void)seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_OPTIMIZE, 2);
  for (const Refusal& refusal : kRefusals)
    if (!add(filter.get(), refusal)) return false;
  return seccomp_load(filter.get()) == 0;
}

}  // namespace quorvandel
