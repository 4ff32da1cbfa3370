#include "cli/hints.h"

#include <gtest/gtest.h>

#include "commands/query.h"
#include "http/failure.h"

namespace quorvandel::cli {
namespace {

using http::Failed;
using Hints = std::vector<std::string>;

Error failed(Failed what) { return Error("...").with(http::Failure{.what = what}); }

Error refused(int code) { return Error("...").with(commands::ServerStatus{.code = code}); }

const std::string kPath = "/home/u/.config/quorvandel/config.toml";
const std::string kDoctor = "`quorvandel doctor` shows the settings in force";

Settings settingsAt(std::string baseURL, Source source, http::Environment network = {}) {
  return {.baseURL = std::move(baseURL),
          .model = "m",
          .configPath = kPath,
          .urlSource = source,
          .network = std::move(network)};
}

// Each failure a user meets most gets what to check, from what failed and
// where the settings came from; never a password.
TEST(Hints, ByWhatFailed) {
  const Source env{.kind = Source::Kind::Environment};
  const Source file{.kind = Source::Kind::File, .line = 3};
  const Source builtIn{};
  struct Case {
    std::string name;
    Error error;
    Settings settings;
    std::string_view command;
    Hints hints;
  } cases[] = {
      {"refused",
       failed(Failed::Connection),
       settingsAt("http://alice:s3cret@127.0.0.1:1", env),
       "status",
       {"check that the server runs at http://alice:***@127.0.0.1:1 (QUORVANDEL_URL)", kDoctor}},
      {"no such name",
       failed(Failed::Name),
       settingsAt("https://nowhere.test", file),
       "chat",
       {"check the host name in https://nowhere.test (api_url, line 3 of " + kPath + ")", kDoctor}},
      {"refused at the default",
       failed(Failed::Connection),
       settingsAt("http://127.0.0.1:8787", builtIn),
       "doctor",
       {"check that the server runs at http://127.0.0.1:8787 (the default; set api_url in " +
            kPath + " or QUORVANDEL_URL)",
        kDoctor}},
      {"certificate, system roots",
       failed(Failed::Certificate),
       settingsAt("https://h", env),
       "status",
       {"certificates are checked against the system's trust roots in /etc/ssl/roots.pem",
        "for a CA of your own, name its bundle in SSL_CERT_FILE or its directory in "
        "SSL_CERT_DIR"}},
      {"certificate, roots of the user's",
       failed(Failed::Certificate),
       settingsAt("https://h", env, {.certFile = "/ca.pem", .certDirs = "/a:/b"}),
       "status",
       {"certificates are checked against SSL_CERT_FILE (/ca.pem) and SSL_CERT_DIR (/a:/b); the "
        "CA that signed the server's certificate must be among them"}},
      {"certificate, a directory of the user's alone",
       failed(Failed::Certificate),
       settingsAt("https://h", env, {.certDirs = "/a"}),
       "status",
       {"certificates are checked against SSL_CERT_DIR (/a); the CA that signed the server's "
        "certificate must be among them"}},
      {"proxy",
       failed(Failed::Proxy).with(http::Route{.https = true, .proxyVariable = "HTTPS_PROXY"}),
       settingsAt("https://h", env,
                  {.proxies = {.HTTPS_PROXY = "http://u:pw@proxy:3128", .https_proxy = "x"}}),
       "ask",
       {"the request went through the proxy in HTTPS_PROXY; check it, or list the server's host "
        "in NO_PROXY to reach it directly"}},
      {"proxy that wants credentials",
       refused(407).with(http::Route{.proxyVariable = "http_proxy"}),
       settingsAt("http://h", env, {.proxies = {.HTTP_PROXY = " ", .http_proxy = "proxy:1"}}),
       "status",
       {"the request went through the proxy in http_proxy; check it, or list the server's host "
        "in NO_PROXY to reach it directly"}},
      {"not found under the base",
       refused(404),
       settingsAt("http://h/prefix", file),
       "models",
       {"the URL asked was http://h/prefix/api/quorvandel/models, under api_url http://h/prefix "
        "(api_url, line 3 of " +
            kPath + ")",
        "api_url must be the assistant server's base URL, without /api/quorvandel"}},
      {"not found, the path twice",
       refused(404),
       settingsAt("http://h/api/quorvandel", env),
       "users",
       {"api_url ends in /api/quorvandel, which the client adds itself: "
        "http://h/api/quorvandel (QUORVANDEL_URL)"}},
      {"the server's own failure", refused(500), settingsAt("http://h", env), "status", {}},
      {"late query",
       failed(Failed::TimeLimit),
       settingsAt("http://h", env),
       "status",
       {"`quorvandel status` waits 15 s for the whole exchange"}},
      {"late answer",
       failed(Failed::TimeLimit),
       settingsAt("http://h", env),
       "chat",
       {"`quorvandel chat` waits 300 s for the whole exchange",
        "the model may still be loading; try again in a minute"}},
      {"anything else", failed(Failed::Other), settingsAt("http://h", env), "status", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Command* command = commandNamed(c.command);
    ASSERT_NE(command, nullptr);
    Situation situation{.configPath = kPath,
                        .settings = &c.settings,
                        .command = command,
                        .url = c.settings.baseURL + "/api/quorvandel" + std::string(command->path),
                        .systemRoots = "/etc/ssl/roots.pem"};
    EXPECT_EQ(hintsFor(c.error, situation), c.hints);
  }
}

// A settings file that does not load is named, with the variable that names
// another; before the settings there is nothing else to say.
TEST(Hints, SettingsThatDidNotLoad) {
  Situation before{.configPath = kPath};
  EXPECT_EQ(hintsFor(Error("...").with(SettingsNotLoaded{}), before),
            Hints{"fix " + kPath + ", or name another settings file in QUORVANDEL_CONFIG"});
  EXPECT_EQ(hintsFor(Error("unknown command: x"), before), Hints{});
}

}  // namespace
}  // namespace quorvandel::cli
