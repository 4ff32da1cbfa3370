#include "http/trust.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "base/listing.h"

namespace quorvandel::http {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A self-signed certificate whose subject is CN=name, in PEM; label
// "TRUSTED CERTIFICATE" writes it with OpenSSL's trust settings.
std::string certificate(const std::string& name, bool trusted = false) {
  static EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  X509_NAME* subject = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, subject);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_sign(x, key, EVP_sha256());
  BIO* out = BIO_new(BIO_s_mem());
  trusted ? PEM_write_bio_X509_AUX(out, x) : PEM_write_bio_X509(out, x);
  char* data = nullptr;
  const auto size = static_cast<std::size_t>(BIO_get_mem_data(out, &data));
  std::string pem(data, size);
  BIO_free(out);
  X509_free(x);
  return pem;
}

// The name OpenSSL looks the certificate of pem up by.
std::string hashedName(const std::string& pem) {
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  char name[16];
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(x));
  X509_free(x);
  BIO_free(in);
  return name;
}

const std::string kDamaged =
    "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n";

// The roots in each combination of the two variables, with stand-ins for the
// system's bundle and directory.
class Roots : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = (fs::temp_directory_path() / ("trust-" + std::to_string(::getpid()))).string();
    for (const char* sub : {"/one/sub", "/two", "/three", "/system"})
      fs::create_directories(dir + sub);
    write(dir + "/system.pem", certificate("system"));
    write(dir + "/bundle.pem", kDamaged + certificate("bundle") + "-----BEGIN CERTIFICATE-----\n");
    write(dir + "/one/plain.pem", certificate("plain"));
    write(dir + "/one/README", "An example:\n" + kDamaged);
    write(dir + "/one/00000000.0", certificate("stale hash"));
    write(dir + "/one/sub/deeper.pem", certificate("deeper"));
    const std::string other = certificate("other");
    write(dir + "/two/" + hashedName(other), other + certificate("second"));
    write(dir + "/two/trusted.pem", certificate("trusted", true));
    fs::create_symlink(dir + "/bundle.pem", dir + "/two/bundle-link.pem");
    const std::string hashed = certificate("system directory");
    write(dir + "/system/" + hashedName(hashed), hashed);
    // Markers count at the start of a line alone, and a BEGIN line starts a
    // new block whether the one before ended or not.
    const std::string commented =
        "# paste each certificate from its -----BEGIN CERTIFICATE----- line down to its END "
        "line\n" +
        certificate("after comment");
    const std::string unterminated =
        "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n" + certificate("after unterminated");
    write(dir + "/commented.pem", commented);
    write(dir + "/unterminated.pem", unterminated);
    write(dir + "/three/commented.pem", commented);
    write(dir + "/three/unterminated.pem", unterminated);
    std::string crlf;
    for (char c : certificate("crlf")) c == '\n' ? crlf += " \r\n" : crlf += c;
    write(dir + "/three/crlf.pem", crlf);
    write(dir + "/old-label.pem",
          std::regex_replace(certificate("old label"), std::regex("CERTIFICATE-----"),
                             "X509 CERTIFICATE-----"));
  }
  void TearDown() override { fs::remove_all(dir); }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  Result<TrustRoots> roots(const std::string& file, const std::string& dirs,
                           ReadLimits limits = {.deadline = Clock::now() + 10s}) {
    return trustRoots(file, dirs, filesIn(dirs), dir + "/system.pem", dir + "/system", limits);
  }
  std::string dir;
};

// Which of the certificates made above the store finds, by subject, as the
// verification of a chain looks its issuers up.
std::set<std::string> found(X509_STORE* store) {
  std::set<std::string> names;
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, nullptr, nullptr);
  for (const char* name :
       {"system", "bundle", "plain", "stale hash", "deeper", "other", "second", "trusted",
        "system directory", "after comment", "after unterminated", "crlf", "old label"}) {
    X509_NAME* subject = X509_NAME_new();
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_OBJECT* object = X509_STORE_CTX_get_obj_by_subject(ctx, X509_LU_X509, subject);
    if (object) names.insert(name);
    X509_OBJECT_free(object);
    X509_NAME_free(subject);
  }
  X509_STORE_CTX_free(ctx);
  return names;
}

