#include "base/listing.h"

#include <dirent.h>

#include <memory>

namespace quorvandel {

namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool mayBeFile(const dirent& entry) {
  return entry.d_type == DT_REG || entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN;
}

void addFiles(std::vector<std::string>& files, const std::string& dir) {
  std::unique_ptr<DIR, CloseDir> listing(::opendir(dir.c_str()));
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get()))
    if (mayBeFile(*entry)) files.push_back(dir + "/" + entry->d_name);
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
