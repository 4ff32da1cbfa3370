#include "http/trust.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "base/fd.h"
#include "base/memory.h"
#include "base/quote.h"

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
using Clock = std::chrono::steady_clock;

// The time ran out while file was read.
std::unexpected<Error> timedOut(const fs::path& file) {
  return fail(
      Error("timed out reading the trust roots")
          .with(Failure{.what = Failed::TimeLimit, .stage = Stage::Roots, .rootsFile = file}));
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

// The bytes of a file, read once, up to one byte past cap, which tells that
// it goes on: the buffer never grows further. The file may be a pipe, which
// blocks an open until its writer comes and a read until bytes do, so it is
// opened without blocking and waited for with poll. A file that cannot be
// opened or read holds nothing; what arrived before a failed read counts.
Result<Buffer> contents(const fs::path& path, Clock::time_point deadline, std::size_t cap) {
  constexpr std::size_t kChunk = 64 << 10;
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  Buffer text;
  while (fd.get() >= 0 && text.size() <= cap) {
    if (!readyBefore(fd.get(), POLLIN, deadline)) {
      if (errno == ETIMEDOUT) return timedOut(path);
      break;
    }
    const std::size_t left = cap + 1 - text.size();
    auto room = text.room(std::min(kChunk, left), cap + 1);
    if (!room) return std::unexpected(room.error());
    const ssize_t n = ::read(fd.get(), room->data(), std::min(room->size(), left));
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    text.commit(static_cast<std::size_t>(n));
  }
  return text;
}

std::string mebibytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The label of a marker line such as "-----BEGIN CERTIFICATE-----", given
// its kind ("-----BEGIN " or "-----END "); blanks at the end of the line
// do not count, as OpenSSL reads it.
std::optional<std::string_view> markerLabel(std::string_view line, std::string_view kind) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
    line.remove_suffix(1);
  if (!line.starts_with(kind) || !line.ends_with("-----") || line.size() < kind.size() + 5)
    return std::nullopt;
  return line.substr(kind.size(), line.size() - kind.size() - 5);
}

bool isCertificateLabel(std::string_view label) {
  return label == "CERTIFICATE" || label == "TRUSTED CERTIFICATE" || label == "X509 CERTIFICATE";
}

// The certificate blocks of a text in one pass, line by line: a block runs
// from its BEGIN line to the END line of the same label. Markers count only
// at the start of a line, and a BEGIN line inside a block starts a new one.
class Blocks {
 public:
  explicit Blocks(std::string_view text) : text_(text) {}

  // The next block, its marker lines included, or nothing at the end.
  std::optional<std::string_view> next() {
    std::optional<std::size_t> begin;
    std::string_view label;
    while (at_ < text_.size()) {
      const std::size_t start = at_;
      const std::size_t lf = text_.find('\n', at_);
      const std::size_t end = lf == std::string_view::npos ? text_.size() : lf;
      at_ = lf == std::string_view::npos ? end : lf + 1;
      const std::string_view line = text_.substr(start, end - start);
      if (auto opened = markerLabel(line, "-----BEGIN ")) {
        begin = isCertificateLabel(*opened) ? std::optional(start) : std::nullopt;
        label = *opened;
      } else if (begin && markerLabel(line, "-----END ") == label) {
        return text_.substr(*begin, end - *begin);
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Puts the certificates of files into a store, each file once, though links
// and the names they point to list it twice.
class Collector {
 public:
  Collector(X509_STORE* store, const ReadLimits& limits) : store_(store), limits_(limits) {}

  // A named file may be a pipe, read all the same.
  Result<> addFile(const fs::path& path) { return read(path, regularFile(path)); }

  // An entry of a listed directory counts when it is a regular file, or
  // leads to one.
  Result<> addEntry(const fs::path& path) {
    auto id = regularFile(path);
    return id ? read(path, id) : Result<>{};
  }

 private:
  // Of the two caps, the nearer one binds, and its message is the error.
  Result<> read(const fs::path& path, std::optional<FileID> id) {
    if (id && !seen_.insert(*id).second) return {};
    const std::size_t left = limits_.totalCap - taken_;
    const bool total = left < limits_.fileCap;
    const std::size_t cap = total ? left : limits_.fileCap;
    auto text = contents(path, limits_.deadline, cap);
    if (!text) return std::unexpected(text.error());
    if (text->size() > cap && total)
      return fail("certificate files up to " + quote(path.native()) + " hold more than " +
                  mebibytes(limits_.totalCap));
    if (text->size() > cap)
      return fail("certificate file " + quote(path.native()) + " holds more than " +
                  mebibytes(limits_.fileCap));
    taken_ += text->size();
    return addCertificates(text->view(), path);
  }

  // Every certificate of text that parses goes into the store; each block is
  // parsed on its own, so a damaged one costs only itself. The system's roots
  // come both as one bundle and as a file each: a certificate seen before is
  // not parsed again. A damaged block is kept nowhere, since its file may be
  // as large as the cap.
  Result<> addCertificates(std::string_view text, const fs::path& path) {
    Blocks blocks(text);
    while (auto block = blocks.next()) {
      if (Clock::now() >= limits_.deadline) return timedOut(path);
      if (certificates_.contains(*block)) continue;
      if (addCertificate(*block)) certificates_.emplace(*block);
    }
    return {};
  }

  // Whether block parses as a certificate, which then goes into the store.
  bool addCertificate(std::string_view block) {
    BIO* in = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
    X509* certificate = in ? PEM_read_bio_X509_AUX(in, nullptr, nullptr, nullptr) : nullptr;
    if (certificate) X509_STORE_add_cert(store_, certificate);
    X509_free(certificate);
    BIO_free(in);
    return certificate != nullptr;
  }

  // Looks blocks up by view, without a copy.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  X509_STORE* store_;
  const ReadLimits& limits_;
  std::set<FileID> seen_;
  std::size_t taken_ = 0;  // bytes of the files read so far
  std::unordered_set<std::string, Hash, std::equal_to<>> certificates_;
};

}  // namespace

Result<TrustRoots> trustRoots(std::string_view certFile, std::string_view certDirs,
                              const std::vector<std::string>& certDirFiles,
                              std::string_view systemBundle, std::string_view systemDirs,
                              const ReadLimits& limits) {
  TrustRoots roots;
  if (certFile.empty() && certDirs.empty()) return roots;
  roots.systemDefaults_ = false;
  roots.store_.reset(X509_STORE_new());
  if (!roots.store_) return roots;
  Collector collector(roots.store_.get(), limits);
  if (auto added = collector.addFile(certFile.empty() ? systemBundle : certFile); !added)
    return std::unexpected(added.error());
  if (certDirs.empty() && !systemDirs.empty())
    X509_STORE_load_path(roots.store_.get(), std::string(systemDirs).c_str());
  for (const std::string& file : certDirFiles)
    if (auto added = collector.addEntry(file); !added) return std::unexpected(added.error());
  return roots;
}

}  // namespace quorvandel::http
