#include "http/trust.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace quorvandel::http {

namespace {

namespace fs = std::filesystem;

// "5ad8a5d6.0": the names OpenSSL looks a certificate up by, its subject's
// hash and a number.
bool isHashedName(const std::string& name) {
  return name.size() >= 10 && name[8] == '.' && name.find_first_not_of("0123456789abcdef") == 8 &&
         name.find_first_not_of("0123456789", 9) == std::string::npos;
}

// A file as the file system knows it, whatever names and links lead to it.
struct FileID {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FileID&) const = default;
};

std::optional<FileID> regularFile(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileID{st.st_dev, st.st_ino};
}

// The certificates of a file, "" when it holds none or cannot be read.
std::string certificatesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string pem;
  appendCertificates(text.view(), pem);
  return pem;
}

// The certificates of the listed directories that a lookup by hashed name
// would miss, each file once.
class Collector {
 public:
  // The bundle is read apart: a link to it in a directory adds nothing.
  void skip(const fs::path& path) {
    if (auto id = regularFile(path)) seen_.insert(*id);
  }

  // The files a lookup by hashed name finds are left to it; the others,
  // ordinary names such as "mycert.pem", are read here. One stat a name:
  // the system's directory holds hundreds.
  void addDirectory(const fs::path& dir) {
    std::vector<std::pair<fs::path, FileID>> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      auto id = regularFile(it->path());
      if (!id) continue;
      if (isHashedName(it->path().filename().string())) {
        seen_.insert(*id);
      } else {
        files.emplace_back(it->path(), *id);
      }
    }
    for (const auto& [path, id] : files) addFile(path, id);
  }

  const std::string& pem() const { return pem_; }

 private:
  // Each file once, though links and the names they point to list it twice.
  void addFile(const fs::path& path, FileID id) {
    if (seen_.insert(id).second) pem_ += certificatesOf(path);
  }

  std::string pem_;
  std::set<FileID> seen_;
};

}  // namespace

void appendCertificates(std::string_view text, std::string& out) {
  static constexpr std::string_view kBegin = "-----BEGIN ";
  for (std::size_t at = text.find(kBegin); at != std::string_view::npos;
       at = text.find(kBegin, at + 1)) {
    std::string_view rest = text.substr(at + kBegin.size());
    std::string_view label;
    for (std::string_view l : {"CERTIFICATE-----", "TRUSTED CERTIFICATE-----"})
      if (rest.starts_with(l)) label = l;
    if (label.empty()) continue;
    std::string end = "-----END " + std::string(label);
    std::size_t stop = text.find(end, at);
    if (stop == std::string_view::npos) return;
    out.append(text.substr(at, stop + end.size() - at)).append("\n");
    at = stop;
  }
}

TrustRoots trustRoots(std::string_view certFile, std::string_view certDirs,
                      std::string_view systemBundle) {
  TrustRoots roots;
  if (certFile.empty() && certDirs.empty()) return roots;
  roots.systemDefaults = false;
  roots.directories = certDirs;
  const fs::path bundle = certFile.empty() ? systemBundle : certFile;
  Collector collector;
  collector.skip(bundle);
  while (!certDirs.empty()) {
    std::size_t colon = certDirs.find(':');
    if (colon > 0) collector.addDirectory(certDirs.substr(0, colon));
    certDirs = colon == std::string_view::npos ? "" : certDirs.substr(colon + 1);
  }
  // libcurl reads a bundle file as fast as one from memory, and the file
  // alone is the common case: the variables naming the system's own roots.
  std::string pem = certificatesOf(bundle);
  if (collector.pem().empty()) {
    if (!pem.empty()) roots.bundle = bundle.string();
  } else {
    roots.pem = pem + collector.pem();
  }
  return roots;
}

}  // namespace quorvandel::http
