#pragma once
// The certificates that TLS peers, servers and HTTPS proxies alike, are
// verified against: the bundle SSL_CERT_FILE names, else the system's bundle,
// together with the certificates in the directories SSL_CERT_DIR lists, else
// the system's certificate directories.

#include <openssl/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/failure.h"

namespace quorvandel::http {

// Far above any real bundle: Debian's whole one is about 220 KB.
inline constexpr std::size_t kCertificateFileCap = std::size_t{64} << 20;
// All the files read for one exchange together: a directory of many files,
// each under the cap of one, must not hold memory without bound.
inline constexpr std::size_t kCertificatesCap = std::size_t{256} << 20;

// What reading the roots may take: the time up to the exchange's deadline,
// the bytes of one file, and the bytes of all of them.
struct ReadLimits {
  std::chrono::steady_clock::time_point deadline;
  std::size_t fileCap = kCertificateFileCap;
  std::size_t totalCap = kCertificatesCap;
};

struct FreeStore {
  void operator()(X509_STORE* store) const;
};

class TrustRoots {
 public:
  // Neither variable is set, so libcurl's built-in bundle and directory,
  // which are the system's, serve as they are.
  TrustRoots() = default;
  bool systemDefaults() const { return systemDefaults_; }

  // Makes ctx verify its peer against these roots and no others, or leaves
  // it as libcurl made it for the system's defaults; false when there was no
  // memory for the roots.
  bool useIn(SSL_CTX* ctx) const;

 private:
  friend Result<TrustRoots> trustRoots(std::string_view, std::string_view,
                                       const std::vector<std::string>&, std::string_view,
                                       std::string_view, const ReadLimits&);
  bool systemDefaults_ = true;
  std::unique_ptr<X509_STORE, FreeStore> store_;
};

// certFile and certDirs are the values of SSL_CERT_FILE and SSL_CERT_DIR, ""
// when unset, and certDirFiles the entries of SSL_CERT_DIR's directories,
// listed before (base/listing.h); systemBundle and systemDirs are the bundle
// file and the directories libcurl would use by default. Each file is read
// once, and every certificate in it that parses counts: a block runs from a
// line "-----BEGIN CERTIFICATE-----" (or TRUSTED or X509 CERTIFICATE) to its
// END line, and a BEGIN line before that starts a new block. A block that
// does not parse, and a file or directory that cannot be read, add nothing.
// Every regular file of a listed directory counts, whatever its name; the
// system's directories are kept up by the system under hashed names, and
// looked up by them.
//
// A named file may be a pipe whose writer is slow or never comes: reading
// and parsing end at the deadline with an error whose Failure says the time
// ran out and names the file. A file past its cap is an error that names it,
// and so are all the files together past theirs, naming the file being read
// when the total ran over.
Result<TrustRoots> trustRoots(std::string_view certFile, std::string_view certDirs,
                              const std::vector<std::string>& certDirFiles,
                              std::string_view systemBundle, std::string_view systemDirs,
                              const ReadLimits& limits);

}  // namespace quorvandel::http
