/*
 * Writes certificates and a configuration to temporary directories, starts nginx or openssl's
 * server from them and settles which port the test connects to. The first call that needs a
 * certificate path makes the whole set, and later calls in the process reuse it. Nginx has its
 * port before the server runs, because the configuration must name it; OpenSSLServer lets the
 * kernel choose and reads the number from the server's output. Both constructors record a test
 * failure through gtest, which does not stop the test.
 */
#include "support/nginx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "support/internal.h"
#include "support/process.h"

namespace e2e {

namespace {

// One set of certificates serves every test of the process: the test CA, one
// server key, and a certificate for each variant.
const std::string& certificateDir() {
  // The initializer of a function-local static runs once, on the first call, even if threads race
  // for it.
  static const std::string dir = [] {
    std::string d = tempRoot() + "/certificates";
    fs::create_directories(d);
    // api.example.test: the name behind the real proxies of the tests.
    writeFile(d + "/localhost.ext",
              "subjectAltName=DNS:localhost,DNS:api.example.test,IP:127.0.0.1\n");
    // The only name here is one the tests do not connect to, so this certificate fails on its host
    // name alone: its dates and signature are good.
    writeFile(d + "/wrong-host.ext", "subjectAltName=DNS:wrong.example.test\n");
    const std::string ec = "ec_paramgen_curve:prime256v1";
    // All three signed certificates come from one request, so they share its key; -subj replaces
    // the subject of the request and the extension file supplies the names. signedByCA("expired",
    // ...) writes expired.pem.
    auto signedByCA = [&](const std::string& name, const std::string& days, const std::string& ext,
                          const std::string& subject) {
      return std::vector<std::string>{"x509",     "-req",        "-in",    d + "/server.csr",
                                      "-CA",      d + "/ca.pem", "-CAkey", d + "/ca.key",
                                      "-days",    days,          "-subj",  subject,
                                      "-extfile", d + "/" + ext, "-out",   d + "/" + name + ".pem"};
    };
    // The order matters: the CA must exist before it signs, and server.key before the request made
    // from it. The self-signed certificate uses server.key as well, so the configurations can name
    // that one key whichever certificate they present.
    const std::vector<std::vector<std::string>> steps = {
        {"req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout",
         d + "/ca.key", "-out", d + "/ca.pem", "-days", "3650", "-subj", "/CN=quorvandel test CA"},
        {"genpkey", "-algorithm", "EC", "-pkeyopt", ec, "-out", d + "/server.key"},
        {"req", "-new", "-key", d + "/server.key", "-subj", "/CN=localhost", "-out",
         d + "/server.csr"},
        signedByCA("valid", "30", "localhost.ext", "/CN=localhost"),
        signedByCA("wrong-host", "30", "wrong-host.ext", "/CN=wrong.example.test"),
        // Valid from now until a day ago: expired from the start.
        signedByCA("expired", "-1", "localhost.ext", "/CN=localhost"),
        {"req", "-x509", "-new", "-key", d + "/server.key", "-subj", "/CN=localhost", "-addext",
         "subjectAltName=DNS:localhost,IP:127.0.0.1", "-days", "30", "-out",
         d + "/self-signed.pem"},
    };
    for (const auto& step : steps) {
      // A failed step is reported and the remaining ones still run. The directory is kept either
      // way, so later callers get it without another attempt.
      Outcome made = run(step, {}, 30s, "/usr/bin/openssl");
      if (made.status != 0) ADD_FAILURE() << describe("openssl", step) << " failed:\n" << made.err;
    }
    return d;
  }();
  return dir;
}

std::string certificateFile(Certificate certificate) {
  switch (certificate) {
    case Certificate::Valid: return certificateDir() + "/valid.pem";
    case Certificate::WrongHost: return certificateDir() + "/wrong-host.pem";
    case Certificate::Expired: return certificateDir() + "/expired.pem";
    case Certificate::SelfSigned: return certificateDir() + "/self-signed.pem";
  }
  // Reached only with a value outside the enumerators, as the switch returns for each of them.
  return "";
}

// In the foreground, one process, every file in dir.
std::string nginxPreamble(const std::string& dir) {
  std::ostringstream c;
  // Without a daemon or a master process, the process that was started is the one that serves, so
  // its pid is enough to stop it. nginx ignores the user line, with a warning, unless it runs as
  // root, so it is written only then.
  c << "daemon off;\n"
    << "master_process off;\n"
    << (::geteuid() == 0 ? "user root;\n" : "") << "pid " << dir << "/nginx.pid;\n"
    << "error_log " << dir << "/error.log warn;\n"
    << "events { worker_connections 256; }\n";
  return c.str();
}

// A TLS front: the stream module takes TLS off and passes the bytes on.
std::string streamConfig(const std::string& dir, int port, int upstreamPort,
                         const std::string& certificate) {
  std::ostringstream c;
  // load_module has to come before the events block of the preamble: nginx rejects it once a
  // module block has been read.
  c << "load_module /usr/lib/nginx/modules/ngx_stream_module.so;\n"
    << nginxPreamble(dir) << "stream {\n"
    << "  server {\n"
    << "    listen 127.0.0.1:" << port << " ssl reuseport;\n"
    << "    ssl_certificate " << certificate << ";\n"
    << "    ssl_certificate_key " << certificateDir() << "/server.key;\n"
    << "    proxy_pass 127.0.0.1:" << upstreamPort << ";\n"
    << "  }\n"
    << "}\n";
  return c.str();
}

std::string nginxConfig(const std::string& dir, int port, int upstreamPort,
                        const std::string& certificate, bool tls) {
  std::ostringstream c;
  c << nginxPreamble(dir) << "http {\n"
    << "  access_log off;\n"
    // Its pages then read the same whatever nginx's version.
    << "  server_tokens off;\n";
  // nginx creates these directories when it starts, by default in places that an ordinary user may
  // not be able to write. The second round writes "proxy_temp_path DIR/proxy;".
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    c << "  " << kind << "_temp_path " << dir << "/" << kind << ";\n";
  }
  // Together these compress replies of any type from one byte up, also for requests that came
  // through a proxy, provided the client accepts gzip.
  c << "  gzip on;\n"
    << "  gzip_types *;\n"
    << "  gzip_proxied any;\n"
    << "  gzip_min_length 1;\n"
    << "  server {\n"
    << "    listen 127.0.0.1:" << port << (tls ? " ssl http2" : "") << " reuseport;\n";
  if (tls) {
    c << "    ssl_certificate " << certificate << ";\n"
      << "    ssl_certificate_key " << certificateDir() << "/server.key;\n";
  }
  // With buffering off, each piece of a reply goes on as it arrives instead of being collected
  // first; HTTP/1.1 lets the upstream send chunked replies.
  c << "    location / {\n"
    << "      proxy_pass http://127.0.0.1:" << upstreamPort << ";\n"
    << "      proxy_http_version 1.1;\n"
    << "      proxy_buffering off;\n"
    << "    }\n"
    << "  }\n"
    << "}\n";
  return c.str();
}

}  // namespace

