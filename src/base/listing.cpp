#include "base/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace quorvandel {

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Links, and entries whose type the file system leaves to be asked, are
// asked where they lead.
bool isRegular(int dir, const dirent& entry) {
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
  struct stat st {};
  return ::fstatat(dir, entry.d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

void addFiles(std::vector<std::string>& files, const std::string& dir) {
  std::unique_ptr<DIR, CloseDir> listing(::opendir(dir.c_str()));
  if (!listing) return;
  const int fd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get()))
    if (isRegular(fd, *entry)) files.push_back(dir + "/" + entry->d_name);
}

}  // namespace

std::vector<std::string> filesIn(std::string_view dirs) {
  std::vector<std::string> files;
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    if (colon > 0) addFiles(files, std::string(dirs.substr(0, colon)));
    dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
  }
  return files;
}

}  // namespace quorvandel