// The roots that a TLS context finds once they are put into it, as they are
// into each context the client makes.
std::set<std::string> foundBy(const TrustRoots& roots) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  EXPECT_TRUE(roots.useIn(ctx));
  std::set<std::string> names = found(SSL_CTX_get_cert_store(ctx));
  SSL_CTX_free(ctx);
  return names;
}

TEST_F(Roots, NeitherVariableLeavesTheSystemDefaults) {
  auto r = roots("", "");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->systemDefaults());
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  X509_STORE* before = SSL_CTX_get_cert_store(ctx);
  EXPECT_TRUE(r->useIn(ctx));
  EXPECT_EQ(SSL_CTX_get_cert_store(ctx), before);
  SSL_CTX_free(ctx);
}

TEST_F(Roots, BundleTogetherWithDirectories) {
  struct Case {
    std::string file, dirs;
    std::set<std::string> found;
  } cases[] = {
      // the named bundle replaces the system's; the system's directory stays
      {dir + "/bundle.pem", "", {"bundle", "system directory"}},
      {dir + "/missing.pem", "", {"system directory"}},
      {dir + "/one/README", "", {"system directory"}},
      // the listed directories replace the system's; the system's bundle
      // stays; every file counts, whatever its name, subdirectories not
      {"", dir + "/one", {"system", "plain", "stale hash"}},
      {dir + "/bundle.pem",
       dir + "/missing:" + dir + "/two:",
       {"bundle", "other", "second", "trusted"}},
      {dir + "/missing.pem", dir + "/one/sub", {"deeper"}},
      {dir + "/commented.pem", "", {"after comment", "system directory"}},
      {dir + "/unterminated.pem", "", {"after unterminated", "system directory"}},
      {dir + "/old-label.pem", "", {"old label", "system directory"}},
      {dir + "/missing.pem", dir + "/three", {"after comment", "after unterminated", "crlf"}},
  };
  for (const auto& c : cases) {
    auto r = roots(c.file, c.dirs);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_FALSE(r->systemDefaults());
    EXPECT_EQ(foundBy(*r), c.found) << c.file << " " << c.dirs;
  }
}

// The error of a read that ran out of time names the file it was reading.
void timedOutReading(const Error& error, const std::string& file) {
  const Failure* failure = error.detail<Failure>();
  ASSERT_NE(failure, nullptr) << error.message();
  EXPECT_EQ(failure->what, Failed::TimeLimit);
  EXPECT_EQ(failure->stage, Stage::Roots);
  EXPECT_EQ(failure->rootsFile, file);
}

// A bundle may be a pipe whose writer is slow or never comes, or a source
// that never ends: reading stops at the deadline, or past the cap with an
// error that names the file.
TEST_F(Roots, ReadingKeepsToTheLimits) {
  const std::string fifo = dir + "/fifo.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto start = Clock::now();
  auto r = roots(fifo, "", {.deadline = start + 1s});
  auto took = Clock::now() - start;
  ASSERT_FALSE(r);
  timedOutReading(r.error(), fifo);
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 2s);

  std::thread writer([&] {
    std::this_thread::sleep_for(300ms);
    std::ofstream(fifo) << certificate("bundle");
  });
  r = roots(fifo, "", {.deadline = Clock::now() + 5s});
  writer.join();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(foundBy(*r), (std::set<std::string>{"bundle", "system directory"}));

  write(dir + "/large.pem", std::string((1 << 20) + 1, '\n'));
  for (const std::string& file : {std::string("/dev/zero"), dir + "/large.pem"}) {
    r = roots(file, "", {.deadline = Clock::now() + 5s, .fileCap = 1 << 20});
    ASSERT_FALSE(r) << file;
    EXPECT_EQ(r.error().message(), "certificate file \"" + file + "\" holds more than 1 MiB");
  }
  write(dir + "/at-cap.pem", std::string(1 << 20, '\n'));
  EXPECT_TRUE(roots(dir + "/at-cap.pem", "", {.deadline = Clock::now() + 5s, .fileCap = 1 << 20}));
}

