#include "cli/hints.h"

#include <gtest/gtest.h>

#include "commands/query.h"
#include "http/failure.h"
#include "http/transport.h"

namespace quorvandel::cli {
namespace {

using http::Failed;
using Hints = std::vector<std::string>;

using http::Stage;
using http::Symptom;

Error failed(Failed what, Stage stage = Stage::Start, Symptom symptom = Symptom::None) {
  return Error("...").with(http::Failure{.what = what, .stage = stage, .symptom = symptom});
}

Error refused(int code, std::string body = "") {
  return Error("...").with(commands::ServerStatus{.code = code, .body = std::move(body)});
}

// The route of a request that went by http:// or by https://.
const http::Route kPlain{.proxyVariable = "http_proxy"};
const http::Route kTLS{.https = true, .proxyVariable = "https_proxy"};

const std::string kPath = "/home/u/.config/quorvandel/config.toml";
const std::string kDoctor = "`quorvandel doctor` shows the settings in force";
const Source kEnv{.kind = Source::Kind::Environment, .variable = "QUORVANDEL_URL"};
const Source kFile{.kind = Source::Kind::File, .line = 3};
const Source kBuiltIn{};

Settings settingsAt(std::string baseURL, Source source, http::Environment network = {}) {
  return {.baseURL = std::move(baseURL),
          .model = "m",
          .configPath = kPath,
          .urlSource = source,
          .network = std::move(network)};
}

// Settings whose model came from modelSource.
Settings modelFrom(std::string model, Source modelSource) {
  Settings s = settingsAt("http://h", kFile);
  s.model = std::move(model);
  s.modelSource = modelSource;
  return s;
}

struct Case {
  std::string name;
  Error error;
  Settings settings;
  std::string_view command;
  Hints hints;
};

void expectHints(const Case& c) {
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

// Each failure a user meets most gets what to check, from what failed and
// where the settings came from; never a password.
TEST(Hints, ByWhatFailed) {
  const Case cases[] = {
      {"refused",
       failed(Failed::Connection),
       settingsAt("http://alice:s3cret@127.0.0.1:1", kEnv),
       "status",
       {"check that the server runs at http://alice:***@127.0.0.1:1 (QUORVANDEL_URL)", kDoctor}},
      {"no such name",
       failed(Failed::Name),
       settingsAt("https://nowhere.test", kFile),
       "chat",
       {"check the host name in https://nowhere.test (api_url, line 3 of " + kPath + ")", kDoctor}},
      {"refused at the default",
       failed(Failed::Connection),
       settingsAt("http://127.0.0.1:8787", kBuiltIn),
       "status",
       {"check that the server runs at http://127.0.0.1:8787 (the default; set api_url in " +
            kPath + " or QUORVANDEL_URL)",
        kDoctor}},
      {"refused, for doctor itself",
       failed(Failed::Connection),
       settingsAt("http://127.0.0.1:8787", kBuiltIn),
       "doctor",
       {"check that the server runs at http://127.0.0.1:8787 (the default; set api_url in " +
        kPath + " or QUORVANDEL_URL)"}},
      {"no such name, for doctor itself",
       failed(Failed::Name),
       settingsAt("https://nowhere.test", kEnv),
       "doctor",
       {"check the host name in https://nowhere.test (QUORVANDEL_URL)"}},
      {"certificate, system roots",
       failed(Failed::Certificate),
       settingsAt("https://h", kEnv),
       "status",
       {"certificates are checked against the system's trust roots in /etc/ssl/roots.pem",
        "for a CA of your own, name its bundle in SSL_CERT_FILE or its directory in "
        "SSL_CERT_DIR"}},
      {"certificate, roots of the user's",
       failed(Failed::Certificate),
       settingsAt("https://h", kEnv, {.certFile = "/ca.pem", .certDirs = "/a:/b"}),
       "status",
       {"certificates are checked against SSL_CERT_FILE (/ca.pem) and SSL_CERT_DIR (/a:/b); the "
        "CA that signed the server's certificate must be among them"}},
      {"certificate, a directory of the user's alone",
       failed(Failed::Certificate),
       settingsAt("https://h", kEnv, {.certDirs = "/a"}),
       "status",
       {"certificates are checked against SSL_CERT_DIR (/a); the CA that signed the server's "
        "certificate must be among them"}},
      {"proxy",
       failed(Failed::Proxy).with(http::Route{.https = true, .proxyVariable = "HTTPS_PROXY"}),
       settingsAt("https://h", kEnv,
                  {.proxies = {.HTTPS_PROXY = "http://u:pw@proxy:3128", .https_proxy = "x"}}),
       "ask",
       {"the request went through the proxy in HTTPS_PROXY; check it, or list the server's host "
        "in NO_PROXY to reach it directly"}},
      {"proxy that wants credentials",
       refused(407).with(http::Route{.proxyVariable = "http_proxy"}),
       settingsAt("http://h", kEnv, {.proxies = {.HTTP_PROXY = " ", .http_proxy = "proxy:1"}}),
       "status",
       {"the request went through the proxy in http_proxy; check it, or list the server's host "
        "in NO_PROXY to reach it directly"}},
      {"the server's own failure", refused(500), settingsAt("http://h", kEnv), "status", {}},
      {"a reply cut short",
       failed(Failed::Reply, Stage::Body),
       settingsAt("http://h", kEnv),
       "chat",
       {}},
      {"anything else", failed(Failed::Other), settingsAt("http://h", kEnv), "status", {}},
  };
  for (const Case& c : cases) expectHints(c);
}

// A 404 may be a path the server does not have, under an api_url that is
// not its base; for ask and chat it may also be a model it does not know,
// which is the likelier, so that comes first, with where the model was set.
TEST(Hints, NotFound) {
  const std::string underBase =
      "the URL asked was http://h/api/quorvandel/chat/stream; api_url must be the assistant "
      "server's "
      "base URL, without /api/quorvandel: http://h (api_url, line 3 of " +
      kPath + ")";
  const std::string models = "); `quorvandel models` lists the models it knows";
  const Case cases[] = {
      {"under a base with a path of its own",
       refused(404),
       settingsAt("http://h/prefix", kFile),
       "models",
       {"the URL asked was http://h/prefix/api/quorvandel/models; api_url must be the assistant "
        "server's base URL, without /api/quorvandel: http://h/prefix (api_url, line 3 of " +
        kPath + ")"}},
      {"the path twice",
       refused(404),
       settingsAt("http://h/api/quorvandel", kEnv),
       "ask",
       {"api_url ends in /api/quorvandel, which the client adds itself: "
        "http://h/api/quorvandel (QUORVANDEL_URL)"}},
      {"a model from the environment",
       refused(404, "{\"error\":\"unknown model: llama9\"}"),
       modelFrom("llama9", {.kind = Source::Kind::Environment, .variable = "QUORVANDEL_MODEL"}),
       "chat",
       {"the server may not know the model llama9 (QUORVANDEL_MODEL" + models, underBase}},
      {"a model from the file",
       refused(404),
       modelFrom("llama9", {.kind = Source::Kind::File, .line = 7}),
       "chat",
       {"the server may not know the model llama9 (model, line 7 of " + kPath + models, underBase}},
      {"the default model",
       refused(404),
       modelFrom("qwen3-coder:30b", {}),
       "chat",
       {"the server may not know the model qwen3-coder:30b (the default; set model in " + kPath +
            " or QUORVANDEL_MODEL" + models,
        underBase}},
      {"no model named: the server's own", refused(404), modelFrom("", kFile), "chat", {underBase}},
  };
  for (const Case& c : cases) expectHints(c);
}

// A URL the client cannot use says where it came from and what to write
// instead: the scheme it lacks, the double quotes the settings file reads.
TEST(Hints, URLsTheClientCannotUse) {
  const std::string line3 = " (api_url, line 3 of " + kPath + ")";
  const Case cases[] = {
      {"a host and port, read as a scheme",
       failed(Failed::URL),
       settingsAt("localhost:8787", kFile),
       "status",
       {"localhost:8787" + line3 + " names no scheme; write http://localhost:8787"}},
      {"an address and port, which does not parse",
       failed(Failed::URLSyntax),
       settingsAt("127.0.0.1:8787", kEnv),
       "ask",
       {"127.0.0.1:8787 (QUORVANDEL_URL) names no scheme; write http://127.0.0.1:8787"}},
      {"a bare name with a password",
       failed(Failed::URL),
       settingsAt("alice:s3cret@assistant.test", kEnv),
       "status",
       {"alice:***@assistant.test (QUORVANDEL_URL) names no scheme; write "
        "http://alice:***@assistant.test"}},
      {"empty",
       failed(Failed::URL),
       settingsAt("", kFile),
       "doctor",
       {"the server's URL is empty" + line3 +
        "; write its base URL, such as http://localhost:8787"}},
      {"in single quotes in the file",
       failed(Failed::URLSyntax),
       settingsAt("'http://127.0.0.1:8787'", kFile),
       "status",
       {"'http://127.0.0.1:8787'" + line3 +
        " keeps its single quotes; write it in double quotes: \"http://127.0.0.1:8787\""}},
      {"in single quotes in the variable",
       failed(Failed::URLSyntax),
       settingsAt("'https://u:pw@h'", kEnv),
       "status",
       {"'https:***@h' (QUORVANDEL_URL) keeps its single quotes; write it without them: "
        "https://u:***@h"}},
      {"a scheme of another kind",
       failed(Failed::URL),
       settingsAt("ftp://h", kFile),
       "status",
       {"check the server's URL, ftp://h" + line3 + ": it must read like http://localhost:8787"}},
      {"one slash short",
       failed(Failed::URL),
       settingsAt("http:/h", kEnv),
       "status",
       {"check the server's URL, http:/h (QUORVANDEL_URL): it must read like "
        "http://localhost:8787"}},
  };
  for (const Case& c : cases) expectHints(c);
}

// Time that ran out says what to do about where it ran out: a server that
// took the request and said nothing, one that began and did not finish, no
// connection at all, or trust roots that never ended, which is no fault of
// the server's.
TEST(Hints, TimeLimit) {
  const Error roots = Error("...").with(http::Failure{
      .what = Failed::TimeLimit, .stage = Stage::Roots, .rootsFile = "/tmp/roots.pem"});
  const std::string stuck = "; check whether it is stuck or overloaded";
  const Case cases[] = {
      {"a query that got no answer",
       failed(Failed::TimeLimit, Stage::Waiting),
       settingsAt("http://h", kEnv),
       "status",
       {"the server took the request and sent nothing back in 15 s" + stuck}},
      {"a chat that got no answer",
       failed(Failed::TimeLimit, Stage::Waiting),
       settingsAt("http://h", kEnv),
       "chat",
       {"the server took the request and sent nothing back in 300 s" + stuck,
        "the model may still be loading; try again in a minute"}},
      {"an answer begun and not finished",
       failed(Failed::TimeLimit, Stage::Body),
       settingsAt("http://h", kEnv),
       "ask",
       {"the server began its answer and did not finish it in 300 s" + stuck}},
      {"no connection in time",
       failed(Failed::TimeLimit, Stage::Connecting),
       settingsAt("http://h", kEnv),
       "users",
       {"check that the server runs at http://h (QUORVANDEL_URL)", kDoctor}},
      {"trust roots of SSL_CERT_FILE",
       roots,
       settingsAt("https://h", kEnv, {.certFile = "/tmp/roots.pem"}),
       "status",
       {"the time ran out while the trust roots were read from /tmp/roots.pem (SSL_CERT_FILE): "
        "it must end within the 15 s that `quorvandel status` waits"}},
      {"trust roots of another place",
       roots,
       settingsAt("https://h", kEnv, {.certDirs = "/tmp"}),
       "chat",
       {"the time ran out while the trust roots were read from /tmp/roots.pem: it must end "
        "within the 300 s that `quorvandel chat` waits"}},
  };
  for (const Case& c : cases) expectHints(c);
}

// http:// and https:// mixed up, as servers show it: a TLS handshake that
// meets plain HTTP or a peer waiting in silence for it; a plain request that
// nginx refuses at its TLS port, or that a TLS server ends without a reply.
// The scheme to try is api_url's own, and only when the hop that failed
// went by it.
TEST(Hints, SchemeMismatch) {
  const std::string plain =
      "the server may speak plain HTTP: try http://h:8443 in place of "
      "https://h:8443 (QUORVANDEL_URL)";
  const std::string tls =
      "TLS: try https://h:8080 in place of http://h:8080 (api_url, line 3 of " + kPath + ")";
  const std::string nginx =
      "<html>\r\n<head><title>400 The plain HTTP request was sent to HTTPS "
      "port</title></head>\r\n";
  const Settings secure = settingsAt("https://h:8443", kEnv);
  const Settings clear = settingsAt("http://h:8080", kFile);
  const Case cases[] = {
      {"not TLS at all",
       failed(Failed::Connection, Stage::Handshake, Symptom::NotTLS).with(kTLS),
       secure,
       "status",
       {plain}},
      {"a handshake met by silence",
       failed(Failed::Connection, Stage::Handshake, Symptom::Stalled).with(kTLS),
       secure,
       "ask",
       {plain}},
      {"a scheme written in capitals",
       failed(Failed::Connection, Stage::Handshake, Symptom::NotTLS).with(kTLS),
       settingsAt("HTTPS://h", kEnv),
       "status",
       {"the server may speak plain HTTP: try http://h in place of HTTPS://h (QUORVANDEL_URL)"}},
      {"not TLS after a redirect from http://",
       failed(Failed::Connection, Stage::Handshake, Symptom::NotTLS).with(kTLS),
       clear,
       "status",
       {"check that the server runs at http://h:8080 (api_url, line 3 of " + kPath + ")", kDoctor}},
      {"some other handshake failure",
       failed(Failed::Connection, Stage::Handshake).with(kTLS),
       secure,
       "status",
       {"check that the server runs at https://h:8443 (QUORVANDEL_URL)", kDoctor}},
      {"nginx's TLS port",
       refused(400, nginx).with(kPlain),
       clear,
       "status",
       {"the server speaks " + tls}},
      {"a 400 of the server's own",
       refused(400, "{\"error\":\"bad request\"}").with(kPlain),
       clear,
       "ask",
       {}},
      {"a TLS server that closes",
       failed(Failed::Other, Stage::Waiting, Symptom::EmptyReply).with(kPlain),
       clear,
       "status",
       {"the server may speak " + tls}},
      {"a TLS server that resets",
       failed(Failed::Other, Stage::Waiting, Symptom::Reset).with(kPlain),
       clear,
       "doctor",
       {"the server may speak " + tls}},
      {"a reset during the body",
       failed(Failed::Other, Stage::Body, Symptom::Reset).with(kPlain),
       clear,
       "status",
       {}},
      {"an empty reply over TLS",
       failed(Failed::Other, Stage::Waiting, Symptom::EmptyReply).with(kTLS),
       secure,
       "status",
       {}},
  };
  for (const Case& c : cases) expectHints(c);
}

// The client sends credentials in one way only; a server that wants them is
// told of it, and doctor shows them hidden.
TEST(Hints, Credentials) {
  const std::string basic =
      "the client sends credentials only as user:password@ in api_url, by Basic authentication";
  const Case cases[] = {
      {"none sent",
       refused(401),
       settingsAt("http://h", kFile),
       "status",
       {basic + "; `quorvandel doctor` shows them as ***"}},
      {"refused",
       refused(403),
       settingsAt("http://u:pw@h", kEnv),
       "chat",
       {basic + "; `quorvandel doctor` shows them as ***"}},
      {"by doctor itself", refused(401), settingsAt("http://h", kEnv), "doctor", {basic}},
  };
  for (const Case& c : cases) expectHints(c);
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
