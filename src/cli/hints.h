#pragma once
// What a person at a terminal is told to check after an error, as "hint: "
// lines: one action each, chosen by what failed (the facts each layer
// attaches to its errors: http::Failure, commands::ServerStatus), never by
// the words of our own messages, and never showing a secret. Pipes and
// files get the error line alone.

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command_table.h"
#include "cli/settings.h"

namespace quorvandel::cli {

// The fact that the settings file did not load.
struct SettingsNotLoaded {};

// What the program was doing when the error came.
struct Situation {
  std::string configPath;              // the settings file, read or looked for
  const Settings* settings = nullptr;  // null when the file did not load
  const Command* command = nullptr;    // null before a command runs
  std::string url;                     // the URL the command asked for
  std::string systemRoots;             // where the system's trust roots are
};

// The hints for the error, without their "hint: "; none when there is
// nothing to check that the error line does not already say.
std::vector<std::string> hintsFor(const Error& error, const Situation& situation);

}  // namespace quorvandel::cli
