#include "base/places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <set>

#include "base/listing.h"

namespace quorvandel {

namespace {

// The system's places that the C library, libcurl and OpenSSL read while a
// request runs, found by tracing every command over every kind of server,
// proxy and trust root. A missing one is passed over.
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
    {"/usr/lib64", "the same where the system keeps its 64-bit libraries apart"},
    {"/lib64", "the same where /lib64 is no link into /usr"},
    {"/etc/localtime", "the time zone, read as certificates' dates are checked"},
    {"/usr/share/zoneinfo", "the zone that TZ names"},
    {"/usr/share/locale", "the C library's messages in the user's language"},
    {"/proc/self", "the process's own files, which the leak checker reads at exit"},
};

// The path with every link and dot resolved, or "" when it leads nowhere.
std::string realPath(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) ? real : "";
}

// The real path of what is there when its kind is wanted, else "".
std::string realPathOf(const std::string& path, bool (*wanted)(mode_t)) {
  struct stat st {};
  std::string real = realPath(path);
  return !real.empty() && ::stat(real.c_str(), &st) == 0 && wanted(st.st_mode) ? real : "";
}

// The real path of a regular file, or "" for anything else.
std::string realFile(const std::string& path) {
  return realPathOf(path, [](mode_t mode) { return S_ISREG(mode); });
}

// The real path of anything but a directory, whose place would open its
// whole tree; a pipe, say, stays.
std::string realNonDirectory(const std::string& path) {
  return realPathOf(path, [](mode_t mode) { return !S_ISDIR(mode); });
}

// What comes before the last slash: "/" for a name in the root, "." for a
// bare name.
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether path is dir or lies in its tree, by their real paths: a name that
// only begins like dir does not.
bool within(std::string_view path, std::string_view dir) {
  return path.starts_with(dir) &&
         (path.size() == dir.size() || path[dir.size()] == '/' || dir == "/");
}

// Some file systems leave the type of an entry to be asked.
bool isLink(int dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_LNK;
  struct stat st {};
  return ::fstatat(dir, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The directories that the links among dir's entries lead into, by their
// text alone: a system's certificate directory holds hundreds of links, so
// each is read once and none is followed to its end. A link with no slash
// names another entry, which counts for itself.
std::set<std::string> dirsLinkedFrom(const std::string& dir) {
  std::set<std::string> targets;
  forEachEntry(dir, [&](int fd, const dirent& entry) {
    if (!isLink(fd, entry)) return;
    char text[PATH_MAX];
    const ssize_t n = ::readlinkat(fd, entry.d_name, text, sizeof text);
    const std::string_view target(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (!target.contains('/')) return;
    std::string path = target.starts_with('/') ? "" : dir + "/";
    targets.insert(parentOf(path.append(target)));
  });
  return targets;
}

// The places in the order they are found, directories first, so that a
// file within one of them needs no place of its own.
class Finder {
 public:
  void addDir(const std::string& real) {
    if (!real.empty() && !covered(real)) dirs_.push_back(real);
  }
  void addFile(const std::string& real) {
    if (!real.empty() && !covered(real) && files_.insert(real).second) order_.push_back(real);
  }
  std::vector<std::string> places() const {
    std::vector<std::string> all = dirs_;
    all.insert(all.end(), order_.begin(), order_.end());
    return all;
  }

 private:
  bool covered(std::string_view path) const {
    for (const std::string& dir : dirs_)
      if (within(path, dir)) return true;
    return false;
  }
  std::vector<std::string> dirs_;
  std::set<std::string> files_;
  std::vector<std::string> order_;
};

}  // namespace

std::vector<std::string> trustPlaces(const TrustDefaults& defaults, std::string_view certFile,
                                     const std::vector<std::string>& certDirFiles) {
  Finder finder;
  std::set<std::string> systemDirs;
  for (const std::string& dir : defaults.dirs)
    if (std::string real = realPath(dir); !real.empty()) systemDirs.insert(real);
  for (const std::string& dir : systemDirs) finder.addDir(dir);
  // OpenSSL opens an entry of a system directory, and so where its link
  // leads, only for a root that no bundle it read holds. With neither
  // variable set, libcurl loads its own bundle and no other, OpenSSL's
  // included; that bundle holds what the directory does, so the directory's
  // hundreds of links are read only where a variable is set, or libcurl's
  // bundle is not there.
  const std::string bundle = realFile(defaults.bundle);
  if (!certFile.empty() || !certDirFiles.empty() || bundle.empty())
    for (const std::string& dir : systemDirs)
      for (const std::string& linked : dirsLinkedFrom(dir)) finder.addDir(realPath(linked));
  finder.addFile(bundle);
  for (const std::string& file : defaults.files) finder.addFile(realFile(file));
  finder.addFile(realNonDirectory(std::string(certFile)));
  // A system directory named again is covered as it is above; each other
  // directory's parent is resolved once.
  std::map<std::string, std::string> realParents;
  for (const std::string& file : certDirFiles) {
    const std::string parent = parentOf(file);
    auto [known, added] = realParents.try_emplace(parent);
    if (added) known->second = realPath(parent);
    if (!systemDirs.contains(known->second)) finder.addFile(realFile(file));
  }
  return finder.places();
}

std::vector<std::string> readablePlaces(const TrustDefaults& defaults, std::string_view certFile,
                                        const std::vector<std::string>& certDirFiles) {
  std::vector<std::string> places;
  for (const Place& place : kSystemPlaces) places.emplace_back(place.path);
  for (std::string& place : trustPlaces(defaults, certFile, certDirFiles))
    places.push_back(std::move(place));
  return places;
}

}  // namespace quorvandel
