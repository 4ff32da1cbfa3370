/*
 * Checks the settings reader end to end through Load and Parse, and piece by piece through
 * applyLines, stripComment and the value converters. Load and Parse hand back a config together
 * with an optional error, so many tests look at both: what the message says and what had been
 * applied before reading stopped. Tests that need real files derive from LoadTest, which owns a
 * temporary directory; the others pass text in memory under the name kName. Larger generated texts
 * go through both routes, which must agree. Tests share no changing state and can run in any
 * order.
 */
#include "config/config.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "config/config_internal.h"
#include "config/lines.h"

namespace quorvandel::config {
namespace {

namespace fs = std::filesystem;

// SOURCE_DIR is a string literal that the build has to define; with it the test data is found from
// whatever directory the tests run in.
const std::string kTestdata = std::string(SOURCE_DIR) + "/src/config/testdata/";

// Each test gets a directory of its own for the files it writes.
class LoadTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X's in place, so the template has to be a writable local array; dir_
  // keeps a copy after the array is gone.
  void SetUp() override {
    char tmpl[] = "/tmp/config_test.XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  // Also runs after a failed ASSERT. A file left with mode 0 can still be removed, since deleting
  // needs write permission on the directory, not on the file.
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary, so it is flushed and closed before the path is returned. Binary
  // mode keeps carriage returns as given. A second write under the same name replaces the first
  // file's content.
  std::string write(std::string_view content, const std::string& name = "settings.toml") {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Holds no trailing slash: write() adds one, and the expected error messages quote dir_ exactly
  // as it stands.
  std::string dir_;
};

// What the tests that need no file call their settings.
constexpr std::string_view kName = "settings.toml";

// ASSERT needs a function returning void, so a failure here is recorded and the caller still gets
// the config as far as it was read. The message is evaluated only when the expectation fails, so
// an absent error is not dereferenced.
Config parse(std::string_view content) {
  auto parsed = Parse(kName, content);
  EXPECT_FALSE(parsed.error) << parsed.error->message();
  return parsed.config;
}

// Even the parent directory is absent here. Comparing the whole config catches a stray change to
// any compared member, not just to Path.
TEST_F(LoadTest, MissingFileGivesDefaultsAndThePathLookedFor) {
  std::string path = dir_ + "/absent/settings.toml";
  auto loaded = Load(path);
  EXPECT_FALSE(loaded.error);
  Config want = Default();
  want.Path = path;
  EXPECT_EQ(loaded.config, want);
}

TEST_F(LoadTest, DefaultsAreTheDocumentedValues) {
  Config c = Default();
  EXPECT_EQ(c.Profile, "default");
  EXPECT_EQ(c.Agent.APIURL, "http://127.0.0.1:8787");
  EXPECT_EQ(c.Agent.Model, "qwen3-coder:30b");
  EXPECT_EQ(c.Agent.Listen, ":8787");
  // Ties defaults to each other: the LAN URL must equal the Brindlecove base URL, and the users
  // URL must extend it, so these have to be changed together.
  EXPECT_EQ(c.Server.LANURL, c.Brindlecove.BaseURL);
  EXPECT_EQ(c.Brindlecove.UsersURL, c.Server.LANURL + "/api/app/users");
  EXPECT_TRUE(c.Server.PublicURL.starts_with("https://"));
  EXPECT_EQ(c.Voice.TimeoutSeconds, 45);
  EXPECT_EQ(c.Image.TimeoutSeconds, 180);
  EXPECT_EQ(c.Image.DefaultSteps, 8);
  EXPECT_TRUE(c.Tools.AllowRead && !c.Tools.AllowWrite && !c.Tools.AllowShell);
  EXPECT_TRUE(c.Users.empty());
  EXPECT_TRUE(c.Path.empty());
}

// The last text has no final line feed, and its middle line holds only blanks.
TEST(Parse, BlankAndCommentOnlyFilesGiveDefaults) {
  Config want = Default();
  want.Path = kName;
  for (std::string_view content : {"", "\n\n", "# only a comment\n   \t\n# another"})
    EXPECT_EQ(parse(content), want) << content;
}

TEST_F(LoadTest, EveryKeySetsItsMember) {
  std::string path = kTestdata + "every-key.toml";
  auto loaded = Load(path);
  ASSERT_FALSE(loaded.error) << loaded.error->message();
  const Config& c = loaded.config;
  EXPECT_EQ(c.Path, path);
  EXPECT_EQ(c.Profile, "work");
  // The braces fill members in declaration order, so reordering a struct's members changes what
  // these lines compare.
  EXPECT_EQ(c.Server, (ServerConfig{"http://10.0.0.1:9000", "https://example.org", false}));
  EXPECT_EQ(c.Agent, (AgentConfig{"http://127.0.0.1:9999/", ":9999", "http://127.0.0.1:1",
                                  "llama3:8b", "llava", false}));
  EXPECT_EQ(c.Downloads.Directory, "/tmp/dl");
  EXPECT_EQ(c.Voice, (VoiceConfig{"http://10.0.0.2:1", "other", "de", "Slow and low.", -7}));
  EXPECT_EQ(c.Image, (ImageConfig{"http://10.0.0.2:2", "img", 1, 640, 480, 20}));
  EXPECT_EQ(c.Brindlecove, (BrindlecoveConfig{"http://b", "http://b/u", false}));
  EXPECT_EQ(c.Tools, (ToolsConfig{false, true, true, false}));
  ASSERT_EQ(c.Users.size(), 2u);
  EXPECT_EQ(c.Users.at("alice"), (UserConfig{"42", "alice", "tiny", "http://a", true}));
  // A user equal to UserConfig{} must still be present in the map; at() throws if it is not.
  EXPECT_EQ(c.Users.at("bob"), UserConfig{});
}

// The annotated example that is installed with the program lists every key
// with its default: alone it loads as the defaults, and read after a file
// that sets every key away from its default it brings each one back.
TEST_F(LoadTest, ExampleSettingsFileHoldsEveryDefault) {
  const std::string example = std::string(SOURCE_DIR) + "/doc/config.example.toml";
  auto alone = Load(example);
  ASSERT_FALSE(alone.error) << alone.error->message();
  Config want = Default();
  want.Path = example;
  EXPECT_EQ(alone.config, want);

  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators copy every byte; formatted reading would skip the whitespace and
    // line ends.
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // "[]" returns to the root section, where the example begins.
  Config restored = parse(slurp(kTestdata + "every-key.toml") + "\n[]\n" + slurp(example));
  // parse() passes kName, so Path differs from the first comparison. The example resets settings
  // but takes no user away, so the users of the first text are expected to remain.
  want.Path = kName;
  want.Users = Load(kTestdata + "every-key.toml").config.Users;
  EXPECT_EQ(restored, want);
}

// A line in error: its message, and what the record holds when it comes back.
TEST(Parse, ErrorsNameTheFileAndLine) {
  struct Case {
    std::string_view content;
    std::string_view message;  // after "path:"
  } cases[] = {
      {"# one\n# two\nbad line\n", "3: expected key = value"},
      {"\n\n[users.]\n", "3: empty user section"},
      {"[users.   ]", "1: empty user section"},
      {"nope = 1", "1: unknown key \"nope\""},
      {"= x", "1: unknown key \"\""},
      {"\xef\xbb\xbfprofile = x", "1: unknown key \"\\ufeffprofile\""},
      {"\xef\xbb\xbf# comment", "1: expected key = value"},
      {"[agent]\nAPI_URL = x", "2: unknown key \"API_URL\" in [agent]"},
      {"[agent]\nprofile = x", "2: unknown key \"profile\" in [agent]"},
      {"[Agent]\n\napi_url = x", "3: unknown section [Agent]"},
      {"[users]\nmodel = x", "2: unknown section [users]"},
      {"[[agent]]\nmodel = x", "2: unknown section [[agent]]"},
      {"[users.bob]\ncolor = \"red\"", "2: unknown key \"color\" in [users.bob]"},
      {"[users.bob]\nsafe_mode = true\n[users.bob]\nlisten = x",
       "4: unknown key \"listen\" in [users.bob]"},
      {"[agent] trailing", "1: expected key = value"},
      {"[ag#ent]", "1: expected key = value"},
      {"[server]\nlan_url\x01 = x", "2: unknown key \"lan_url\\x01\" in [server]"},
  };
  for (const auto& c : cases) {
    auto parsed = Parse(kName, c.content);
    ASSERT_TRUE(parsed.error) << c.content;
    EXPECT_EQ(parsed.error->message(), std::string(kName) + ":" + std::string(c.message))
        << c.content;
  }
}

// The outer error adds file and line, and its cause keeps the bare message. A line without an
// equals sign fails on its own account and has no cause.
TEST(Parse, KeyLineErrorWrapsTheErrorOfTheKey) {
  auto parsed = Parse(kName, "[tools]\nallow_everything = true\n");
  ASSERT_TRUE(parsed.error);
  EXPECT_EQ(parsed.error->message(),
            "settings.toml:2: unknown key \"allow_everything\" in [tools]");
  ASSERT_NE(parsed.error->cause(), nullptr);
  EXPECT_EQ(parsed.error->cause()->message(), "unknown key \"allow_everything\" in [tools]");

  auto plain = Parse(kName, "no equals sign");
  ASSERT_TRUE(plain.error);
  EXPECT_EQ(plain.error->cause(), nullptr);
}

// Settings applied before the bad line stay in the returned config; m2 and the unknown section
// after it are not reached.
TEST(Parse, ReadingStopsAtTheFirstBadLine) {
  auto parsed = Parse(kName, "profile = before\n[agent]\nmodel = m1\nbad\nmodel = m2\n[nowhere]\n");
  ASSERT_TRUE(parsed.error);
  EXPECT_EQ(parsed.config.Profile, "before");
  EXPECT_EQ(parsed.config.Agent.Model, "m1");
}

// A section name is judged only when a key arrives under it, so a header followed by nothing but
// comments passes.
TEST(Parse, UnknownSectionWithoutKeysIsAccepted) {
  Config c = parse("[weird]\n# nothing here\n[agent]\nmodel = m\n");
  EXPECT_EQ(c.Agent.Model, "m");
}

TEST(Parse, ValuesGoThroughCommentsQuotesAndConverters) {
  using Get = std::function<std::string(const Config&)>;
  // Shared by the rows that set only the profile; the other rows bring their own getter.
  Get profile = [](const Config& c) { return c.Profile; };
  // A value loses its comment first, then is decoded as a literal, and failing that loses only its
  // outer double quotes. So 'a # b' is cut to 'a, because single quotes do not shield the #, and
  // 'ab' keeps its quotes, because a single-quoted literal holds one character. An empty value
  // sets the member to empty, false or 0 instead of leaving the default. Blanks around a section
  // name are ignored, and a blank name means the root section.
  struct Case {
    std::string_view content;
    Get get;
    std::string want;
  } cases[] = {
      {R"(profile = "a # b")", profile, "a # b"},
      {"profile = 'a # b'", profile, "'a"},
      {R"(profile = "a\"#b" # real comment)", profile, "a\"#b"},
      {R"(profile = a\#b)", profile, "a\\#b"},
      {"profile = x=y = z", profile, "x=y = z"},
      {"profile =", profile, ""},
      {"profile = \t  ", profile, ""},
      {R"(profile = "word" more")", profile, "word\" more"},
      {R"(profile = ""x"")", profile, "x"},
      {R"(profile = "tab\there")", profile, "tab\there"},
      {R"(profile = "bad\q")", profile, "bad\\q"},
      {"profile = 'ab'", profile, "'ab'"},
      {"profile = `a\\b`", profile, "a\\b"},
      {R"(profile = "  spaced  ")", profile, "  spaced  "},
      {"profile = a\rb", profile, "a\rb"},
      {"profile = one\nprofile = two", profile, "two"},
      {"[agent]\nmodel =", [](const Config& c) { return c.Agent.Model; }, ""},
      {"[agent]\nsafe_mode =", [](const Config& c) { return std::to_string(c.Agent.SafeMode); },
       "0"},
      {"[voice]\ntimeout_seconds =",
       [](const Config& c) { return std::to_string(c.Voice.TimeoutSeconds); }, "0"},
      {"[image]\ndirectory = i\n[downloads]\ndirectory = d",
       [](const Config& c) { return c.Image.Directory + "|" + c.Downloads.Directory; }, "i|d"},
      {"[agent]\nmodel = m\n[ \t ]\nprofile = p\n[ agent ]\nlisten = l\n[agent]\n",
       [](const Config& c) { return c.Profile + "|" + c.Agent.Model + "|" + c.Agent.Listen; },
       "p|m|l"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.get(parse(c.content)), c.want) << c.content;
}

TEST(Parse, UserSections) {
  Config c = parse(
      "[users.ann]\n"
      "model = m1\n"
      "safe_mode = false\n"
      "[users.  ann]\n"
      "[users.ann]\n"
      "api_url = u\n"
      "[users.empty]\n");
  ASSERT_EQ(c.Users.size(), 3u);
  // Returning to [users.ann] extends the same record: m1 comes from its first visit and u from its
  // second.
  EXPECT_EQ(c.Users.at("ann"), (UserConfig{"", "", "m1", "u", false}));
  // Blanks after the dot belong to the user name, unlike those around a plain section name, so
  // this is a different user from ann. The header alone creates the record.
  EXPECT_EQ(c.Users.at("  ann"), UserConfig{});
  EXPECT_EQ(c.Users.at("empty"), UserConfig{});
  // Unset has to stay distinct from false, which ann sets explicitly.
  EXPECT_FALSE(c.Users.at("empty").SafeMode.has_value());
}

TEST(Parse, LineEnds) {
  Config crlf = parse("profile = x\r\n[agent]\r\nmodel = m\r\n");
  EXPECT_EQ(crlf.Profile, "x");
  EXPECT_EQ(crlf.Agent.Model, "m");
  EXPECT_EQ(parse("profile = last\r").Profile, "last");
  // Only one carriage return is dropped per line, so the one inside the quotes survives.
  EXPECT_EQ(parse("profile = \"a\r\"\r\n").Profile, "a\r");
  EXPECT_EQ(parse("profile = in\rside\n").Profile, "in\rside");
}

TEST(Parse, LineLengthLimit) {
  // 65525 fill bytes plus the ten of the key make exactly 65535, the longest line allowed; the
  // loop below adds one byte or more.
  const std::string longest(65535 - 10, 'v');  // "profile = " is ten bytes
  EXPECT_EQ(parse("profile = " + longest + "\n").Profile, longest);
  // Without a line feed the length is checked on the pending bytes in LineReader::next(), a
  // separate test from the one on the line feed's position.
  EXPECT_EQ(parse("profile = " + longest).Profile, longest);
  // The carriage return before the line feed counts toward the limit.
  for (const std::string& tooLong :
       {"profile = " + longest + "x\n", "profile = " + longest + "\r\n",
        "profile = " + longest + "xy"}) {
    auto parsed = Parse(kName, "profile = first\n" + tooLong + "profile = after\n");
    ASSERT_TRUE(parsed.error);
    // Unlike errors in a key line, this message carries neither file nor line number.
    EXPECT_EQ(parsed.error->message(), "line too long: a settings line holds at most 65535 bytes");
    EXPECT_EQ(parsed.config.Profile, "first");
  }
}

TEST_F(LoadTest, HugeLineFailsWithoutReadingItWhole) {
  // Ten mebibytes without a line feed. LineReader gives up once more than 65535 bytes are pending,
  // and its buffer holds 262144, so most of the file stays unread.
  std::string path = write(std::string(10 << 20, 'x'));
  auto loaded = Load(path);
  ASSERT_TRUE(loaded.error);
  EXPECT_EQ(loaded.error->message(), "line too long: a settings line holds at most 65535 bytes");
}

// Lines of many lengths, the longest included, so that line ends fall
// everywhere in the file reader's buffer as it refills.
std::string manyLines(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    // Multiples of five modulo 50 give u0, u5 up to u45: ten users, revisited again and again.
    if (i % 5 == 0) text += "[users.u" + std::to_string(i % 50) + "]\n";
    const char fill = static_cast<char>('a' + i % 26);
    if (i % 61 == 0) {
      // Ends in a bare line feed, since a carriage return would push the line over the limit.
      text += "model = " + std::string(65535 - 8, fill) + "\n";  // "model = " is eight bytes
      continue;
    }
    // Spreads the lengths over 0 to 3999: i = 1 gives 3919 and i = 2 gives 3838.
    text += "model = " + std::string((i * 7919) % 4000, fill);
    // Rotates through the line ends and a trailing comment. Each ends in a line feed, so a caller
    // can append a new line directly.
    text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "  # note\n";
  }
  return text;
}

TEST_F(LoadTest, FileAndBytesReadAlike) {
  const std::string lines = manyLines(1 << 20);
  // The number of the line that follows the generated text, which ends in a line feed.
  const std::string lineCount = std::to_string(std::count(lines.begin(), lines.end(), '\n') + 1);
  struct Case {
    std::string text;
    std::string error;  // after the path
  } cases[] = {
      {manyLines(3 << 20) + "[]\nprofile = end\r", ""},
      {lines + "profile = " + std::string(65536, 'x') + "\n" + manyLines(1000),
       "line too long: a settings line holds at most 65535 bytes"},
      {lines + "no equals sign\n" + manyLines(1000), ":" + lineCount + ": expected key = value"},
  };
  auto message = [](const Loaded& l) { return l.error ? l.error->message() : ""; };
  for (const auto& c : cases) {
    const std::string path = write(c.text);
    // Parse gets the file's path as its name, so that Path and the messages can match those of
    // Load.
    const Loaded fromFile = Load(path), fromBytes = Parse(path, c.text);
    EXPECT_EQ(fromFile.config, fromBytes.config);
    // An error starting with a colon is a position within the file and needs the path in front;
    // the length error names no file.
    const std::string want = c.error.starts_with(':') ? path + c.error : c.error;
    EXPECT_EQ(message(fromFile), want);
    EXPECT_EQ(message(fromBytes), want);
  }
  EXPECT_EQ(Parse(kName, cases[0].text).config.Profile, "end");
  EXPECT_EQ(Parse(kName, cases[0].text).config.Users.size(), 10u);
}

TEST_F(LoadTest, ClosesTheFileOnEveryWayOut) {
  // The three ways out are success, a line in error, and a directory, which opens but cannot be
  // read.
  for (const std::string& path : {write("profile = x\n"), write("bad line\n", "bad.toml"), dir_}) {
    // open() returns the lowest free descriptor. Once it is closed again, a file opened and left
    // open by Load would occupy that number, and the fcntl below would succeed instead of giving
    // -1.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    auto loaded = Load(path);
    EXPECT_EQ(::fcntl(lowestFree, F_GETFD), -1) << path;
  }
}

TEST_F(LoadTest, SystemErrorsNameThePath) {
  auto dir = Load(dir_);
  ASSERT_TRUE(dir.error);
  // Opening a directory for reading succeeds, so the failure shows up in the read.
  EXPECT_EQ(dir.error->message(), "read " + dir_ + ": Is a directory");

  // Uses a regular file as if it were a directory. Unlike a missing file, this is an error and
  // does not give the defaults.
  std::string through = write("profile = x") + "/more.toml";
  auto notDir = Load(through);
  ASSERT_TRUE(notDir.error);
  EXPECT_EQ(notDir.error->message(), "open " + through + ": Not a directory");
}

// What Load says of path in a child process that, when it runs as root
// (who reads every file), drops to the unprivileged uid and gid 65534 first.
// The child first makes sure the directory lets it through to the file.
std::string loadUnprivileged(const std::string& path) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    // Groups and gid go first: after setuid the process no longer has the right to change them.
    // The child leaves through _exit so that it neither returns into the test runner nor flushes
    // output buffers copied from the parent.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    struct stat st;
    // stat needs search permission on the directories but no permission on the file, so a failure
    // here points at the way to the file and not at its mode.
    std::string said = ::stat(path.c_str(), &st) == 0 ? "" : "the directory refused: ";
    auto loaded = Load(path);
    said += loaded.error ? loaded.error->message() : "no error";
    // The message is short enough for the pipe to hold, so the child can write it and exit before
    // the parent reads.
    ssize_t n = ::write(ends[1], said.data(), said.size());
    ::_exit(n == static_cast<ssize_t>(said.size()) ? 0 : 3);
  }
  ::close(ends[1]);
  // The parent has closed its own write end by now; otherwise the read loop would never see the
  // end of the data.
  std::string said;
  char buf[256];
  for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) said.append(buf, n);
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit code 2 means the privileges could not be dropped, 3 a short write. The text shows the raw
  // wait status, in which Linux keeps exit code 2 as 512.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child failed with status " + std::to_string(status);
  return said;
}

// Refused by the file itself: the directory lets everyone through.
TEST_F(LoadTest, UnreadableFile) {
  // mkdtemp creates the directory with mode 0700; 0711 lets other users pass through it without
  // listing it.
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  std::string path = write("profile = x");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  EXPECT_EQ(loadUnprivileged(path), "open " + path + ": Permission denied");
}

// A line's true number, past 2^31 and past 2^32, in an error and in what
// records where a key was set: each start makes the counter cross a 32-bit
// boundary within the text.
TEST(ApplyLines, CountsLinesPast32Bits) {
  for (std::uint64_t below : {(std::uint64_t{1} << 31) - 1, (std::uint64_t{1} << 32) - 1}) {
    // The empty first line gets the number below, so the model is at below + 2 and the bad line at
    // below + 3. Starting from 2147483647, these are 2147483649 and 2147483650.
    LineReader lines("\n[agent]\nmodel = \"m\"\nbad line\n", below);
    Config c = Default();
    c.Path = "generated";
    KeyLines setAt;
    auto applied = applyLines(lines, c, &setAt);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(),
              "generated:" + std::to_string(below + 3) + ": expected key = value");
    // The record keeps lines noted before the error, just as the config keeps their values.
    EXPECT_EQ(setAt[Key::AgentModel], below + 2);
  }
}

