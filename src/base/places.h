#pragma once
// The places that a confined process may still read: the system's files
// that name lookups, TLS and the C library read while a request runs, and
// the trust roots, found where the libraries that read them look. Each
// place is a file, or a directory whose whole tree it opens.

#include <string>
#include <string_view>
#include <vector>

namespace quorvandel {

// Where libcurl and OpenSSL look for the system's trust roots by default:
// the bundle files and the certificate directories, as their builds fixed
// them. Any may be "", or name nothing: each build names what it knows.
struct TrustDefaults {
  std::string bundle;              // libcurl's own, the one bundle it loads
  std::vector<std::string> files;  // the others, such as OpenSSL's
  std::vector<std::string> dirs;
};

// The trust roots' places, each by its real path, every link resolved, and
// none inside a directory already in the list: the default directories; the
// directories that the links among their entries lead into, where OpenSSL
// may follow them (a trust variable is set, or libcurl's bundle is not
// there); the default files; the file certFile names (SSL_CERT_FILE), unless
// it is a directory; and the regular file each entry of certDirFiles (the
// listing of SSL_CERT_DIR) leads to, so that no directory of SSL_CERT_DIR,
// nor one its links lead into, is opened whole. What leads nowhere is left
// out.
std::vector<std::string> trustPlaces(const TrustDefaults& defaults, std::string_view certFile,
                                     const std::vector<std::string>& certDirFiles);

// The system's places, as they are named, and then the trust roots' places.
std::vector<std::string> readablePlaces(const TrustDefaults& defaults, std::string_view certFile,
                                        const std::vector<std::string>& certDirFiles);

}  // namespace quorvandel
