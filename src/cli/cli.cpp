#include "cli/cli.h"

#include <langinfo.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/confinement.h"
#include "base/console.h"
#include "base/environment.h"
#include "base/listing.h"
#include "base/places.h"
#include "base/signals.h"
#include "base/stream.h"
#include "base/text.h"
#include "cli/command_table.h"
#include "cli/hints.h"
#include "config/config.h"
#include "http/client.h"

namespace quorvandel::cli {

namespace {

void usage(Console& console) {
  std::string text = "Usage:\n";
  for (const Command& command : commandTable())
    text.append("  quorvandel ").append(command.usage) += '\n';
  console.err(text);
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
          .certDirs = value("SSL_CERT_DIR"),
          .certDirFiles = filesIn(environmentValue("SSL_CERT_DIR"))};
}

// The environment variable's value trimmed; nothing when it is unset or
// blank, which counts as absent.
std::optional<std::string> envValue(const char* name) {
  std::string_view trimmed = trim(environmentValue(name));
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The environment variable's value trimmed, or fallback when that is empty.
std::string envOr(const char* name, std::string_view fallback) {
  return envValue(name).value_or(std::string(fallback));
}

Settings settingsOf(const config::Loaded& loaded) {
  const config::Config& config = loaded.config;
  const std::optional<std::string> url = envValue("QUORVANDEL_URL");
  Settings settings{.baseURL = url.value_or(config.Agent.APIURL),
                    .model = envOr("QUORVANDEL_MODEL", config.Agent.Model),
                    .configPath = config.Path,
                    .network = networkEnvironment()};
  if (url)
    settings.urlSource.kind = Source::Kind::Environment;
  else if (std::uint64_t line = loaded.setAt["agent.api_url"])
    settings.urlSource = {.kind = Source::Kind::File, .line = line};
  while (settings.baseURL.ends_with('/')) settings.baseURL.pop_back();
  return settings;
}

int report(Console& console, const Error& error, const Situation& situation) {
  if (error.detail<BrokenPipe>()) {
    // Standard output was closed by its reader: end quietly, the way a write
    // into a closed pipe ends a program by default.
    console.finish();
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    return 128 + SIGPIPE;
  }
  console.errorLine(error.message());
  if (console.showsHints())
    for (const std::string& hint : hintsFor(error, situation)) console.err("hint: " + hint, "\n");
  return 1;
}

// The words the waiting line says it waits for.
std::string awaited(const Command& command, const Settings& settings) {
  if (!command.asksModel) return "the server";
  return settings.model.empty() ? "the answer" : "the answer of " + settings.model;
}

// libcurl writes the secrets of every TLS session to the file SSLKEYLOGFILE
// names, which it reads once as it starts. Those secrets are no output of
// this client's, so the variable is taken away before.
Result<> startHTTP() {
  ::unsetenv("SSLKEYLOGFILE");
  return http::initialise();
}

// Carries out the command over its exchange with the server.
int exchangeFor(Console& console, const Command& command, const std::string& prompt,
                Situation& situation) {
  const Settings& settings = *situation.settings;
  situation.command = &command;
  situation.url = settings.baseURL + std::string(kAPI) + std::string(command.path);
  http::CurlTransport transport;
  console.setDeadline(std::chrono::steady_clock::now() + command.limit);
  const commands::Exchange exchange{
      .transport = transport,
      .url = situation.url,
      .limits = {.exchange = command.limit},
      .environment = settings.network,
      .waiting = console.waitFor(awaited(command, settings), command.limit)};
  auto done = command.action(settings, exchange, console, prompt);
  if (done) return 0;
  if (console.showsHints()) situation.systemRoots = http::systemTrustRoots();
  return report(console, done.error(), situation);
}

int runCommand(Console& console, int argc, const char* const* argv) {
  auto loaded = config::Load("");
  Situation situation{.configPath = loaded.config.Path};
  if (loaded.error)
    return report(console, Error(*loaded.error).with(SettingsNotLoaded{}), situation);
  const Settings settings = settingsOf(loaded);
  situation.settings = &settings;
  if (argc < 2) {
    usage(console);
    return 2;
  }
  const Command* command = commandNamed(argv[1]);
  if (!command) {
    usage(console);
    return report(console, Error("unknown command: " + std::string(argv[1])), situation);
  }
  // Every command talks to the server; libcurl starts once that is certain,
  // so that the usage text and a bad settings file cost nothing of it.
  if (auto ready = startHTTP(); !ready) return report(console, ready.error(), situation);
  // The server's bytes are read from here on. OpenSSL's configuration was
  // read as libcurl started, and needs no rule.
  confine(readablePlaces(http::trustDefaults(), settings.network.certFile,
                         settings.network.certDirFiles));
  return exchangeFor(console, *command, promptOf(argc, argv), situation);
}

// The charset of the terminal, as the locale tells it: the first of LC_ALL,
// LC_CTYPE and LANG that is set, as installed (LOCPATH counts), or as named.
Charset terminalCharset() {
  std::string_view name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (name = environmentValue(variable); !name.empty()) break;
  if (name.empty()) return Charset::UTF8;
  locale_t installed = ::newlocale(LC_CTYPE_MASK, std::string(name).c_str(), locale_t{});
  const char* codeset = installed ? ::nl_langinfo_l(CODESET, installed) : nullptr;
  Charset charset = charsetOfLocale(name, codeset);
  if (installed) ::freelocale(installed);
  return charset;
}

Console::Facts consoleFacts(bool outTerminal, bool errTerminal) {
  Console::Facts facts{.outTerminal = outTerminal,
                       .errTerminal = errTerminal,
                       .sameTerminal = sameTerminal(STDOUT_FILENO, STDERR_FILENO),
                       .errDecorated = errTerminal && environmentValue("TERM") != "dumb"};
  if (outTerminal || errTerminal) facts.charset = terminalCharset();
  return facts;
}

}  // namespace

int run(int argc, const char* const* argv) {
  // Before anything is opened, so that nothing takes a closed stream's number.
  holdIfClosed(STDOUT_FILENO);
  holdIfClosed(STDERR_FILENO);
  const bool outTerminal = ::isatty(STDOUT_FILENO);
  const bool errTerminal = ::isatty(STDERR_FILENO);
  DescriptorStream out(STDOUT_FILENO, outTerminal);
  DescriptorStream err(STDERR_FILENO, errTerminal);
  Console console(out, err, consoleFacts(outTerminal, errTerminal));
  LastResorts lastResorts(console);
  int status = runCommand(console, argc, argv);
  console.finish();
  return status;
}

}  // namespace quorvandel::cli
