/*
 * Walks directories entry by entry and builds path lists from what readdir reports. filesIn cuts
 * its list at the colons and passes each directory to forEachEntry, which owns the open directory
 * for the length of the walk.
 */
#include "base/listing.h"

#include <memory>

namespace quorvandel {

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool mayBeFile(const dirent& entry) {
  return entry.d_type == DT_REG || entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN;
}

}  // namespace

void forEachEntry(const std::string& dir, const std::function<void(int, const dirent&)>& visit) {
  std::unique_ptr<DIR, CloseDir> listing(::opendir(dir.c_str()));
  if (!listing) return;
  // Borrowed from the listing, which closes it on return, so visit must neither close nor keep it.
  const int fd = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) visit(fd, *entry);
}

std::vector<std::string> filesIn(std::string_view dirs) {
  std::vector<std::string> files;
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    // Skips empty names: "/a::/b" lists /a and /b. With no colon left, npos is also above 0, and
    // substr takes the whole rest.
    if (colon > 0) {
      const std::string dir(dirs.substr(0, colon));
      forEachEntry(dir, [&](int, const dirent& entry) {
        if (mayBeFile(entry)) files.push_back(dir + "/" + entry.d_name);
      });
    }
    dirs = colon == std::string_view::npos ? "" : dirs.substr(colon + 1);
  }
  return files;
}

}  // namespace quorvandel
