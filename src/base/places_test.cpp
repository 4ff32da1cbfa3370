#include "base/places.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/listing.h"

namespace quorvandel {
namespace {

namespace fs = std::filesystem;

// The layouts of the trust roots on the systems around, rebuilt in a
// temporary tree: the files and links, and what libcurl's and OpenSSL's
// builds there name by default.
class Places : public ::testing::Test {
 protected:
  void SetUp() override {  // NOLINT(readability-function-size): a tree, link by link
    root =
        fs::canonical(fs::temp_directory_path()).string() + "/places-" + std::to_string(::getpid());
    // Arch: the bundle is a link into another tree, and so are the entries
    // of the directory.
    file("arch/etc/ca-certificates/extracted/tls-ca-bundle.pem");
    file("arch/etc/ca-certificates/extracted/cadir/Root.pem");
    link("arch/etc/ssl/certs/ca-certificates.crt",
         root + "/arch/etc/ca-certificates/extracted/tls-ca-bundle.pem");
    link("arch/etc/ssl/certs/Root.pem", "../../ca-certificates/extracted/cadir/Root.pem");
    link("arch/etc/ssl/certs/1a2b3c4d.0", "Root.pem");
    link("arch/etc/ssl/cert.pem", "certs/ca-certificates.crt");
    // Fedora: a chain of links to the bundle, and a directory without
    // hashed entries.
    file("fedora/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem");
    link("fedora/etc/pki/tls/certs/ca-bundle.crt",
         "../../ca-trust/extracted/pem/tls-ca-bundle.pem");
    link("fedora/etc/pki/tls/cert.pem", "certs/ca-bundle.crt");
    // openSUSE: libcurl names no bundle, and the directory is itself a link.
    file("suse/var/lib/ca-certificates/ca-bundle.pem");
    file("suse/var/lib/ca-certificates/pem/Root.pem");
    link("suse/etc/ssl/certs", "../../var/lib/ca-certificates/pem");
    // Debian: a bundle in the directory, whose entries lead into trees
    // elsewhere, and OpenSSL's places linked to libcurl's.
    file("debian/etc/ssl/certs/ca-certificates.crt");
    file("debian/usr/share/ca-certificates/mozilla/Root.crt");
    file("debian/usr/local/share/ca-certificates/local.crt");
    link("debian/etc/ssl/certs/Root.pem",
         root + "/debian/usr/share/ca-certificates/mozilla/Root.crt");
    link("debian/etc/ssl/certs/5e6f7a8b.0", "Root.pem");
    link("debian/etc/ssl/certs/local.pem",
         root + "/debian/usr/local/share/ca-certificates/local.crt");
    link("debian/usr/lib/ssl/certs", root + "/debian/etc/ssl/certs");
    link("debian/usr/lib/ssl/cert.pem", root + "/debian/etc/ssl/certs/ca-certificates.crt");
    // Beside it, a directory whose name begins like the system's.
    file("debian/etc/ssl/certs-extra/ca.pem");
    // A user's own directory for SSL_CERT_DIR, with links anywhere.
    file("home/ca.pem");
    file("home/secret");
    file("user/certs/own.pem");
    file("user/certs/sub/deeper.pem");
    link("user/certs/99999999.0", "own.pem");
    link("user/certs/home.pem", root + "/home/ca.pem");
    link("user/certs/system.pem", root + "/debian/etc/ssl/certs/ca-certificates.crt");
    link("user/certs/extra.pem", "../../debian/etc/ssl/certs-extra/ca.pem");
    link("user/certs/dangling.pem", root + "/nowhere.pem");
    link("user/certs/directory.pem", root + "/home");
  }
  void TearDown() override { fs::remove_all(root); }

