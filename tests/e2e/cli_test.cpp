// The command line as a user meets it: usage, unknown words, the settings in
// force and the doctor report, with exact output and exit status.

#include <fstream>

#include "support/harness.h"

namespace e2e {
namespace {

const std::string kUsage =
    "Usage:\n"
    "  quorvandel doctor\n"
    "  quorvandel status\n"
    "  quorvandel models\n"
    "  quorvandel users\n"
    "  quorvandel ask <prompt>\n"
    "  quorvandel chat <prompt>\n";

std::string writeSettings(const std::string& text) {
  std::string path = testDir() + "/settings.toml";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(CommandLine, NoCommandWordPrintsUsage) {
  Outcome o = run({});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, kUsage);
  EXPECT_EQ(o.status, 2);
}

TEST(CommandLine, BadSettingsFileComesBeforeTheCommandWord) {
  std::string path = writeSettings("# settings\n[agent]\nmodle = \"x\"\n");
  Outcome o = run({}, {{"QUORVANDEL_CONFIG", path}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: " + path + ":3: unknown key \"modle\" in [agent]\n");
  EXPECT_EQ(o.status, 1);
}

TEST(CommandLine, SettingsDirectoryIsAReadError) {
  Outcome o = run({"status"}, {{"QUORVANDEL_CONFIG", testDir()}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: read " + testDir() + ": Is a directory\n");
  EXPECT_EQ(o.status, 1);
}

TEST(CommandLine, UnknownWordsPrintUsageThenTheError) {
  for (std::string word : {"Status", "STATUS", "", "--help", "-h", "stat", "doctor "}) {
    Outcome o = run({word, "more"});
    EXPECT_EQ(o.out, "") << word;
    EXPECT_EQ(o.err, kUsage + "error: unknown command: " + word + "\n") << word;
    EXPECT_EQ(o.status, 1) << word;
  }
}

TEST(CommandLine, DoctorShowsTheSettingsInForceThenTheStatus) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "{\"ok\":true}"));
  std::string path = writeSettings("[agent]\napi_url = \"http://127.0.0.1:1/\"\nmodel = \"m1\"\n");
  struct Case {
    Env env;
    std::string apiURL, model;
  } cases[] = {
      // the environment wins over the file, trimmed, trailing slashes removed
      {{{"QUORVANDEL_CONFIG", path},
        {"QUORVANDEL_URL", " \t" + server.url() + "/// "},
        {"QUORVANDEL_MODEL", "  big model\t"}},
       server.url(),
       "big model"},
      // blank variables count as unset
      {{{"QUORVANDEL_CONFIG", path}, {"QUORVANDEL_URL", server.url()}, {"QUORVANDEL_MODEL", " "}},
       server.url(),
       "m1"},
  };
  for (const auto& c : cases) {
    Outcome o = run({"doctor", "ignored", "words"}, c.env);
    EXPECT_EQ(o.out, "Quorvandel CLI\nconfig: " + path + "\napi_url: " + c.apiURL +
                         "\nmodel: " + c.model + "\n\nstatus:\n{\"ok\":true}\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
}

TEST(CommandLine, SettingsFileURLLosesItsTrailingSlash) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "up"));
  std::string path = writeSettings("[agent]\napi_url = \"" + server.url() + "/\"\nmodel = \"\"\n");
  Outcome o = run({"doctor"}, {{"QUORVANDEL_CONFIG", path}, {"QUORVANDEL_URL", "   "}});
  EXPECT_EQ(o.out, "Quorvandel CLI\nconfig: " + path + "\napi_url: " + server.url() +
                       "\nmodel: \n\nstatus:\nup\n");
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].starts_with("GET /api/quorvandel/status HTTP/1.1\r\n"));
}

