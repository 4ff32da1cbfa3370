#pragma once
// The commands in one table: their words, endpoints, usage lines, summaries
// and time limits. The usage text is made from it, and the completions and
// the manual page are checked against it.

#include <chrono>
#include <span>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/error.h"
#include "cli/settings.h"
#include "commands/exchange.h"

namespace quorvandel::cli {

// Carries out a command over its exchange with the server, with the prompt,
// writing what it prints through the console.
using Action = Result<> (*)(const Settings&, const commands::Exchange&, Console&,
                            const std::string& prompt);

inline constexpr std::string_view kAPI = "/api/quorvandel";

struct Command {
  std::string_view word;
  std::string_view path;       // of the endpoint, under kAPI
  std::string_view usage;      // the usage line, after the program's name
  std::string_view summary;    // one line, as completions describe the command
  std::chrono::seconds limit;  // for the whole exchange
  bool asksModel;              // the exchange waits for a model's answer
  Action action;
};

// Every command, in the order of the usage text.
std::span<const Command> commandTable();

// The command whose word is word, byte for byte, or null.
const Command* commandNamed(std::string_view word);

}  // namespace quorvandel::cli
