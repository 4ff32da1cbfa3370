#pragma once
// The settings every command works from, fixed before the command word is
// looked at, and where each came from, for the hints that follow an error.

#include <cstdint>
#include <string>

#include "http/transport.h"

namespace quorvandel::cli {

// Where a value in force came from.
struct Source {
  enum class Kind { Default, File, Environment } kind = Kind::Default;
  std::uint64_t line = 0;  // of the settings file, for File
};

struct Settings {
  std::string baseURL;
  std::string model;
  std::string configPath;
  Source urlSource;  // QUORVANDEL_URL, api_url in the file, or the default
  http::Environment network;
};

}  // namespace quorvandel::cli