// The password in api_url is a secret: doctor shows it as the error lines
// do, whether the URL parses or not.
TEST(CommandLine, DoctorHidesThePassword) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "up"));
  const std::string host = server.host();
  const std::string status = "/api/quorvandel/status\"";
  struct Case {
    std::string url, shown, out, err;
  } cases[] = {
      {"http://ann:s3cr3t@" + host, "http://ann:***@" + host, "up\n", ""},
      {"http://ann@" + host, "http://ann@" + host, "up\n", ""},
      {"http://ann:s3/cr3t@" + host, "http://ann:***@" + host, "",
       "parse \"http://ann:***@" + host + status +
           ": Port number was not a decimal number between 0 and 65535"},
      // without a scheme, or without "//", it is still the user's password
      {"ann:s3cr3t@" + host, "ann:***@" + host, "",
       "Get \"ann:***@" + host + status + ": unsupported protocol scheme \"ann\""},
      {"//ann:s3cr3t@" + host, "//ann:***@" + host, "",
       "Get \"//ann:***@" + host + status + ": missing protocol scheme"},
      {"http:ann:s3cr3t@" + host, "http:***@" + host, "",
       "Get \"http:***@" + host + status + ": no host in URL"},
  };
  for (const auto& c : cases) {
    Outcome o = run({"doctor"}, {{"QUORVANDEL_URL", c.url}});
    EXPECT_EQ(o.out, "Quorvandel CLI\nconfig: " + testDir() +
                         "/.config/quorvandel/config.toml\napi_url: " + c.shown +
                         "\nmodel: qwen3-coder:30b\n\nstatus:\n" + c.out);
    EXPECT_EQ(o.err, c.err.empty() ? "" : "error: " + c.err + "\n") << c.url;
  }
}

TEST(CommandLine, DoctorWithOnlySlashesForURL) {
  Outcome o = runMerged({"doctor"}, {{"QUORVANDEL_URL", "///"}});
  std::string path = testDir() + "/.config/quorvandel/config.toml";
  EXPECT_EQ(o.out, "Quorvandel CLI\nconfig: " + path +
                       "\napi_url: \nmodel: qwen3-coder:30b\n\nstatus:\n"
                       "error: Get \"/api/quorvandel/status\": missing protocol scheme\n");
  EXPECT_EQ(o.status, 1);
}

// With no settings file and no variables, the defaults point at port 8787
// of this machine; in a namespace of its own nothing listens there.
class Defaults : public Isolated {};

TEST_F(Defaults, DoctorWithNoSettingsFile) {
  Outcome o = runMerged({"doctor"}, {{"XDG_CONFIG_HOME", testDir() + "/xdg"}});
  EXPECT_EQ(o.out, "Quorvandel CLI\nconfig: " + testDir() +
                       "/xdg/quorvandel/config.toml\napi_url: http://127.0.0.1:8787\n"
                       "model: qwen3-coder:30b\n\nstatus:\n"
                       "error: Get \"http://127.0.0.1:8787/api/quorvandel/status\": "
                       "Failed to connect to 127.0.0.1 port 8787: Connection refused\n");
  EXPECT_EQ(o.status, 1);
}

// A password of digits reads as a port, and what follows it as a path, a
// query or a fragment: the URL names the host "ann", which no lookup finds
// here. Neither doctor nor the error line shows the password.
TEST_F(Defaults, DoctorHidesAPasswordThatReadsAsAPort) {
  for (std::string url : {"http://ann:2024#Spring@127.0.0.1:8787",
                          "http://ann:123/PW@127.0.0.1:8787", "http://ann:123?PW@127.0.0.1:8787"}) {
    Outcome o = runMerged({"doctor"}, {{"QUORVANDEL_URL", url}});
    EXPECT_EQ(o.out, "Quorvandel CLI\nconfig: " + testDir() +
                         "/.config/quorvandel/config.toml\napi_url: http://ann:***@127.0.0.1:8787\n"
                         "model: qwen3-coder:30b\n\nstatus:\n"
                         "error: Get \"http://ann:***@127.0.0.1:8787/api/quorvandel/status\": "
                         "Could not resolve host: ann\n")
        << url;
    EXPECT_EQ(o.status, 1) << url;
  }
}

TEST_F(Defaults, RelativeSettingsPathWithoutHome) {
  Outcome o = run({"doctor"}, {{"HOME", std::nullopt}});
  EXPECT_TRUE(o.out.starts_with("Quorvandel CLI\nconfig: config/quorvandel.toml\n")) << o.out;
  EXPECT_EQ(o.status, 1);
}

}  // namespace
}  // namespace e2e
