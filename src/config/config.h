#pragma once
// The deployment's settings file: the record with its built-in defaults, the
// rule that finds the file, and the reader of its line format. The reader
// validates the whole file, though the client itself uses only the agent's
// API URL and model and the file's own path.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvandel::config {

struct ServerConfig {
  std::string LANURL;
  std::string PublicURL;
  bool PreferLAN = false;
  bool operator==(const ServerConfig&) const = default;
};

struct AgentConfig {
  std::string APIURL;
  std::string Listen;
  std::string OllamaURL;
  std::string Model;
  std::string VisionModel;
  bool SafeMode = false;
  bool operator==(const AgentConfig&) const = default;
};

struct DownloadsConfig {
  std::string Directory;
  bool operator==(const DownloadsConfig&) const = default;
};

struct VoiceConfig {
  std::string WrenharborURL;
  std::string ModelBackend;
  std::string Language;
  std::string VoiceInstruction;
  std::int64_t TimeoutSeconds = 0;
  bool operator==(const VoiceConfig&) const = default;
};

struct ImageConfig {
  std::string ComfyUIURL;
  std::string Directory;
  std::int64_t TimeoutSeconds = 0;
  std::int64_t DefaultWidth = 0;
  std::int64_t DefaultHeight = 0;
  std::int64_t DefaultSteps = 0;
  bool operator==(const ImageConfig&) const = default;
};

struct BrindlecoveConfig {
  std::string BaseURL;
  std::string UsersURL;
  bool AuthRequired = false;
  bool operator==(const BrindlecoveConfig&) const = default;
};

struct ToolsConfig {
  bool AllowRead = false;
  bool AllowWrite = false;
  bool AllowShell = false;
  bool RequireApprovalForApply = false;
  bool operator==(const ToolsConfig&) const = default;
};

struct UserConfig {
  std::string BrindlecoveID;
  std::string BrindlecoveUsername;
  std::string Model;
  std::string APIURL;
  std::optional<bool> SafeMode;  // absent until a "safe_mode" line is read
  bool operator==(const UserConfig&) const = default;
};

struct Config {
  std::string Profile;
  ServerConfig Server;
  AgentConfig Agent;
  DownloadsConfig Downloads;
  VoiceConfig Voice;
  ImageConfig Image;
  BrindlecoveConfig Brindlecove;
  ToolsConfig Tools;
  std::map<std::string, UserConfig, std::less<>> Users;
  std::string Path;  // the file that was read, or looked for and not found
  bool operator==(const Config&) const = default;
};

// Every built-in default, no users, no path.
Config Default();

// What the environment says about where the settings file lies, as the
// entry read it.
struct PathVariables {
  std::optional<std::string> QUORVANDEL_CONFIG;  // trimmed; absent when blank
  std::string XDG_CONFIG_HOME;                   // as set, "" when unset
  std::string HOME;                              // as set, "" when unset
};

// Where the settings file lies, and the variable that said so: one of
// PathVariables' names, or "" for the relative fallback.
struct Located {
  std::string path;
  std::string_view variable;
};

// Where the settings file lies when no path is given: QUORVANDEL_CONFIG,
// else the user configuration directory, else "config/quorvandel.toml".
Located DefaultPath(const PathVariables& variables);

// The keys of the deployment's sections, in the reader's order; Count is
// none of them.
enum class Key : std::uint8_t {
  Profile,
  ServerLANURL,
  ServerPublicURL,
  ServerPreferLAN,
  AgentAPIURL,
  AgentListen,
  AgentOllamaURL,
  AgentModel,
  AgentVisionModel,
  AgentSafeMode,
  DownloadsDirectory,
  VoiceWrenharborURL,
  VoiceModelBackend,
  VoiceLanguage,
  VoiceVoiceInstruction,
  VoiceTimeoutSeconds,
  ImageComfyUIURL,
  ImageDirectory,
  ImageTimeoutSeconds,
  ImageDefaultWidth,
  ImageDefaultHeight,
  ImageDefaultSteps,
  BrindlecoveBaseURL,
  BrindlecoveUsersURL,
  BrindlecoveAuthRequired,
  ToolsAllowRead,
  ToolsAllowWrite,
  ToolsAllowShell,
  ToolsRequireApprovalForApply,
  Count
};

// The line of the settings file that last set each key of the deployment's
// sections, 0 for a key it does not set: where a value in force came from.
// Kept as it is read, at the cost of one store a line; user sections are
// not kept.
class KeyLines {
 public:
  std::uint64_t operator[](Key key) const { return lines_[static_cast<std::size_t>(key)]; }
  void record(Key key, std::uint64_t line) { lines_[static_cast<std::size_t>(key)] = line; }

 private:
  std::array<std::uint64_t, static_cast<std::size_t>(Key::Count)> lines_{};
};

// A loaded record, or the error together with what was loaded before it.
struct Loaded {
  Config config;
  std::optional<Error> error;
  KeyLines setAt;
};

// Reads the file at path over the defaults. A missing file is no error.
// Reading stops at the first line in error.
Loaded Load(std::string_view path);

// Reads text over the defaults as Load reads the file at path, which it
// names in the messages: Load without the file.
Loaded Parse(std::string_view path, std::string_view text);

}  // namespace quorvandel::config