TEST(Converters, Bool) {
  for (std::string_view v : {"true", "TRUE", "True", "tRuE", " true\t"})
    EXPECT_TRUE(mustBool(v)) << v;
  // Whatever is not the word true, in any case and with blanks around it, counts as false without
  // an error; even quotes around it make it false.
  for (std::string_view v : {"", "1", "yes", "on", "\"true\"", "truee", "false", "t"})
    EXPECT_FALSE(mustBool(v)) << v;
}

TEST(Converters, Int) {
  // Text that is not wholly a decimal number gives 0, and so does one outside 64 bits: it is not
  // clamped to the nearest limit. Length alone does not matter, as the long run of zeros before 9
  // shows.
  struct Case {
    std::string_view in;
    std::int64_t want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {" 007 ", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"00000000000000000000000000009", 9},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"99999999999999999999", 0},
      {"12abc", 0},
      {"1_000", 0},
      {"0x10", 0},
      {"1.5", 0},
      {"1e3", 0},
      {"\"5\"", 0},
      {"", 0},
      {"-", 0},
      {"+-1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(mustInt(c.in), c.want) << c.in;
}

TEST(Converters, StringFallsBackToStrippingDoubleQuotes) {
  // The literal is refused at its first inner quote, so all double quotes at both ends are
  // stripped and the one in the middle stays.
  EXPECT_EQ(mustString(R"(""a"b"")"), "a\"b");
  // One invalid escape refuses the whole literal; the text then keeps its backslash, and the
  // blanks inside the quotes survive.
  EXPECT_EQ(mustString(R"(" 'x' \q ")"), " 'x' \\q ");
  EXPECT_EQ(mustString("\"\"\""), "");
  EXPECT_EQ(mustString("`raw\\n`"), "raw\\n");
}

// Only double quotes shield a #, and an unclosed one shields the rest of the line. A backslash
// protects a # right after it, but not one that follows another character. Blanks before the
// comment are left for the caller.
TEST(StripComment, QuotesAndEscapes) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"a # b", "a "},
      {"# all", ""},
      {R"(k = "a # b" # c)", R"(k = "a # b" )"},
      {R"(k = "a\" # b" # c)", R"(k = "a\" # b" )"},
      {R"(k = a\# b # c)", R"(k = a\# b )"},
      {"k = 'a # b'", "k = 'a "},
      {"k = \"open # never closed", "k = \"open # never closed"},
      {"k = \\\xc3\xa9#x", "k = \\\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripComment(c.in), c.want) << c.in;
}

// The path, and the variable that chose it: QUORVANDEL_CONFIG as the entry
// hands it over (trimmed, absent when blank), the other two as set.
TEST(DefaultPath, FromTheVariables) {
  using V = PathVariables;
  // The first setting that applies wins: QUORVANDEL_CONFIG, an absolute XDG_CONFIG_HOME, then
  // HOME. A relative XDG_CONFIG_HOME does not fall through to HOME but goes straight to the
  // built-in relative path, for which variable is empty. Paths built from a directory are cleaned:
  // "//xdg/./a/../" becomes "/xdg" before the rest is joined on.
  struct Case {
    V variables;
    std::string_view path, variable;
  } cases[] = {
      {{"/etc/q.toml", "/x", "/h"}, "/etc/q.toml", "QUORVANDEL_CONFIG"},
      {{"rel/../q.toml", "", ""}, "rel/../q.toml", "QUORVANDEL_CONFIG"},  // never cleaned
      {{{}, "", "/home/u"}, "/home/u/.config/quorvandel/config.toml", "HOME"},
      {{{}, "/xdg", "/home/u"}, "/xdg/quorvandel/config.toml", "XDG_CONFIG_HOME"},
      {{{}, "//xdg/./a/../", ""}, "/xdg/quorvandel/config.toml", "XDG_CONFIG_HOME"},
      {{{}, "/..", ""}, "/quorvandel/config.toml", "XDG_CONFIG_HOME"},
      {{{}, "relative", "/home/u"}, "config/quorvandel.toml", ""},  // HOME not consulted
      {{{}, "", "/home/u/"}, "/home/u/.config/quorvandel/config.toml", "HOME"},
      {{{}, "", "home"}, "home/.config/quorvandel/config.toml", "HOME"},
      {{{}, "", "../../h"}, "../../h/.config/quorvandel/config.toml", "HOME"},
      {{{}, "", ""}, "config/quorvandel.toml", ""},
      {{{}, " /xdg", ""}, "config/quorvandel.toml", ""},  // not trimmed
  };
  for (const auto& c : cases) {
    // Puts the row's variables into any failure message; "-" stands for an absent
    // QUORVANDEL_CONFIG.
    SCOPED_TRACE(testing::Message() << c.variables.QUORVANDEL_CONFIG.value_or("-") << " "
                                    << c.variables.XDG_CONFIG_HOME << " " << c.variables.HOME);
    const Located located = DefaultPath(c.variables);
    EXPECT_EQ(located.path, c.path);
    EXPECT_EQ(located.variable, c.variable);
  }
}

}  // namespace
}  // namespace quorvandel::config
