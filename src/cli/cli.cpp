#include "cli/cli.h"

#include <langinfo.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>

#include "base/confinement.h"
#include "base/console.h"
#include "base/environment.h"
#include "base/listing.h"
#include "base/places.h"
#include "base/signals.h"
#include "base/stream.h"
#include "cli/command_table.h"
#include "cli/environment.h"
#include "cli/hints.h"
#include "cli/settings.h"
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

// How far the run got before an error ended it, for the hints.
struct Run {
  std::string configPath;            // the settings file, read or looked for
  std::optional<Settings> settings;  // once the file has loaded
  const Command* command = nullptr;  // once its exchange has started
};

std::string urlOf(const Settings& settings, const Command& command) {
  return settings.baseURL + std::string(kAPI) + std::string(command.path);
}

// What the hints are told of the run.
Situation situationOf(const Run& run) {
  Situation at{.configPath = run.configPath};
  if (!run.settings) return at;
  at.settings = &*run.settings;
  if (!run.command) return at;
  at.command = run.command;
  at.url = urlOf(*run.settings, *run.command);
  at.systemRoots = http::systemTrustRoots();
  return at;
}

int report(Console& console, const Error& error, const Run& run) {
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
    for (const std::string& hint : hintsFor(error, situationOf(run)))
      console.err("hint: " + hint, "\n");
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
Result<> exchangeFor(Console& console, const Command& command, const Settings& settings,
                     const std::string& prompt) {
  http::CurlTransport transport;
  console.setDeadline(std::chrono::steady_clock::now() + command.limit);
  const commands::Exchange exchange{
      .transport = transport,
      .url = urlOf(settings, command),
      .limits = {.exchange = command.limit},
      .environment = settings.network,
      .waiting = console.waitFor(awaited(command, settings), command.limit)};
  return command.action(settings, exchange, console, prompt);
}

// Carries out the command line: the exit status, or the error that ends the
// run, with run telling how far it got.
Result<int> carryOut(Run& run, Console& console, int argc, const char* const* argv,
                     const Environment& env) {
  const config::Located file = config::DefaultPath(env.settingsFile);
  run.configPath = file.path;
  const config::Loaded loaded = config::Load(file.path);
  if (loaded.error) return std::unexpected(Error(*loaded.error).with(SettingsNotLoaded{}));
  const Settings& settings = run.settings.emplace(settingsOf(env, file, loaded));
  if (argc < 2) {
    usage(console);
    return 2;
  }
  const Command* command = commandNamed(argv[1]);
  if (!command) {
    usage(console);
    return fail("unknown command: " + std::string(argv[1]));
  }
  // Every command talks to the server; libcurl starts once that is certain,
  // so that the usage text and a bad settings file cost nothing of it.
  if (auto ready = startHTTP(); !ready) return std::unexpected(ready.error());
  // The server's bytes are read from here on. OpenSSL's configuration was
  // read as libcurl started, and needs no rule.
  confine(readablePlaces(http::trustDefaults(), settings.network.certFile,
                         settings.network.certDirFiles));
  run.command = command;
  if (auto done = exchangeFor(console, *command, settings, promptOf(argc, argv)); !done)
    return std::unexpected(done.error());
  return 0;
}

int runCommand(Console& console, int argc, const char* const* argv, const Environment& env) {
  Run run;
  auto status = carryOut(run, console, argc, argv, env);
  return status ? *status : report(console, status.error(), run);
}

// The charset of the terminal, as the locale of that name tells it: as
// installed (LOCPATH counts), or as named.
Charset terminalCharset(const std::string& name) {
  if (name.empty()) return Charset::UTF8;
  locale_t installed = ::newlocale(LC_CTYPE_MASK, name.c_str(), locale_t{});
  const char* codeset = installed ? ::nl_langinfo_l(CODESET, installed) : nullptr;
  Charset charset = charsetOfLocale(name, codeset);
  if (installed) ::freelocale(installed);
  return charset;
}

Console::Facts consoleFacts(bool outTerminal, bool errTerminal, const Environment& env) {
  Console::Facts facts{
      .outTerminal = outTerminal,
      .errTerminal = errTerminal,
      .sameTerminal = outTerminal && errTerminal && sameTerminal(STDOUT_FILENO, STDERR_FILENO),
      .errDecorated = errTerminal && env.term != "dumb"};
  if (outTerminal || errTerminal) facts.charset = terminalCharset(env.locale);
  return facts;
}

}  // namespace

int run(int argc, const char* const* argv) {
  // Before anything is opened, so that nothing takes a closed stream's number.
  holdIfClosed(STDOUT_FILENO);
  holdIfClosed(STDERR_FILENO);
  Environment env = readEnvironment(environmentValue);
  // Listed now: once the process is confined, the directories cannot be.
  env.network.certDirFiles = filesIn(env.network.certDirs);
  const bool outTerminal = ::isatty(STDOUT_FILENO);
  const bool errTerminal = ::isatty(STDERR_FILENO);
  DescriptorStream out(STDOUT_FILENO, outTerminal);
  DescriptorStream err(STDERR_FILENO, errTerminal);
  Console console(out, err, consoleFacts(outTerminal, errTerminal, env));
  LastResorts lastResorts(console);
  int status = runCommand(console, argc, argv, env);
  console.finish();
  return status;
}

}  // namespace quorvandel::cli