// All the files read for one exchange have a cap together, which binds
// where it is nearer than the cap of one; its error names the file being
// read when the total ran over.
TEST_F(Roots, AllFilesTogetherKeepToTheirCap) {
  const std::size_t mib = 1 << 20;
  const ReadLimits limits{.deadline = Clock::now() + 5s, .fileCap = 2 * mib, .totalCap = 3 * mib};
  for (const char* sub : {"/first", "/last"}) fs::create_directories(dir + sub);
  write(dir + "/two-mib.pem", std::string(2 * mib, '\n'));
  const std::string first = certificate("deeper"), last = certificate("plain");
  write(dir + "/last/plain.pem", last + std::string(mib - first.size() - last.size(), '\n'));
  const std::string dirs = dir + "/first:" + dir + "/last";
  write(dir + "/first/deeper.pem", first);
  auto r = roots(dir + "/two-mib.pem", dirs, limits);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(foundBy(*r), (std::set<std::string>{"deeper", "plain"}));

  write(dir + "/first/deeper.pem", "\n" + first);  // one byte more in all
  r = roots(dir + "/two-mib.pem", dirs, limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "certificate files up to \"" + dir + "/last/plain.pem\" hold more than 3 MiB");

  r = roots("/dev/zero", "", {.deadline = Clock::now() + 5s, .fileCap = 2 * mib, .totalCap = mib});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "certificate files up to \"/dev/zero\" hold more than 1 MiB");
}

// A block that does not parse costs memory only while its file is read: a
// directory of files that are each one large damaged block fits in the
// memory of a few of them. The child that reads it has its address space
// capped a little above what it holds already.
TEST_F(Roots, DamagedBlocksAreNotKept) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any cap here";
#endif
  const std::size_t mib = 1 << 20;
  std::string body;
  while (body.size() < 3 * mib) body += std::string(64, 'A') + "\n";
  fs::create_directories(dir + "/junk");
  for (int i = 0; i < 16; ++i)
    write(
        dir + "/junk/" + std::to_string(i) + ".pem",
        "-----BEGIN CERTIFICATE-----\n" + std::to_string(i) + body + "-----END CERTIFICATE-----\n");
  const ReadLimits limits{.deadline = Clock::now() + 30s, .fileCap = 4 * mib, .totalCap = 64 * mib};
  auto readUnderTheCap = [&] {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t cap = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + 24 * mib;
    const rlimit limit{cap, cap};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    std::_Exit(roots("", dir + "/junk", limits) ? 0 : 1);
  };
  EXPECT_EXIT(readUnderTheCap(), ::testing::ExitedWithCode(0), "");
}

// Blocks are found in one pass: a BEGIN line that never ends costs no more
// than any other line. Adding many certificates to a store takes time of its
// own, and it, too, stops at the deadline. The generous deadline of the run
// that must finish leaves room for a sanitized build on a busy machine.
TEST_F(Roots, ParsingKeepsToTheDeadline) {
  std::string begins;
  for (int i = 0; i < 30000; ++i) begins += "-----BEGIN CERTIFICATE-----\n";
  write(dir + "/begins.pem", certificate("bundle") + begins);
  auto r = roots(dir + "/begins.pem", "", {.deadline = Clock::now() + 2s});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(foundBy(*r), (std::set<std::string>{"bundle", "system directory"}));

  std::string many;
  for (int i = 0; i < 3000; ++i) many += certificate("many " + std::to_string(i));
  write(dir + "/many.pem", many);
  EXPECT_TRUE(roots(dir + "/many.pem", "", {.deadline = Clock::now() + 120s}));
  r = roots(dir + "/many.pem", "", {.deadline = Clock::now() + 50ms});
  ASSERT_FALSE(r);
  timedOutReading(r.error(), dir + "/many.pem");
}

}  // namespace
}  // namespace quorvandel::http
