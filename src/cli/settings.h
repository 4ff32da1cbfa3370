#pragma once
// The settings every command works from, fixed before the command word is
// looked at, and where each came from, for the hints that follow an error.

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/environment.h"
#include "config/config.h"
#include "http/transport.h"

namespace quorvandel::cli {

// Where a value in force came from.
struct Source {
  enum class Kind { Default, File, Environment } kind = Kind::Default;
  std::uint64_t line = 0;     // of the settings file, for File
  std::string_view variable;  // its name, for Environment
  bool operator==(const Source&) const = default;
};

struct Settings {
  std::string baseURL;
  std::string model;
  std::string configPath;
  Source urlSource;    // QUORVANDEL_URL, api_url in the file, or the default
  Source modelSource;  // QUORVANDEL_MODEL, model in the file, or the default
  Source pathSource;   // the variable that chose the settings file, or the fallback
  http::Environment network;
};

// The settings in force: a variable that is set over the file's line over
// the default. file is where the settings were looked for, loaded what was
// read there.
Settings settingsOf(const Environment& env, const config::Located& file,
                    const config::Loaded& loaded);

}  // namespace quorvandel::cli