  void file(const std::string& name) {
    fs::create_directories(fs::path(root + "/" + name).parent_path());
    std::ofstream(root + "/" + name) << "a root\n";
  }
  void link(const std::string& name, const std::string& target) {
    fs::create_directories(fs::path(root + "/" + name).parent_path());
    fs::create_symlink(target, root + "/" + name);
  }
  std::vector<std::string> under(std::vector<std::string> names) const {
    for (std::string& name : names)
      if (!name.empty()) name.insert(0, root + "/");
    return names;
  }
  std::string root;
};

// With neither variable set, libcurl reads its bundle, and OpenSSL looks in
// the directories only for what the bundle lacks: where their links lead
// counts only once a variable is set, or where libcurl has no bundle there.
TEST_F(Places, TrustRootsWhereTheLibrariesLook) {
  const struct {
    const char* layout;
    std::string bundle;                    // libcurl's
    std::vector<std::string> files, dirs;  // OpenSSL's file; libcurl's and OpenSSL's directories
    std::string certFile;
    std::vector<std::string> places;
  } cases[] = {
      {"Arch",
       "arch/etc/ssl/certs/ca-certificates.crt",
       {"arch/etc/ssl/cert.pem"},
       {"arch/etc/ssl/certs", "arch/etc/ssl/certs"},
       "",
       {"arch/etc/ca-certificates/extracted/tls-ca-bundle.pem", "arch/etc/ssl/certs"}},
      {"Arch with SSL_CERT_FILE",
       "arch/etc/ssl/certs/ca-certificates.crt",
       {"arch/etc/ssl/cert.pem"},
       {"arch/etc/ssl/certs", "arch/etc/ssl/certs"},
       "home/ca.pem",
       {"arch/etc/ca-certificates/extracted", "arch/etc/ssl/certs", "home/ca.pem"}},
      {"Fedora",
       "fedora/etc/pki/tls/certs/ca-bundle.crt",
       {"fedora/etc/pki/tls/cert.pem"},
       {"", "fedora/etc/pki/tls/certs"},
       "",
       {"fedora/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "fedora/etc/pki/tls/certs"}},
      {"openSUSE",
       "",
       {"suse/var/lib/ca-certificates/ca-bundle.pem"},
       {"suse/etc/ssl/certs", "suse/etc/ssl/certs"},
       "",
       {"suse/var/lib/ca-certificates/ca-bundle.pem", "suse/var/lib/ca-certificates/pem"}},
      {"Debian",
       "debian/etc/ssl/certs/ca-certificates.crt",
       {"debian/usr/lib/ssl/cert.pem"},
       {"debian/etc/ssl/certs", "debian/usr/lib/ssl/certs"},
       "",
       {"debian/etc/ssl/certs"}},
      {"Debian with SSL_CERT_FILE",
       "debian/etc/ssl/certs/ca-certificates.crt",
       {"debian/usr/lib/ssl/cert.pem"},
       {"debian/etc/ssl/certs", "debian/usr/lib/ssl/certs"},
       "home/ca.pem",
       {"debian/etc/ssl/certs", "debian/usr/local/share/ca-certificates",
        "debian/usr/share/ca-certificates/mozilla", "home/ca.pem"}},
      {"Debian without a bundle",
       "missing.pem",
       {},
       {"debian/etc/ssl/certs"},
       "",
       {"debian/etc/ssl/certs", "debian/usr/local/share/ca-certificates",
        "debian/usr/share/ca-certificates/mozilla"}},
      // OpenSSL's file is there, but libcurl never reads it: the directory
      // is looked in for every root, through its links.
      {"Debian with a libcurl that names a directory alone",
       "",
       {"debian/usr/lib/ssl/cert.pem"},
       {"debian/etc/ssl/certs", "debian/usr/lib/ssl/certs"},
       "",
       {"debian/etc/ssl/certs", "debian/usr/local/share/ca-certificates",
        "debian/usr/share/ca-certificates/mozilla"}},
      {"nothing there", "missing.pem", {""}, {"missing", ""}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const std::string certFile = c.certFile.empty() ? "" : root + "/" + c.certFile;
    std::vector<std::string> places = trustPlaces(
        {.bundle = under({c.bundle})[0], .files = under(c.files), .dirs = under(c.dirs)}, certFile,
        {});
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, under(c.places));
  }
}

// SSL_CERT_FILE's file and each file of SSL_CERT_DIR get a place of their
// own where no directory covers them, and none of SSL_CERT_DIR's
// directories does, nor one that its links lead into.
TEST_F(Places, TrustVariablesOpenTheirFilesAlone) {
  const TrustDefaults debian{.bundle = root + "/debian/etc/ssl/certs/ca-certificates.crt",
                             .dirs = under({"debian/etc/ssl/certs", "debian/usr/lib/ssl/certs"})};
  const std::vector<std::string> system =
      under({"debian/etc/ssl/certs", "debian/usr/local/share/ca-certificates",
             "debian/usr/share/ca-certificates/mozilla"});
  const struct {
    const char* what;
    std::string certFile, certDirs;
    std::vector<std::string> added;
  } cases[] = {
      {"a file in a system directory", "debian/etc/ssl/certs/ca-certificates.crt", "", {}},
      {"a file whose directory only begins like a system one",
       "debian/etc/ssl/certs-extra/ca.pem",
       "",
       {"debian/etc/ssl/certs-extra/ca.pem"}},
      {"a link into the home directory", "user/certs/home.pem", "", {"home/ca.pem"}},
      {"a missing file", "missing.pem", "", {}},
      {"a directory, which opens no tree", "user/certs/directory.pem", "", {}},
      {"the system's directories named",
       "",
       "debian/etc/ssl/certs:" + root + "/debian/usr/lib/ssl/certs",
       {}},
      {"a directory of the user's",
       "",
       "user/certs",
       {"debian/etc/ssl/certs-extra/ca.pem", "home/ca.pem", "user/certs/own.pem"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string certFile = c.certFile.empty() ? "" : root + "/" + c.certFile;
    const std::string certDirs = c.certDirs.empty() ? "" : root + "/" + c.certDirs;
    std::vector<std::string> places = trustPlaces(debian, certFile, filesIn(certDirs));
    std::sort(places.begin(), places.end());
    std::vector<std::string> expected = system;
    for (const std::string& added : under(c.added)) expected.push_back(added);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(places, expected);
  }
}

}  // namespace
}  // namespace quorvandel
