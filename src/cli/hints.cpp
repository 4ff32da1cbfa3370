#include "cli/hints.h"

#include <optional>

#include "base/text.h"
#include "commands/query.h"
#include "http/failure.h"
#include "http/transport.h"
#include "http/url.h"

namespace quorvandel::cli {

namespace {

using http::Failed;
using http::Stage;
using http::Symptom;
using Hints = std::vector<std::string>;

// Where a setting came from: its variable, its line of the settings file,
// or the default, with where to set it.
std::string origin(const Source& source, std::string_view key, std::string_view variable,
                   const std::string& path) {
  switch (source.kind) {
    case Source::Kind::Environment: return std::string(source.variable);
    case Source::Kind::File:
      return std::string(key) + ", line " + std::to_string(source.line) + " of " + path;
    case Source::Kind::Default: break;
  }
  return "the default; set " + std::string(key) + " in " + path + " or " + std::string(variable);
}

std::string urlOrigin(const Settings& s) {
  return " (" + origin(s.urlSource, "api_url", "QUORVANDEL_URL", s.configPath) + ")";
}

// The server's URL and, in brackets, where it came from.
std::string urlAndOrigin(const Settings& s) { return http::shownURL(s.baseURL) + urlOrigin(s); }

const char* const kDoctor = "`quorvandel doctor` shows the settings in force";

bool isDoctor(const Situation& at) { return at.command->word == "doctor"; }

Hints unreachable(Failed what, const Situation& at) {
  const char* check =
      what == Failed::Name ? "check the host name in " : "check that the server runs at ";
  Hints hints = {check + urlAndOrigin(*at.settings)};
  if (!isDoctor(at)) hints.emplace_back(kDoctor);
  return hints;
}

// A URL written without its scheme: "localhost:8787" reads as the scheme
// "localhost", "127.0.0.1:8787" as no URL at all.
bool lacksScheme(std::string_view url) {
  const std::string first = asciiLower(url.substr(0, url.find(':')));
  return first != "http" && first != "https" && !url.contains("://") && !url.starts_with('/');
}

// A value in single quotes, which the settings file keeps as they stand.
std::string singleQuoted(const Settings& s) {
  std::string_view url = s.baseURL;
  url.remove_prefix(1);
  if (url.ends_with('\'')) url.remove_suffix(1);
  const std::string shown = http::shownURL(url);
  const std::string kept = http::shownURL(s.baseURL) + urlOrigin(s) + " keeps its single quotes; ";
  if (s.urlSource.kind == Source::Kind::File)
    return kept + "write it in double quotes: \"" + shown + "\"";
  return kept + "write it without them: " + shown;
}

// A URL the client cannot use, where it came from, and what to write.
std::string unusableURL(const Settings& s) {
  const std::string& url = s.baseURL;
  if (url.empty())
    return "the server's URL is empty" + urlOrigin(s) +
           "; write its base URL, such as http://localhost:8787";
  if (url.starts_with('\'')) return singleQuoted(s);
  if (lacksScheme(url))
    return urlAndOrigin(s) + " names no scheme; write " + http::shownURL("http://" + url);
  return "check the server's URL, " + urlAndOrigin(s) + ": it must read like http://localhost:8787";
}

// The server's URL with the other scheme, when the hop that failed went by
// the URL's own: a redirect to the other scheme is none of api_url's doing.
std::optional<std::string> otherScheme(const Settings& s, const http::Route* route) {
  const std::size_t end = s.baseURL.find("://");
  if (!route || end == std::string::npos) return std::nullopt;
  if (asciiLower(std::string_view(s.baseURL).substr(0, end)) != (route->https ? "https" : "http"))
    return std::nullopt;
  return (route->https ? "http" : "https") + s.baseURL.substr(end);
}

// The other scheme to try, as what the server speaks suggests it.
Hints tryScheme(std::string_view speaks, const Situation& at, const http::Route* route) {
  auto other = otherScheme(*at.settings, route);
  if (!other) return {};
  return {"the server " + std::string(speaks) + ": try " + http::shownURL(*other) +
          " in place of " + urlAndOrigin(*at.settings)};
}

Hints certificate(const Situation& at) {
  const http::Environment& env = at.settings->network;
  if (env.certFile.empty() && env.certDirs.empty())
    return {"certificates are checked against the system's trust roots in " + at.systemRoots,
            "for a CA of your own, name its bundle in SSL_CERT_FILE or its directory in "
            "SSL_CERT_DIR"};
  std::string where;
  if (!env.certFile.empty()) where = "SSL_CERT_FILE (" + env.certFile + ")";
  if (!env.certDirs.empty())
    where += (where.empty() ? "" : " and ") + std::string("SSL_CERT_DIR (") + env.certDirs + ")";
  return {"certificates are checked against " + where +
          "; the CA that signed the server's certificate must be among them"};
}

Hints proxy(const http::Route* route) {
  if (!route) return {};
  return {"the request went through the proxy in " + std::string(route->proxyVariable) +
          "; check it, or list the server's host in NO_PROXY to reach it directly"};
}

// A 404 from a path the server does not know, or, for the commands that
// name a model, from a model it does not know.
Hints notFound(const Situation& at) {
  const Settings& s = *at.settings;
  if (s.baseURL.ends_with("/api/quorvandel"))
    return {"api_url ends in /api/quorvandel, which the client adds itself: " + urlAndOrigin(s)};
  Hints hints;
  if (at.command->asksModel && !s.model.empty())
    hints.push_back("the server may not know the model " + s.model + " (" +
                    origin(s.modelSource, "model", "QUORVANDEL_MODEL", s.configPath) +
                    "); `quorvandel models` lists the models it knows");
  hints.push_back("the URL asked was " + http::shownURL(at.url) +
                  "; api_url must be the assistant server's base URL, without /api/quorvandel: " +
                  urlAndOrigin(s));
  return hints;
}

Hints credentials(const Situation& at) {
  std::string hint =
      "the client sends credentials only as user:password@ in api_url, by Basic authentication";
  if (!isDoctor(at)) hint += "; `quorvandel doctor` shows them as ***";
  return {hint};
}

// The server's answer: a proxy that wants credentials, a server that wants
// them, a path or model it does not know, or a refusal of plain HTTP at a
// port that speaks TLS, whose page names HTTPS, as nginx's does.
Hints refused(const commands::ServerStatus& status, const http::Route* route, const Situation& at) {
  switch (status.code) {
    case 400:
      if (status.body.contains("HTTPS")) return tryScheme("speaks TLS", at, route);
      return {};
    case 401:
    case 403: return credentials(at);
    case 404: return notFound(at);
    case 407: return proxy(route);
    default: return {};
  }
}

// The time ran out where the trust roots were read, before the server.
std::string rootsLate(const http::Failure& failure, const Situation& at) {
  const bool named = failure.rootsFile == at.settings->network.certFile;
  return "the time ran out while the trust roots were read from " + failure.rootsFile +
         (named ? " (SSL_CERT_FILE)" : "") + ": it must end within the " +
         std::to_string(at.command->limit.count()) + " s that `quorvandel " +
         std::string(at.command->word) + "` waits";
}

Hints lateness(const http::Failure& failure, const Situation& at) {
  const Command& c = *at.command;
  const std::string within = " in " + std::to_string(c.limit.count()) + " s";
  const char* const check = "; check whether it is stuck or overloaded";
  switch (failure.stage) {
    case Stage::Roots: return {rootsLate(failure, at)};
    case Stage::Start:
    case Stage::Connecting:
    case Stage::Handshake: return unreachable(Failed::Connection, at);
    case Stage::Head:
    case Stage::Body: return {"the server began its answer and did not finish it" + within + check};
    case Stage::Waiting: break;
  }
  Hints hints = {"the server took the request and sent nothing back" + within + check};
  if (c.asksModel) hints.emplace_back("the model may still be loading; try again in a minute");
  return hints;
}

// A connection that ended before any reply, at a URL of plain HTTP: the
// server may want TLS, which a plain request is garbage to.
Hints noReply(const http::Failure& failure, const Situation& at, const http::Route* route) {
  const bool ended = failure.symptom == Symptom::EmptyReply || failure.symptom == Symptom::Reset;
  if (!ended || failure.stage != Stage::Waiting || !route || route->https) return {};
  return tryScheme("may speak TLS", at, route);
}

// A TLS handshake that met plain HTTP, or a peer that waits for it in
// silence; else the server is not there to talk to.
Hints unconnected(const http::Failure& failure, const Situation& at, const http::Route* route) {
  const bool plain = failure.symptom == Symptom::NotTLS || failure.symptom == Symptom::Stalled;
  if (plain && route && route->https)
    if (Hints hints = tryScheme("may speak plain HTTP", at, route); !hints.empty()) return hints;
  return unreachable(Failed::Connection, at);
}

Hints failed(const http::Failure& failure, const Situation& at, const http::Route* route) {
  switch (failure.what) {
    case Failed::URLSyntax:
    case Failed::URL: return {unusableURL(*at.settings)};
    case Failed::Name: return unreachable(Failed::Name, at);
    case Failed::Connection: return unconnected(failure, at, route);
    case Failed::Certificate: return certificate(at);
    case Failed::Proxy: return proxy(route);
    case Failed::TimeLimit: return lateness(failure, at);
    case Failed::Other: return noReply(failure, at, route);
    case Failed::Reply:
    case Failed::Redirect: break;
  }
  return {};
}

}  // namespace

std::vector<std::string> hintsFor(const Error& error, const Situation& at) {
  if (error.detail<SettingsNotLoaded>())
    return {"fix " + at.configPath + ", or name another settings file in QUORVANDEL_CONFIG"};
  if (!at.settings || !at.command) return {};
  const http::Route* route = error.detail<http::Route>();
  if (const auto* status = error.detail<commands::ServerStatus>())
    return refused(*status, route, at);
  const http::Failure* failure = error.detail<http::Failure>();
  return failure ? failed(*failure, at, route) : Hints{};
}

}  // namespace quorvandel::cli
