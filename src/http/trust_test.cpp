#include "http/trust.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace quorvandel::http {
namespace {

namespace fs = std::filesystem;

std::string pem(const std::string& name, const std::string& label = "CERTIFICATE") {
  return "-----BEGIN " + label + "-----\n" + name + "\n-----END " + label + "-----";
}

TEST(Certificates, OnlyCertificateBlocksAreTaken) {
  std::string out;
  appendCertificates("notes\n" + pem("a") + "\n" + pem("k", "PRIVATE KEY") + "\n" +
                         pem("t", "TRUSTED CERTIFICATE") + "\ntrailing " + pem("b"),
                     out);
  EXPECT_EQ(out, pem("a") + "\n" + pem("t", "TRUSTED CERTIFICATE") + "\n" + pem("b") + "\n");
  out.clear();
  appendCertificates(pem("c").substr(0, 40), out);  // cut off
  EXPECT_EQ(out, "");
}

// The roots in each combination of the two variables, with a stand-in for
// the system's bundle.
class Roots : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = (fs::temp_directory_path() / ("trust-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir + "/one/sub");
    fs::create_directories(dir + "/two");
    write(dir + "/system.pem", pem("system"));
    write(dir + "/bundle.pem", pem("bundle"));
    write(dir + "/one/plain.pem", pem("plain"));
    write(dir + "/one/hashed.pem", pem("hashed"));
    write(dir + "/one/README", "no certificate here");
    write(dir + "/one/sub/deeper.pem", pem("deeper"));
    write(dir + "/two/other.crt", pem("other"));
    write(dir + "/two/c0ffee00.1", pem("hashed copy"));
    fs::create_symlink(dir + "/one/hashed.pem", dir + "/one/5a3f0e2b.0");
    fs::create_directories(dir + "/hashed");
    write(dir + "/hashed/0badcafe.0", pem("found by hash"));
    fs::create_symlink(dir + "/bundle.pem", dir + "/two/bundle-link.pem");
  }
  void TearDown() override { fs::remove_all(dir); }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  TrustRoots roots(const std::string& file, const std::string& dirs) {
    return trustRoots(file, dirs, dir + "/system.pem");
  }
  std::string dir;
};

TEST_F(Roots, NeitherVariableLeavesTheSystemDefaults) {
  TrustRoots r = roots("", "");
  EXPECT_TRUE(r.systemDefaults);
  EXPECT_EQ(r.pem, "");
}

// Directory order is the file system's: compare the blocks as a set.
std::multiset<std::string> sortedBlocks(const std::string& pem) {
  std::multiset<std::string> blocks;
  for (std::size_t at = 0, end;
       (end = pem.find("-----\n", pem.find("-----END", at))) != std::string::npos; at = end + 6)
    blocks.insert(pem.substr(at, end + 6 - at));
  return blocks;
}

TEST_F(Roots, BundleTogetherWithDirectories) {
  // Files with hashed names, and the files they link to, are found through
  // the directories themselves; the others are read, and then the bundle's
  // certificates go to libcurl together with theirs.
  struct Case {
    std::string file, dirs, bundle, pem;
  } cases[] = {
      // the named bundle replaces the system's; the system's directories stay
      {dir + "/bundle.pem", "", dir + "/bundle.pem", ""},
      {dir + "/missing.pem", "", "", ""},
      {dir + "/one/README", "", "", ""},
      // the listed directories replace the system's; the system's bundle stays
      {"", dir + "/one", "", pem("system") + "\n" + pem("plain") + "\n"},
      {"", dir + "/hashed", dir + "/system.pem", ""},
      {dir + "/bundle.pem", dir + "/missing:" + dir + "/two", "",
       pem("bundle") + "\n" + pem("other") + "\n"},
      {dir + "/missing.pem", dir + "/two", "", pem("bundle") + "\n" + pem("other") + "\n"},
  };
  for (const auto& c : cases) {
    TrustRoots r = roots(c.file, c.dirs);
    EXPECT_FALSE(r.systemDefaults);
    EXPECT_EQ(r.bundle, c.bundle) << c.file << " " << c.dirs;
    EXPECT_EQ(sortedBlocks(r.pem), sortedBlocks(c.pem)) << c.file << " " << c.dirs;
    EXPECT_EQ(r.directories, c.dirs) << c.file << " " << c.dirs;
  }
}

}  // namespace
}  // namespace quorvandel::http
