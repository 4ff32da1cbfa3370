#include "cli/settings.h"

#include <gtest/gtest.h>

namespace quorvandel::cli {
namespace {

using Kind = Source::Kind;

Source fromFile(std::uint64_t line) { return {.kind = Kind::File, .line = line}; }
Source fromVariable(std::string_view name) { return {.kind = Kind::Environment, .variable = name}; }

// Each setting in force and where it came from: a variable that is set, the
// file's last line for the key of the agent section, or the default.
TEST(SettingsOf, EachWithItsSource) {
  struct Case {
    std::string name;
    Environment env;
    std::string_view text;
    std::string baseURL;
    Source urlSource;
    std::string model;
    Source modelSource;
    std::string configPath;
    Source pathSource;
  } cases[] = {
      {"nothing set",
       {},
       "",
       "http://127.0.0.1:8787",
       {},
       "qwen3-coder:30b",
       {},
       "config/quorvandel.toml",
       {}},
      {"the file's lines",
       {.settingsFile = {.HOME = "/home/u"}},
       "# the agent\n[agent]\nmodel = \"llama3\"\napi_url = \"http://10.0.0.5:8787//\"\nlisten = "
       "\":1\"\n",
       "http://10.0.0.5:8787",
       fromFile(4),
       "llama3",
       fromFile(3),
       "/home/u/.config/quorvandel/config.toml",
       fromVariable("HOME")},
      {"the last line wins, and a user's keys are the user's",
       {.settingsFile = {.XDG_CONFIG_HOME = "/xdg"}},
       "[agent]\napi_url = http://a\napi_url = http://b\n[users.alice]\nmodel = tiny\napi_url = "
       "http://c\n",
       "http://b",
       fromFile(3),
       "qwen3-coder:30b",
       {},
       "/xdg/quorvandel/config.toml",
       fromVariable("XDG_CONFIG_HOME")},
      {"variables over the file",
       {.settingsFile = {.QUORVANDEL_CONFIG = "/etc/q.toml"}, .url = "http://h:1///", .model = "m"},
       "[agent]\napi_url = http://a\nmodel = x\n",
       "http://h:1",
       fromVariable("QUORVANDEL_URL"),
       "m",
       fromVariable("QUORVANDEL_MODEL"),
       "/etc/q.toml",
       fromVariable("QUORVANDEL_CONFIG")},
      {"a URL of slashes alone",
       {.url = "///"},
       "",
       "",
       fromVariable("QUORVANDEL_URL"),
       "qwen3-coder:30b",
       {},
       "config/quorvandel.toml",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const config::Located file = config::DefaultPath(c.env.settingsFile);
    const config::Loaded loaded = config::Parse(file.path, c.text);
    ASSERT_FALSE(loaded.error);
    const Settings s = settingsOf(c.env, file, loaded);
    EXPECT_EQ(s.baseURL, c.baseURL);
    EXPECT_EQ(s.urlSource, c.urlSource);
    EXPECT_EQ(s.model, c.model);
    EXPECT_EQ(s.modelSource, c.modelSource);
    EXPECT_EQ(s.configPath, c.configPath);
    EXPECT_EQ(s.pathSource, c.pathSource);
  }
}

}  // namespace
}  // namespace quorvandel::cli
