// Queries over TLS through a real nginx offering HTTP/2 and gzip: trust
// roots from the environment, the status text of HTTP/2 replies, and
// compressed bodies decoded on the way.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

TEST(TLS, TrustedCertificateOverHTTP2WithGzip) {
  std::string body(20000, 'a');
  for (std::size_t i = 0; i < body.size(); i += 13) body[i] = '\n';
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {"Content-Type: text/plain"}, body));
  Nginx nginx(upstream.port());
  Outcome o =
      run({"status"}, {{"QUORVANDEL_URL", nginx.url()}, {"SSL_CERT_FILE", Nginx::caFile()}});
  EXPECT_EQ(o.out, body + "\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(upstream.requests().size(), 1u);
  // nginx passes on the names as they came: in lower case, as HTTP/2 sends
  // them. It compressed the body because the request asked for gzip.
  EXPECT_NE(upstream.requests()[0].find("\r\naccept-encoding: gzip\r\n"), std::string::npos)
      << upstream.requests()[0];
}

TEST(TLS, HTTP2ReplyCarriesTheStandardReasonPhrase) {
  ScriptedServer upstream(reply("HTTP/1.1 404 Nothing Here", {}, "gone") +
                          reply("HTTP/1.1 599 Made Up", {}, "odd"));
  Nginx nginx(upstream.port());
  Env env{{"QUORVANDEL_URL", nginx.url()}, {"SSL_CERT_FILE", Nginx::caFile()}};
  Outcome notFound = run({"status"}, env);
  EXPECT_EQ(notFound.out, "");
  EXPECT_EQ(notFound.err, "error: 404 Not Found: gone\n");
  EXPECT_EQ(notFound.status, 1);
  Outcome unknown = run({"status"}, env);
  EXPECT_EQ(unknown.err, "error: 599 : odd\n");
}

TEST(TLS, UntrustedCertificateFails) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "secret"));
  Nginx nginx(upstream.port());
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", nginx.url()}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: Get \"" + nginx.url() +
                       "/api/quorvandel/status\": SSL certificate problem: unable to get local "
                       "issuer certificate\n");
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(upstream.requests().size(), 0u);
}

TEST(TLS, CertificateDirectoriesFromTheEnvironment) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "via dir"));
  Nginx nginx(upstream.port());
  std::string dir = testDir() + "/certs";
  fs::create_directory(dir);
  fs::copy_file(Nginx::caFile(), dir + "/test-ca.pem");
  ASSERT_EQ(run({"rehash", dir}, {}, kRunLimit, "/usr/bin/openssl").status, 0);
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", nginx.addressURL()},
                               {"SSL_CERT_DIR", testDir() + "/missing:" + dir}});
  EXPECT_EQ(o.out, "via dir\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

// Every file of a listed directory counts, hashed name or not; files that
// hold no certificate and subdirectories add nothing and break nothing.
TEST(TLS, PlainCertificateFilesInTheDirectories) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "trusted"));
  Nginx nginx(upstream.port());
  std::string dir = testDir() + "/plain";
  fs::create_directories(dir + "/sub");
  fs::copy_file(Nginx::caFile(), dir + "/mycert.pem");
  std::ofstream(dir + "/README") << "not a certificate\n";
  struct Case {
    Env env;
    std::string out, err;
  } cases[] = {
      {{{"SSL_CERT_DIR", dir}}, "trusted\n", ""},
      {{{"SSL_CERT_DIR", testDir() + "/missing:" + dir + ":"}}, "trusted\n", ""},
      // The bundle named does not exist: the directories still count.
      {{{"SSL_CERT_FILE", testDir() + "/missing.pem"}, {"SSL_CERT_DIR", dir}}, "trusted\n", ""},
      // No usable root at all: the certificate check fails as usual.
      {{{"SSL_CERT_FILE", testDir() + "/missing.pem"}},
       "",
       "error: Get \"" + nginx.url() +
           "/api/quorvandel/status\": SSL certificate problem: unable to get local issuer "
           "certificate\n"},
      {{{"SSL_CERT_FILE", dir + "/README"}, {"SSL_CERT_DIR", dir + "/sub"}},
       "",
       "error: Get \"" + nginx.url() +
           "/api/quorvandel/status\": SSL certificate problem: unable to get local issuer "
           "certificate\n"},
  };
  for (auto& c : cases) {
    c.env["QUORVANDEL_URL"] = nginx.url();
    Outcome o = run({"status"}, c.env);
    EXPECT_EQ(o.out, c.out) << c.env["SSL_CERT_DIR"].value_or("");
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.status, c.out.empty() ? 1 : 0);
  }
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string untrusted(const Nginx& nginx) {
  return "error: Get \"" + nginx.url() +
         "/api/quorvandel/status\": SSL certificate problem: unable to get local issuer "
         "certificate\n";
}

