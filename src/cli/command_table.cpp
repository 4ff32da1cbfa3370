/*
 * Ties each command word to its endpoint, its time limit and the function that carries it out. The
 * caller looks a word up, builds the exchange from the row's path and limit, and calls the row's
 * action with it. The actions only pick which settings and whether the prompt go on to the
 * commands layer, and hand its result back.
 */
#include "cli/command_table.h"

#include "commands/ask.h"
#include "commands/chat.h"
#include "commands/query.h"
#include "http/url.h"

namespace quorvandel::cli {

namespace {

using std::chrono::seconds;

// A query answers at once; a model may think for minutes.
constexpr seconds kQueryLimit{15};
constexpr seconds kChatLimit{300};

// The settings are printed before the request goes out, so they are on the screen even when the
// server then fails to answer. If printing them fails, that error is returned and nothing is asked
// of the server.
Result<> doctor(const Settings& s, const commands::Exchange& exchange, Console& console,
                const std::string&) {
  auto printed = printLines(console, {{"Quorvandel CLI"},
                                      {"config:", s.configPath},
                                      {"api_url:", http::shownURL(s.baseURL)},
                                      {"model:", s.model},
                                      {""},
                                      {"status:"}});
  if (!printed) return printed;
  return commands::printGet(exchange, console);
}

// Shared by the rows that only differ in their path: the exchange already carries the full URL, so
// neither the settings nor the prompt is needed here.
Result<> query(const Settings&, const commands::Exchange& exchange, Console& console,
               const std::string&) {
  return commands::printGet(exchange, console);
}

Result<> ask(const Settings& s, const commands::Exchange& exchange, Console& console,
             const std::string& prompt) {
  return commands::ask(exchange, console, s.model, prompt);
}

Result<> chat(const Settings& s, const commands::Exchange& exchange, Console& console,
              const std::string& prompt) {
  return commands::chat(exchange, console, s.model, prompt);
}

// Each row follows the field order of Command, and the order of the rows is the order of the usage
// text.
constexpr Command kCommands[] = {
    {"doctor", "/status", "doctor", "Show the settings in force and the server status", kQueryLimit,
     false, doctor},
    {"status", "/status", "status", "Print the server status", kQueryLimit, false, query},
    {"models", "/models", "models", "Print the models the server offers", kQueryLimit, false,
     query},
    {"users", "/users", "users", "Print the users the server knows", kQueryLimit, false, query},
    {"ask", "/chat", "ask <prompt>", "Print the whole answer to a prompt", kChatLimit, true, ask},
    {"chat", "/chat/stream", "chat <prompt>", "Print the answer to a prompt as it arrives",
     kChatLimit, true, chat},
};

}  // namespace

std::span<const Command> commandTable() { return kCommands; }

// The pointer leads into the constant table, so it stays valid for the whole run.
const Command* commandNamed(std::string_view word) {
  for (const Command& command : kCommands)
    if (command.word == word) return &command;
  return nullptr;
}

}  // namespace quorvandel::cli
