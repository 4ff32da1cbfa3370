#include "cli/cli.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <new>

#include "base/output.h"
#include "base/text.h"
#include "commands/chat.h"
#include "commands/query.h"
#include "config/config.h"

namespace quorvandel::cli {

namespace {

// The three settings every command works from, fixed before the command
// word is looked at.
struct Settings {
  std::string baseURL;
  std::string model;
  std::string configPath;
};

void usage() {
  writeErr(
      "Usage:\n"
      "  quorvandel doctor\n"
      "  quorvandel status\n"
      "  quorvandel models\n"
      "  quorvandel users\n"
      "  quorvandel ask <prompt>\n"
      "  quorvandel chat <prompt>\n");
}

const std::string kAPI = "/api/quorvandel";

Result<> doctor(const Settings& s, const std::string&) {
  auto printed = printLines({{"Quorvandel CLI"},
                             {"config:", s.configPath},
                             {"api_url:", s.baseURL},
                             {"model:", s.model},
                             {""},
                             {"status:"}});
  if (!printed) return printed;
  return commands::printGet(s.baseURL + kAPI + "/status");
}

Result<> status(const Settings& s, const std::string&) {
  return commands::printGet(s.baseURL + kAPI + "/status");
}

Result<> models(const Settings& s, const std::string&) {
  return commands::printGet(s.baseURL + kAPI + "/models");
}

Result<> users(const Settings& s, const std::string&) {
  return commands::printGet(s.baseURL + kAPI + "/users");
}

Result<> ask(const Settings& s, const std::string& prompt) {
  return commands::ask(s.baseURL, s.model, prompt);
}

Result<> chat(const Settings& s, const std::string& prompt) {
  return commands::chat(s.baseURL, s.model, prompt);
}

struct Command {
  std::string_view word;
  Result<> (*action)(const Settings&, const std::string& prompt);
};

const Command kCommands[] = {
    {"status", status}, {"models", models}, {"users", users},
    {"doctor", doctor}, {"ask", ask},       {"chat", chat},
};

// The words after the command word, joined with single blanks.
std::string promptOf(int argc, const char* const* argv) {
  std::string prompt;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) prompt += ' ';
    prompt += argv[i];
  }
  return prompt;
}

// Memory that cannot be had ends the command as any failure does, with an
// error line and status 1, instead of an uncaught exception's abort.
// The text is fixed and holds no control character, so it is written as it
// is, without the allocation that a terminal's neutraliser would make.
[[noreturn]] void outOfMemory() {
  constexpr std::string_view kLine = "error: out of memory\n";
  (void)!::write(STDERR_FILENO, kLine.data(), kLine.size());
  std::_Exit(1);
}

int report(const Error& error) {
  if (error.isBrokenPipe()) {
    // End the way a write into a closed pipe ends a program by default.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    return 128 + SIGPIPE;
  }
  writeErr("error: " + error.message(), "\n");
  return 1;
}

}  // namespace

std::string envOr(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  std::string_view trimmed = trim(value ? value : "");
  return std::string(trimmed.empty() ? fallback : trimmed);
}

int run(int argc, const char* const* argv) {
  std::set_new_handler(outOfMemory);
  setUpStreams(::isatty(STDOUT_FILENO), ::isatty(STDERR_FILENO));
  auto loaded = config::Load("");
  if (loaded.error) return report(*loaded.error);
  Settings settings{envOr("QUORVANDEL_URL", loaded.config.Agent.APIURL),
                    envOr("QUORVANDEL_MODEL", loaded.config.Agent.Model), loaded.config.Path};
  while (settings.baseURL.ends_with('/')) settings.baseURL.pop_back();

  if (argc < 2) {
    usage();
    return 2;
  }
  std::string_view word = argv[1];
  for (const Command& command : kCommands) {
    if (command.word != word) continue;
    auto done = command.action(settings, promptOf(argc, argv));
    return done ? 0 : report(done.error());
  }
  usage();
  return report(Error("unknown command: " + std::string(word)));
}

}  // namespace quorvandel::cli
