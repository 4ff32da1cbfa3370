#include "cli/hints.h"

#include "commands/query.h"
#include "http/failure.h"
#include "http/url.h"

namespace quorvandel::cli {

namespace {

using http::Failed;

// The server's URL and, in brackets, where it came from.
std::string urlAndOrigin(const Settings& s) {
  std::string url = http::shownURL(s.baseURL);
  switch (s.urlSource.kind) {
    case Source::Kind::Environment: return url + " (QUORVANDEL_URL)";
    case Source::Kind::File:
      return url + " (api_url, line " + std::to_string(s.urlSource.line) + " of " + s.configPath +
             ")";
    case Source::Kind::Default: break;
  }
  return url + " (the default; set api_url in " + s.configPath + " or QUORVANDEL_URL)";
}

const char* const kDoctor = "`quorvandel doctor` shows the settings in force";

std::vector<std::string> unreachable(Failed what, const Settings& s) {
  const char* check =
      what == Failed::Name ? "check the host name in " : "check that the server runs at ";
  return {check + urlAndOrigin(s), kDoctor};
}

std::vector<std::string> certificate(const Situation& at) {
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

std::vector<std::string> proxy(const Error& error) {
  const http::Route* route = error.detail<http::Route>();
  if (!route) return {};
  return {"the request went through the proxy in " + std::string(route->proxyVariable) +
          "; check it, or list the server's host in NO_PROXY to reach it directly"};
}

// The server may also answer 404 for what it does not know, such as a model,
// so the hint says what was asked and where api_url came from.
std::vector<std::string> notFound(const Situation& at) {
  const Settings& s = *at.settings;
  if (s.baseURL.ends_with("/api/quorvandel"))
    return {"api_url ends in /api/quorvandel, which the client adds itself: " + urlAndOrigin(s)};
  return {"the URL asked was " + http::shownURL(at.url) + ", under api_url " + urlAndOrigin(s),
          "api_url must be the assistant server's base URL, without /api/quorvandel"};
}

std::vector<std::string> lateness(const Situation& at) {
  const Command& c = *at.command;
  std::vector<std::string> hints = {"`quorvandel " + std::string(c.word) + "` waits " +
                                    std::to_string(c.limit.count()) + " s for the whole exchange"};
  if (c.asksModel) hints.emplace_back("the model may still be loading; try again in a minute");
  return hints;
}

// The server's answer: a proxy that wants credentials, or a path it does
// not know.
std::vector<std::string> refused(const commands::ServerStatus& status, const Error& error,
                                 const Situation& at) {
  if (status.code == 407) return proxy(error);
  if (status.code == 404 && at.url.contains("/api/quorvandel/")) return notFound(at);
  return {};
}

}  // namespace

std::vector<std::string> hintsFor(const Error& error, const Situation& at) {
  if (error.detail<SettingsNotLoaded>())
    return {"fix " + at.configPath + ", or name another settings file in QUORVANDEL_CONFIG"};
  if (!at.settings || !at.command) return {};
  if (const auto* status = error.detail<commands::ServerStatus>())
    return refused(*status, error, at);
  const http::Failure* failure = error.detail<http::Failure>();
  switch (failure ? failure->what : Failed::Other) {
    case Failed::Connection:
    case Failed::Name: return unreachable(failure->what, *at.settings);
    case Failed::Certificate: return certificate(at);
    case Failed::Proxy: return proxy(error);
    case Failed::TimeLimit: return lateness(at);
    default: return {};
  }
}

}  // namespace quorvandel::cli