// Runs status against nginx with each set of trust variables.
void expectTrust(const Nginx& nginx, const std::vector<std::pair<Env, bool>>& cases) {
  for (auto [env, trusted] : cases) {
    std::string what = env["SSL_CERT_FILE"].value_or("") + " " + env["SSL_CERT_DIR"].value_or("");
    env["QUORVANDEL_URL"] = nginx.url();
    Outcome o = run({"status"}, env);
    EXPECT_EQ(o.out, trusted ? "trusted\n" : "") << what;
    EXPECT_EQ(o.err, trusted ? "" : untrusted(nginx)) << what;
    EXPECT_EQ(o.status, trusted ? 0 : 1) << what;
  }
}

// A block that does not parse, in the bundle or in any file of a directory,
// costs only itself: every certificate that parses still counts.
TEST(TLS, DamagedCertificateBlocksAreSkipped) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "trusted"));
  Nginx nginx(upstream.port());
  const std::string damaged =
      "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n";
  const std::string hashed = testDir() + "/hashed", plain = testDir() + "/plain";
  fs::create_directories(hashed);
  fs::create_directories(plain);
  fs::copy_file(Nginx::caFile(), hashed + "/test-ca.pem");
  ASSERT_EQ(run({"rehash", hashed}, {}, kRunLimit, "/usr/bin/openssl").status, 0);
  std::ofstream(hashed + "/README") << "An example:\n" << damaged;
  fs::copy_file(Nginx::caFile(), plain + "/test-ca.pem");
  std::ofstream(testDir() + "/damaged.pem") << damaged;
  std::ofstream(testDir() + "/mixed.pem") << damaged << fileText(Nginx::caFile()) << damaged;
  // Markers count at the start of a line alone, and a BEGIN line starts a
  // new block whether the one before ended or not.
  std::ofstream(testDir() + "/commented.pem")
      << "# paste each certificate from its -----BEGIN CERTIFICATE----- line down to its END "
         "line\n"
      << fileText(Nginx::caFile());
  std::ofstream(testDir() + "/unterminated.pem")
      << "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n"
      << fileText(Nginx::caFile());
  expectTrust(nginx,
              {
                  {{{"SSL_CERT_DIR", hashed}}, true},
                  {{{"SSL_CERT_FILE", testDir() + "/damaged.pem"}, {"SSL_CERT_DIR", plain}}, true},
                  {{{"SSL_CERT_FILE", testDir() + "/mixed.pem"}}, true},
                  {{{"SSL_CERT_FILE", testDir() + "/damaged.pem"}}, false},
                  {{{"SSL_CERT_FILE", testDir() + "/commented.pem"}}, true},
                  {{{"SSL_CERT_FILE", testDir() + "/unterminated.pem"}}, true},
              });
}

