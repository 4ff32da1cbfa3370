#include "http/trust.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>

namespace quorvandel::http {

void FreeStore::operator()(X509_STORE* store) const { X509_STORE_free(store); }

bool TrustRoots::useIn(SSL_CTX* ctx) const {
  if (systemDefaults_) return true;
  if (!store_) return false;
  SSL_CTX_set1_cert_store(ctx, store_.get());
  return true;
}

namespace {

namespace fs = std::filesystem;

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

// The block from "-----BEGIN <label>-----" to its END line, when the label is
// one a certificate is written under.
std::optional<std::string_view> certificateBlock(std::string_view text, std::size_t at) {
  static constexpr std::string_view kBegin = "-----BEGIN ";
  std::string_view rest = text.substr(at + kBegin.size());
  for (std::string_view label : {"CERTIFICATE", "TRUSTED CERTIFICATE", "X509 CERTIFICATE"}) {
    if (!rest.starts_with(label) || !rest.substr(label.size()).starts_with("-----")) continue;
    std::string end = "-----END " + std::string(label) + "-----";
    std::size_t stop = text.find(end, at);
    if (stop == std::string_view::npos) return std::nullopt;
    return text.substr(at, stop + end.size() - at);
  }
  return std::nullopt;
}

// Every certificate of text that parses goes into the store; each block is
// parsed on its own, so a damaged one costs only itself. The system's roots
// come both as one bundle and as a file each: a block seen before is not
// parsed again.
void addCertificates(std::string_view text, X509_STORE* store,
                     std::unordered_set<std::string>& seen) {
  for (std::size_t at = text.find("-----BEGIN "); at != std::string_view::npos;
       at = text.find("-----BEGIN ", at + 1)) {
    auto block = certificateBlock(text, at);
    if (!block) continue;
    at += block->size() - 1;
    if (!seen.emplace(*block).second) continue;
    BIO* in = BIO_new_mem_buf(block->data(), static_cast<int>(block->size()));
    X509* certificate = in ? PEM_read_bio_X509_AUX(in, nullptr, nullptr, nullptr) : nullptr;
    if (certificate) X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
    BIO_free(in);
  }
}

// Read once: the file may be a pipe.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// Puts the certificates of files into a store, each file once, though links
// and the names they point to list it twice.
class Collector {
 public:
  explicit Collector(X509_STORE* store) : store_(store) {}

  // A named file may be a pipe, read all the same.
  void addFile(const fs::path& path) { read(path, regularFile(path)); }

  void addDirectory(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (auto id = regularFile(it->path())) read(it->path(), id);
  }

 private:
  void read(const fs::path& path, std::optional<FileID> id) {
    if (id && !seen_.insert(*id).second) return;
    addCertificates(contents(path), store_, blocks_);
  }

  X509_STORE* store_;
  std::set<FileID> seen_;
  std::unordered_set<std::string> blocks_;
};

}  // namespace

TrustRoots trustRoots(std::string_view certFile, std::string_view certDirs,
                      std::string_view systemBundle, std::string_view systemDirs) {
  TrustRoots roots;
  if (certFile.empty() && certDirs.empty()) return roots;
  roots.systemDefaults_ = false;
  roots.store_.reset(X509_STORE_new());
  if (!roots.store_) return roots;
  Collector collector(roots.store_.get());
  collector.addFile(certFile.empty() ? systemBundle : certFile);
  if (certDirs.empty() && !systemDirs.empty())
    X509_STORE_load_path(roots.store_.get(), std::string(systemDirs).c_str());
  while (!certDirs.empty()) {
    std::size_t colon = certDirs.find(':');
    if (colon > 0) collector.addDirectory(certDirs.substr(0, colon));
    certDirs = colon == std::string_view::npos ? "" : certDirs.substr(colon + 1);
  }
  return roots;
}

}  // namespace quorvandel::http
