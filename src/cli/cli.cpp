#include "cli/cli.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <new>
#include <string>

#include "base/confinement.h"
#include "base/environment.h"
#include "base/output.h"
#include "base/signals.h"
#include "base/text.h"
#include "base/waiting.h"
#include "cli/command_table.h"
#include "config/config.h"
#include "http/client.h"

namespace quorvandel::cli {

namespace {

void usage() {
  std::string text = "Usage:\n";
  for (const Command& command : commandTable())
    text.append("  quorvandel ").append(command.usage) += '\n';
  output().err(text);
}

// The words after the command word, joined with single blanks.
std::string promptOf(int argc, const char* const* argv) {
  std::string prompt;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) prompt += ' ';
    prompt += argv[i];
  }
  return prompt;
}

// The variables of the network: every request follows them.
http::Environment networkEnvironment() {
  auto value = [](const char* name) { return std::string(environmentValue(name)); };
  return {.proxies = {.HTTP_PROXY = value("HTTP_PROXY"),
                      .http_proxy = value("http_proxy"),
                      .HTTPS_PROXY = value("HTTPS_PROXY"),
                      .https_proxy = value("https_proxy"),
                      .NO_PROXY = value("NO_PROXY"),
                      .no_proxy = value("no_proxy")},
          .certFile = value("SSL_CERT_FILE"),
          .certDirs = value("SSL_CERT_DIR")};
}

// The environment variable's value trimmed, or fallback when that is empty.
std::string envOr(const char* name, std::string_view fallback) {
  std::string_view trimmed = trim(environmentValue(name));
  return std::string(trimmed.empty() ? fallback : trimmed);
}

Settings settingsOf(const config::Config& config) {
  Settings settings{.baseURL = envOr("QUORVANDEL_URL", config.Agent.APIURL),
                    .model = envOr("QUORVANDEL_MODEL", config.Agent.Model),
                    .configPath = config.Path,
                    .network = networkEnvironment()};
  while (settings.baseURL.ends_with('/')) settings.baseURL.pop_back();
  return settings;
}

// Memory that cannot be had ends the command as any failure does, with an
// error line and status 1, instead of an uncaught exception's abort.
[[noreturn]] void outOfMemory() {
  output().outOfMemory();
  std::_Exit(1);
}

int report(const Error& error) {
  if (error.kind() == Error::Kind::BrokenPipe) {
    // Standard output was closed by its reader: end quietly, the way a write
    // into a closed pipe ends a program by default.
    endWaiting();
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    return 128 + SIGPIPE;
  }
  output().errorLine(error.message());
  return 1;
}

// Whether the terminal reads UTF-8, as the locale variables tell, the first
// of them that is set deciding.
bool localeIsUTF8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::string value = asciiLower(environmentValue(name));
    if (!value.empty()) return value.contains("utf-8") || value.contains("utf8");
  }
  return false;
}

int runCommand(int argc, const char* const* argv) {
  auto loaded = config::Load("");
  if (loaded.error) return report(*loaded.error);
  const Settings settings = settingsOf(loaded.config);
  if (argc < 2) {
    usage();
    return 2;
  }
  const Command* command = commandNamed(argv[1]);
  if (!command) {
    usage();
    return report(Error("unknown command: " + std::string(argv[1])));
  }
  // Every command talks to the server; libcurl starts once that is certain,
  // so that the usage text and a bad settings file cost nothing of it.
  if (auto ready = http::initialise(); !ready) return report(ready.error());
  // The server's bytes are read from here on. OpenSSL's configuration was
  // read as libcurl started, and needs no rule.
  confine(settings.network.certFile, settings.network.certDirs);
  const commands::Exchange exchange{
      .url = settings.baseURL + std::string(kAPI) + std::string(command->path),
      .limit = command->limit,
      .environment = settings.network};
  auto done = command->action(settings, exchange, promptOf(argc, argv));
  return done ? 0 : report(done.error());
}

}  // namespace

int run(int argc, const char* const* argv) {
  std::set_new_handler(outOfMemory);
  const bool stderrIsTerminal = ::isatty(STDERR_FILENO);
  output().setUp(::isatty(STDOUT_FILENO), stderrIsTerminal);
  setUpWaiting(stderrIsTerminal && environmentValue("TERM") != "dumb", localeIsUTF8());
  leaveCleanlyOnSignals();
  int status = runCommand(argc, argv);
  endWaiting();
  return status;
}

}  // namespace quorvandel::cli