// A name that looks like a subject hash says nothing: the file is read like
// any other, and every certificate in it counts.
TEST(TLS, HashedNamesAreReadLikeAnyOther) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "trusted"));
  Nginx nginx(upstream.port());
  const std::string other = fs::path(Nginx::caFile()).parent_path() / "self-signed.pem";
  Outcome hash = run({"x509", "-hash", "-noout", "-in", other}, {}, kRunLimit, "/usr/bin/openssl");
  ASSERT_EQ(hash.status, 0);
  const std::string stale = testDir() + "/stale", second = testDir() + "/second";
  fs::create_directories(stale);
  fs::create_directories(second);
  fs::copy_file(Nginx::caFile(), stale + "/00000000.0");
  // Named for the first certificate; the test CA comes second.
  std::ofstream(second + "/" + hash.out.substr(0, 8) + ".0")
      << fileText(other) << fileText(Nginx::caFile());
  expectTrust(nginx, {
                         {{{"SSL_CERT_DIR", stale}}, true},
                         {{{"SSL_CERT_DIR", second}}, true},
                     });
}

// Far more roots than libcurl takes from memory at once.
TEST(TLS, RootsOfManyMegabytes) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "trusted"));
  Nginx nginx(upstream.port());
  const std::string dir = testDir() + "/many";
  fs::create_directories(dir);
  const std::string other =
      fileText(fs::path(Nginx::caFile()).parent_path() / "self-signed.pem") + "\n";
  std::ofstream many(dir + "/many.pem");
  for (std::size_t size = 0; size < (9u << 20); size += other.size()) many << other;
  many.close();
  fs::copy_file(Nginx::caFile(), dir + "/test-ca.pem");
  expectTrust(nginx, {{{{"SSL_CERT_DIR", dir}}, true}});
}

// A chain may end in any certificate trusted, as with the system's roots:
// here the server's own.
TEST(TLS, ServerCertificateAsTheRoot) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "trusted"));
  Nginx nginx(upstream.port());
  const std::string dir = testDir() + "/leaf";
  fs::create_directories(dir);
  fs::copy_file(fs::path(Nginx::caFile()).parent_path() / "valid.pem", dir + "/valid.pem");
  expectTrust(nginx,
              {{{{"SSL_CERT_FILE", dir + "/valid.pem"}}, true}, {{{"SSL_CERT_DIR", dir}}, true}});
}

// The bundle is read once, so a pipe serves as well as a file.
TEST(TLS, BundleFromAPipe) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "trusted"));
  Nginx nginx(upstream.port());
  Outcome o =
      run({"-c", "SSL_CERT_FILE=<(cat \"$0\") exec '" QUORVANDEL_BIN "' status", Nginx::caFile()},
          {{"QUORVANDEL_URL", nginx.url()}}, kRunLimit, "/bin/bash");
  EXPECT_EQ(o.out, "trusted\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

// A source that never ends costs bounded memory; one good root before
// 30,000 BEGIN lines without an END costs a single pass.
TEST(TLS, EndlessOrUnterminatedRoots) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "trusted"));
  Nginx nginx(upstream.port());
  Outcome zero = run({"status"}, {{"QUORVANDEL_URL", nginx.url()}, {"SSL_CERT_FILE", "/dev/zero"}});
  EXPECT_EQ(zero.out, "");
  EXPECT_EQ(zero.err,
            "error: Get \"" + nginx.url() +
                "/api/quorvandel/status\": certificate file \"/dev/zero\" holds more than "
                "64 MiB\n");
  EXPECT_EQ(zero.status, 1);

  std::ofstream begins(testDir() + "/begins.pem");
  begins << fileText(Nginx::caFile());
  for (int i = 0; i < 30000; ++i) begins << "-----BEGIN CERTIFICATE-----\n";
  begins.close();
  auto start = std::chrono::steady_clock::now();
  expectTrust(nginx, {{{{"SSL_CERT_FILE", testDir() + "/begins.pem"}}, true}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

// TLS session secrets are no output of the client's.
TEST(TLS, KeyLogFileIsNotWritten) {
  ScriptedServer upstream(reply("HTTP/1.1 200 OK", {}, "ok"));
  Nginx nginx(upstream.port());
  std::string keys = testDir() + "/keys.log";
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", nginx.url()},
                               {"SSL_CERT_FILE", Nginx::caFile()},
                               {"SSLKEYLOGFILE", keys}});
  EXPECT_EQ(o.out, "ok\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_FALSE(fs::exists(keys));
}

}  // namespace
}  // namespace e2e
