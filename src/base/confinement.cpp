#include "base/confinement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "base/fd.h"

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

// The system's places that the C library, libcurl and OpenSSL read while a
// request runs, found by tracing every command over every kind of server,
// proxy and trust root; each is read only, never written or executed. A
// rule holds for the file or directory a link leads to, and its tree.
struct Place {
  const char* path;
  const char* why;
};
constexpr Place kSystemPlaces[] = {
    {"/etc/nsswitch.conf", "which services resolve host names"},
    {"/etc/host.conf", "the resolver's options"},
    {"/etc/resolv.conf", "the name servers; often a link into /run"},
    {"/etc/hosts", "names resolved without a name server"},
    {"/etc/gai.conf", "the order in which the addresses of a name are tried"},
    {"/etc/ld.so.cache", "where the modules of the services in nsswitch.conf lie"},
    {"/usr/lib",
     "those modules, the converters of host names from the locale's character set, "
     "and the locales"},
    {"/lib", "the same where /lib is no link into /usr"},
    {"/etc/ssl/certs",
     "the system's trust roots, as a bundle and a file each: libcurl's and "
     "OpenSSL's default places"},
    {"/usr/share/ca-certificates", "where the links in /etc/ssl/certs lead"},
    {"/usr/local/share/ca-certificates", "where those of roots added locally lead"},
    {"/etc/localtime", "the time zone, read as certificates' dates are checked"},
    {"/usr/share/zoneinfo", "the zone that TZ names"},
    {"/usr/share/locale", "the C library's messages in the user's language"},
    {"/proc/self", "the process's own files, which the leak checker reads at exit"},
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

// Whether path names one of the system's places, or lies in one, by its name
// alone: as every link of the system's certificate directory leads. A name
// with a dot component might climb out of the place.
bool inSystemPlace(std::string_view path) {
  if (!path.starts_with('/') || path.contains("/.")) return false;
  for (const Place& place : kSystemPlaces) {
    std::string_view system = place.path;
    if (path.starts_with(system) && (path.size() == system.size() || path[system.size()] == '/'))
      return true;
  }
  return false;
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Some file systems leave the type of an entry to be asked.
bool isLink(int dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_LNK;
  struct stat st {};
  return ::fstatat(dir, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The entries of dir that are links whose text holds a slash, and so may
// lead out of it to a place that no other rule covers.
void addLinksOut(std::vector<std::string>& places, const std::string& dir) {
  std::unique_ptr<DIR, CloseDir> listing(::opendir(dir.c_str()));
  if (!listing) return;
  const int fd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!isLink(fd, *entry)) continue;
    char text[PATH_MAX];
    ssize_t n = ::readlinkat(fd, entry->d_name, text, sizeof text);
    std::string_view target(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (target.contains('/') && !inSystemPlace(target)) places.push_back(dir + "/" + entry->d_name);
  }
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

std::vector<std::string> trustPlaces(std::string_view certFile, std::string_view certDirs) {
  std::vector<std::string> places;
  if (!certFile.empty()) places.emplace_back(certFile);
  while (!certDirs.empty()) {
    std::size_t colon = certDirs.find(':');
    std::string dir(certDirs.substr(0, colon));
    if (!dir.empty()) places.push_back(dir);
    // The system's own directory, often named, has hundreds of links, all
    // into the system's places.
    if (!dir.empty() && !inSystemPlace(dir)) addLinksOut(places, dir);
    certDirs = colon == std::string_view::npos ? "" : certDirs.substr(colon + 1);
  }
  return places;
}

void confine(std::string_view certFile, std::string_view certDirs) {
  const Handled handled =
      handledUnder(::syscall(SYS_landlock_create_ruleset, nullptr, 0, kAskVersion));
  if (handled.attributesSize == 0) return;
  RulesetAttributes attributes{handled.fs, handled.net, handled.scoped};
  Fd ruleset(static_cast<int>(
      ::syscall(SYS_landlock_create_ruleset, &attributes, handled.attributesSize, 0)));
  if (ruleset.get() < 0) return;
  for (const Place& place : kSystemPlaces) allow(ruleset.get(), place.path, handled.fs);
  for (const std::string& place : trustPlaces(certFile, certDirs))
    allow(ruleset.get(), place.c_str(), handled.fs);
  // Landlock asks it of a process without privileges; no program is
  // started anyway.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  // A refusal leaves the process as it was, and the command runs all the same.
  (void)::syscall(SYS_landlock_restrict_self, ruleset.get(), 0);
}

}  // namespace quorvandel
