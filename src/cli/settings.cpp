#include "cli/settings.h"

namespace quorvandel::cli {

namespace {

// The variable's value when it is set, else the file's value, which the file
// set at line (0: the default's).
std::string pick(const std::optional<std::string>& variable, std::string_view name,
                 const std::string& fromFile, std::uint64_t line, Source& source) {
  if (variable) {
    source = {.kind = Source::Kind::Environment, .variable = name};
    return *variable;
  }
  if (line != 0) source = {.kind = Source::Kind::File, .line = line};
  return fromFile;
}

}  // namespace

Settings settingsOf(const Environment& env, const config::Located& file,
                    const config::Loaded& loaded) {
  const config::Config& config = loaded.config;
  Settings s{.configPath = config.Path, .network = env.network};
  s.baseURL = pick(env.url, "QUORVANDEL_URL", config.Agent.APIURL,
                   loaded.setAt[config::Key::AgentAPIURL], s.urlSource);
  s.model = pick(env.model, "QUORVANDEL_MODEL", config.Agent.Model,
                 loaded.setAt[config::Key::AgentModel], s.modelSource);
  if (!file.variable.empty())
    s.pathSource = {.kind = Source::Kind::Environment, .variable = file.variable};
  while (s.baseURL.ends_with('/')) s.baseURL.pop_back();
  return s;
}

}  // namespace quorvandel::cli