Nginx::Nginx(int upstreamPort, Certificate certificate, Front front)
    : dir_(makeTempDir("nginx")), scheme_(front == Front::PlainHTTP ? "http" : "https") {
  // The holder stays open until the wait for the listener is over, so the port is not given up in
  // between. The reuseport in both listen lines is what allows nginx to bind a port that another
  // socket still has.
  int holder = reservePort(port_);
  const std::string certificatePath = certificateFile(certificate);
  writeFile(dir_ + "/nginx.conf",
            front == Front::TCP
                ? streamConfig(dir_, port_, upstreamPort, certificatePath)
                : nginxConfig(dir_, port_, upstreamPort, certificatePath, front == Front::HTTP));
  // -e names the log for messages from before the configuration is read, so a mistake in
  // nginx.conf also shows up in the failure text below.
  pid_ = start("/usr/sbin/nginx",
               {"-p", dir_ + "/", "-c", dir_ + "/nginx.conf", "-e", dir_ + "/error.log"},
               {"PATH=" + kBasePath}, dir_, -1, 2);
  if (!awaitListener(port_, pid_, 10s)) {
    ADD_FAILURE() << "nginx did not start listening on port " << port_ << ":\n"
                  << readFile(dir_ + "/error.log");
  }
  ::close(holder);
}

// nginx goes first, since its log, pid file and temporary files are in the directory. An error in
// the removal is dropped.
Nginx::~Nginx() {
  stop(pid_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string Nginx::url() const { return scheme_ + "://localhost:" + std::to_string(port_); }

std::string Nginx::addressURL() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

// Makes the certificates if nothing has yet, so it can be called before any Nginx exists.
std::string Nginx::caFile() { return certificateDir() + "/ca.pem"; }

OpenSSLServer::OpenSSLServer() {
  server_ = std::make_unique<Spawned>(
      std::vector<std::string>{"s_server", "-accept", "127.0.0.1:0", "-cert",
                               certificateFile(Certificate::Valid), "-key",
                               certificateDir() + "/server.key"},
      Env{}, "/usr/bin/openssl");
  // "ACCEPT 127.0.0.1:PORT" once it listens; the rest of what it says stays
  // in the pipe, which a test's few connections do not fill.
  std::string said = server_->readUntil("ACCEPT ", 10s);
  if (!said.ends_with('\n')) said += server_->readUntil("\n", 10s);
  said = said.substr(said.find("ACCEPT "));
  port_ = std::atoi(said.substr(said.rfind(':') + 1).c_str());
  if (!said.starts_with("ACCEPT ") || port_ <= 0)
    ADD_FAILURE() << "openssl s_server reported no port: \"" << said << "\"";
}

OpenSSLServer::~OpenSSLServer() = default;

}  // namespace e2e
