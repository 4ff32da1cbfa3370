#pragma once
// The certificates that TLS peers, servers and HTTPS proxies alike, are
// verified against: the bundle SSL_CERT_FILE names, else the system's bundle,
// together with the certificates in the directories SSL_CERT_DIR lists, else
// the system's certificate directories.

#include <openssl/types.h>

#include <memory>
#include <string_view>

namespace quorvandel::http {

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

  // Null for the system's defaults, and when memory ran out.
  X509_STORE* store() const { return store_.get(); }

 private:
  friend TrustRoots trustRoots(std::string_view, std::string_view, std::string_view,
                               std::string_view);
  bool systemDefaults_ = true;
  std::unique_ptr<X509_STORE, FreeStore> store_;
};

// certFile and certDirs are the values of SSL_CERT_FILE and SSL_CERT_DIR, ""
// when unset; systemBundle and systemDirs are the bundle file and the
// directories libcurl would use by default. Each file is read once, and every
// certificate in it that parses counts; a block that does not parse, and a
// file or directory that cannot be read, add nothing. Every regular file of
// a listed directory counts, whatever its name; the system's directories are
// kept up by the system under hashed names, and looked up by them.
TrustRoots trustRoots(std::string_view certFile, std::string_view certDirs,
                      std::string_view systemBundle, std::string_view systemDirs);

}  // namespace quorvandel::http
