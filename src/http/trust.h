#pragma once
// The certificates that TLS peers, servers and HTTPS proxies alike, are
// verified against: the bundle SSL_CERT_FILE names, else the system's bundle,
// together with the certificates in the directories SSL_CERT_DIR lists, else
// the system's certificate directories.

#include <string>
#include <string_view>

namespace quorvandel::http {

struct TrustRoots {
  // Neither variable is set, so libcurl's built-in bundle and directory,
  // which are the system's, serve as they are; the rest is then unused.
  bool systemDefaults = true;
  // The bundle file libcurl reads, "" for none: the named or the system's
  // one, when it holds certificates and the directories add none of their own.
  std::string bundle;
  // Otherwise the certificates of the bundle together with those of the
  // listed directories that a lookup by hashed name would miss, in PEM.
  std::string pem;
  // The directories looked up by hashed name, ':' between them; "" for the
  // system's.
  std::string directories;
};

// certFile and certDirs are the values of SSL_CERT_FILE and SSL_CERT_DIR, ""
// when unset; systemBundle is the bundle file libcurl would read by default.
// Every regular file of a listed directory counts, hashed name or not; a file
// or directory that cannot be read adds nothing.
TrustRoots trustRoots(std::string_view certFile, std::string_view certDirs,
                      std::string_view systemBundle);

// Appends the PEM certificate blocks of text to out, and nothing else of it.
void appendCertificates(std::string_view text, std::string& out);

}  // namespace quorvandel::http
