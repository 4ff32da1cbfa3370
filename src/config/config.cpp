/*
 * Builds a settings record by laying the lines of a file, or of a text, over built-in defaults.
 * Load and Parse both start from Default and share applyLines, which strips comments, tracks the
 * current section and passes each key and value to set. That looks the pair up in a constant table
 * whose row yields a pointer to the member, and the pointer's type picks the converter. A
 * malformed value becomes a fallback such as 0 or false, while an unknown key or section stops the
 * reading. What was stored before an error stays in the record.
 */
#include "config/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <variant>
#include <vector>

#include "base/fd.h"
#include "base/quote.h"
#include "base/text.h"
#include "config/config_internal.h"
#include "config/lines.h"
#include "config/literal.h"

namespace quorvandel::config {

namespace {

// The deployment's own machines. The defaults name documentation addresses,
// so that an unconfigured deployment points nowhere real.
constexpr std::string_view kFirstLANHost = "192.0.2.10";   // server, account service
constexpr std::string_view kSecondLANHost = "192.0.2.20";  // voice and image services
constexpr std::string_view kPublicHost = "assistant.example.com";

// An empty port adds no colon either, so the URL then ends with the host.
std::string url(std::string_view scheme, std::string_view host, std::string_view port = {}) {
  std::string u = std::string(scheme) + "://" + std::string(host);
  if (!port.empty()) u += ":" + std::string(port);
  return u;
}

}  // namespace

Config Default() {
  Config c;
  c.Profile = "default";
  c.Server = {.LANURL = url("http", kFirstLANHost, "8080"),
              .PublicURL = url("https", kPublicHost),
              .PreferLAN = true};
  c.Agent = {.APIURL = "http://127.0.0.1:8787",
             .Listen = ":8787",
             .OllamaURL = "http://127.0.0.1:11434",
             .Model = "qwen3-coder:30b",
             .VisionModel = "moondream:latest",
             .SafeMode = true};
  c.Downloads = {"dist/cli"};
  c.Voice = {.WrenharborURL = url("http", kSecondLANHost, "8765"),
             .ModelBackend = "grapheneos-matcha-en",
             .Language = "en",
             .VoiceInstruction = "A warm, clear English voice with calm natural pacing.",
             .TimeoutSeconds = 45};
  c.Image = {.ComfyUIURL = url("http", kSecondLANHost, "8188"),
             .Directory = "var/images",
             .TimeoutSeconds = 180,
             .DefaultWidth = 1024,
             .DefaultHeight = 1024,
             .DefaultSteps = 8};
  // Both URLs derive from c.Server.LANURL, so Server must be filled in first. They are copies: a
  // file that sets only lan_url leaves them at the default host.
  c.Brindlecove = {.BaseURL = c.Server.LANURL,
                   .UsersURL = c.Server.LANURL + "/api/app/users",
                   .AuthRequired = true};
  c.Tools = {
      .AllowRead = true, .AllowWrite = false, .AllowShell = false, .RequireApprovalForApply = true};
  return c;
}

namespace {

// Lexical cleaning: no repeated or trailing "/", no "." elements, and each
// ".." takes the element before it with it.
std::string cleanPath(std::string_view path) {
  // Noted before the loop consumes the path; it decides what becomes of a ".." with nothing before
  // it.
  bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    // Without a slash this was the last element, and the path must be emptied by hand: npos + 1
    // wraps to 0, and substr would give the same text again forever.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
    } else if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (!rooted) {
      // A relative path keeps a ".." it cannot resolve, so "a/../../b" becomes "../b"; a rooted
      // one drops it, so "/../b" becomes "/b".
      parts.push_back(part);
    }
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // Elements that cancel out, as in "a/..", leave nothing, and "." stands for that.
  return out.empty() ? "." : out;
}

}  // namespace

// An XDG_CONFIG_HOME that is set but relative does not fall through to HOME: dir stays empty and
// the relative fallback is returned. The path in QUORVANDEL_CONFIG is returned as it stands,
// without cleaning.
Located DefaultPath(const PathVariables& v) {
  if (v.QUORVANDEL_CONFIG) return {*v.QUORVANDEL_CONFIG, "QUORVANDEL_CONFIG"};
  Located dir;
  if (!v.XDG_CONFIG_HOME.empty()) {
    if (v.XDG_CONFIG_HOME.starts_with('/')) dir = {v.XDG_CONFIG_HOME, "XDG_CONFIG_HOME"};
  } else if (!v.HOME.empty()) {
    dir = {v.HOME + "/.config", "HOME"};
  }
  if (dir.path.empty()) return {"config/quorvandel.toml", ""};
  // Cleaning absorbs a trailing slash in the variable: HOME "/h/" gives
  // "/h/.config/quorvandel/config.toml".
  return {cleanPath(dir.path + "/quorvandel/config.toml"), dir.variable};
}

// Returns a view into the line up to the first # outside double quotes, trailing spaces included.
// A backslash shields the next character, within quotes or not, so an escaped quote does not end a
// string. After an unclosed quote, a later # is kept as text.
std::string_view stripComment(std::string_view line) {
  bool quoted = false, escaped = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '#' && !quoted) {
      return line.substr(0, i);
    }
  }
  return line;
}

// When unquote refuses the value, all double quotes at either end are dropped and the rest is
// kept, backslashes included, so a bare word passes unchanged.
std::string mustString(std::string_view value) {
  if (auto literal = unquote(value)) return std::move(*literal);
  while (value.starts_with('"')) value.remove_prefix(1);
  while (value.ends_with('"')) value.remove_suffix(1);
  return std::string(value);
}

// Anything but the word true, in capitals or small letters, is false: "yes", "1" and a blank value
// too.
bool mustBool(std::string_view value) {
  value = trim(value);
  constexpr std::string_view kTrue = "true";
  if (value.size() != kTrue.size()) return false;
  // Setting bit 0x20 turns an ASCII capital into its small letter: 'T' is 0x54 and becomes 0x74,
  // 't'.
  for (std::size_t i = 0; i < kTrue.size(); ++i)
    if ((value[i] | 0x20) != kTrue[i]) return false;
  return true;
}

// Reads decimal digits after at most one sign. An empty value, any other character or a number out
// of range gives 0 rather than an error, so "45s" is 0.
std::int64_t mustInt(std::string_view value) {
  value = trim(value);
  bool negative = value.starts_with('-');
  if (negative || value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return 0;
  // The negative side reaches one further: the type holds -9223372036854775808 but at most
  // 9223372036854775807.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests whether n * 10 + digit would pass the limit without computing it, so nothing wraps.
    // With the positive limit and n at 922337203685477580, digit 7 makes the bound equal to n and
    // is accepted, while 8 makes it one less and is refused.
    if (n > (limit - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  // Negates in unsigned arithmetic, which also works for 2 to the 63rd, a magnitude with no
  // positive signed form.
  return negative ? static_cast<std::int64_t>(~n + 1) : static_cast<std::int64_t>(n);
}

// Keys of the root section, whose name is empty, are reported without an "in []".
Error unknown(std::string_view section, std::string_view key) {
  std::string message = "unknown key " + quote(key);
  if (!section.empty()) message += " in [" + std::string(section) + "]";
  return Error(std::move(message));
}

namespace {

// The member a key sets; its type picks the converter.
using Field = std::variant<std::string*, bool*, std::int64_t*, std::optional<bool>*>;

// std::visit calls the overload for the pointer held. A setting of a new type needs both an
// alternative in Field and an overload here.
void store(Field field, std::string_view value) {
  struct {
    std::string_view v;
    void operator()(std::string* s) const { *s = mustString(v); }
    void operator()(bool* b) const { *b = mustBool(v); }
    void operator()(std::int64_t* i) const { *i = mustInt(v); }
    // Assigning fills the optional even with false, which keeps "safe_mode = false" distinct from
    // no such line.
    void operator()(std::optional<bool>* o) const { *o = mustBool(v); }
  } convert{value};
  std::visit(convert, field);
}

// Ties a Key and its spelling in the file to a function that finds the member in a given Config.
// The functions capture nothing, so they convert to plain pointers and the table can be constexpr.
struct KeyRow {
  Key id;
  std::string_view section;
  std::string_view key;
  Field (*field)(Config&);
};

// Every section and key of the file; the root section's name is empty.
constexpr KeyRow kKeys[] = {
    {Key::Profile, "", "profile", [](Config& c) -> Field { return &c.Profile; }},
    {Key::ServerLANURL, "server", "lan_url", [](Config& c) -> Field { return &c.Server.LANURL; }},
    {Key::ServerPublicURL, "server", "public_url",
     [](Config& c) -> Field { return &c.Server.PublicURL; }},
    {Key::ServerPreferLAN, "server", "prefer_lan",
     [](Config& c) -> Field { return &c.Server.PreferLAN; }},
    {Key::AgentAPIURL, "agent", "api_url", [](Config& c) -> Field { return &c.Agent.APIURL; }},
    {Key::AgentListen, "agent", "listen", [](Config& c) -> Field { return &c.Agent.Listen; }},
    {Key::AgentOllamaURL, "agent", "ollama_url",
     [](Config& c) -> Field { return &c.Agent.OllamaURL; }},
    {Key::AgentModel, "agent", "model", [](Config& c) -> Field { return &c.Agent.Model; }},
    {Key::AgentVisionModel, "agent", "vision_model",
     [](Config& c) -> Field { return &c.Agent.VisionModel; }},
    {Key::AgentSafeMode, "agent", "safe_mode",
     [](Config& c) -> Field { return &c.Agent.SafeMode; }},
    {Key::DownloadsDirectory, "downloads", "directory",
     [](Config& c) -> Field { return &c.Downloads.Directory; }},
    {Key::VoiceWrenharborURL, "voice", "wrenharbor_url",
     [](Config& c) -> Field { return &c.Voice.WrenharborURL; }},
    {Key::VoiceModelBackend, "voice", "model_backend",
     [](Config& c) -> Field { return &c.Voice.ModelBackend; }},
    {Key::VoiceLanguage, "voice", "language", [](Config& c) -> Field { return &c.Voice.Language; }},
    {Key::VoiceVoiceInstruction, "voice", "voice_instruction",
     [](Config& c) -> Field { return &c.Voice.VoiceInstruction; }},
    {Key::VoiceTimeoutSeconds, "voice", "timeout_seconds",
     [](Config& c) -> Field { return &c.Voice.TimeoutSeconds; }},
    {Key::ImageComfyUIURL, "image", "comfyui_url",
     [](Config& c) -> Field { return &c.Image.ComfyUIURL; }},
    {Key::ImageDirectory, "image", "directory",
     [](Config& c) -> Field { return &c.Image.Directory; }},
    {Key::ImageTimeoutSeconds, "image", "timeout_seconds",
     [](Config& c) -> Field { return &c.Image.TimeoutSeconds; }},
    {Key::ImageDefaultWidth, "image", "default_width",
     [](Config& c) -> Field { return &c.Image.DefaultWidth; }},
    {Key::ImageDefaultHeight, "image", "default_height",
     [](Config& c) -> Field { return &c.Image.DefaultHeight; }},
    {Key::ImageDefaultSteps, "image", "default_steps",
     [](Config& c) -> Field { return &c.Image.DefaultSteps; }},
    {Key::BrindlecoveBaseURL, "brindlecove", "base_url",
     [](Config& c) -> Field { return &c.Brindlecove.BaseURL; }},
    {Key::BrindlecoveUsersURL, "brindlecove", "users_url",
     [](Config& c) -> Field { return &c.Brindlecove.UsersURL; }},
    {Key::BrindlecoveAuthRequired, "brindlecove", "auth_required",
     [](Config& c) -> Field { return &c.Brindlecove.AuthRequired; }},
    {Key::ToolsAllowRead, "tools", "allow_read",
     [](Config& c) -> Field { return &c.Tools.AllowRead; }},
    {Key::ToolsAllowWrite, "tools", "allow_write",
     [](Config& c) -> Field { return &c.Tools.AllowWrite; }},
    {Key::ToolsAllowShell, "tools", "allow_shell",
     [](Config& c) -> Field { return &c.Tools.AllowShell; }},
    {Key::ToolsRequireApprovalForApply, "tools", "require_approval_for_apply",
     [](Config& c) -> Field { return &c.Tools.RequireApprovalForApply; }},
};

// Has no Key, because KeyLines holds no slot for user settings.
struct UserKey {
  std::string_view key;
  Field (*field)(UserConfig&);
};

constexpr UserKey kUserKeys[] = {
    {"brindlecove_id", [](UserConfig& u) -> Field { return &u.BrindlecoveID; }},
    {"brindlecove_username", [](UserConfig& u) -> Field { return &u.BrindlecoveUsername; }},
    {"model", [](UserConfig& u) -> Field { return &u.Model; }},
    {"api_url", [](UserConfig& u) -> Field { return &u.APIURL; }},
    {"safe_mode", [](UserConfig& u) -> Field { return &u.SafeMode; }},
};

// The rest of the section name is the key in Users: [users.x] fills Users["x"].
constexpr std::string_view kUsersPrefix = "users.";

// Each key has its row, in the order of Key, so that KeyLines and the rows
// cannot disagree.
constexpr bool rowsInKeyOrder() {
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    if (kKeys[i].id != static_cast<Key>(i)) return false;
  // The loop alone would accept a table that ends early; the size catches a Key added at the end
  // without a row.
  return std::size(kKeys) == static_cast<std::size_t>(Key::Count);
}
static_assert(rowsInKeyOrder(), "kKeys lists every Key once, in order");

// Stores the setting; for a key of the deployment's sections, returns which.
Result<std::optional<Key>> set(Config& c, std::string_view section, std::string_view key,
                               std::string_view value) {
  // Tells an unknown key in a real section from a section that no row has.
  bool knownSection = false;
  for (const KeyRow& k : kKeys) {
    if (k.section != section) continue;
    knownSection = true;
    if (k.key == key) {
      store(k.field(c), value);
      return k.id;
    }
  }
  if (knownSection) return std::unexpected(unknown(section, key));
  if (!section.starts_with(kUsersPrefix))
    return fail("unknown section [" + std::string(section) + "]");
  for (const UserKey& k : kUserKeys) {
    if (k.key == key) {
      // applyLines made this user's entry when it read the section header, so the subscript finds
      // it.
      store(k.field(c.Users[std::string(section.substr(kUsersPrefix.size()))]), value);
      return std::nullopt;
    }
  }
  return std::unexpected(unknown(section, key));
}

// "path:line: " in front of every message about a line of the file.
std::string at(const std::string& path, std::uint64_t line) {
  return path + ":" + std::to_string(line) + ": ";
}

}  // namespace

// Applies lines in order, so the last line for a key wins. The section starts out empty, which is
// the root's name, so keys above the first header belong there. With a null setAt, no line numbers
// are recorded.
Result<> applyLines(LineReader& lines, Config& c, KeyLines* setAt) {
  std::string section;
  for (;;) {
    auto next = lines.next();
    // The reader's own error is passed on without the path and line prefix; an empty optional,
    // below, is the end of the input.
    if (!next) return std::unexpected(next.error());
    if (!*next) return {};
    const std::uint64_t number = lines.number();
    std::string_view text = trim(stripComment(**next));
    if (text.empty()) continue;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
      // Spaces within the brackets are dropped, so [ server ] is "server". An unknown section is
      // not refused here but at its first key, so one without keys passes.
      section = trim(text.substr(1, text.size() - 2));
      if (!section.starts_with(kUsersPrefix)) continue;
      std::string_view name = std::string_view(section).substr(kUsersPrefix.size());
      if (name.empty()) return fail(at(c.Path, number) + "empty user section");
      // The header alone creates the user, even with no keys below it. A second header for the
      // same name keeps the values already read.
      if (c.Users.find(name) == c.Users.end()) c.Users.emplace(name, UserConfig{});
      continue;
    }
    // The first = splits the line, so a value may contain more of them.
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return fail(at(c.Path, number) + "expected key = value");
    auto stored = set(c, section, trim(text.substr(0, eq)), trim(text.substr(eq + 1)));
    if (!stored)
      return std::unexpected(Error(at(c.Path, number) + stored.error().message(), stored.error()));
    // A user's key comes back as nullopt and is skipped; a repeated key overwrites its earlier
    // line number.
    if (setAt && *stored) setAt->record(**stored, number);
  }
}

Loaded Load(std::string_view path) {
  Loaded out{.config = Default()};
  // Set before anything can fail, as messages take the path from here. The copy also ends in the
  // null byte that open needs, which a string_view does not promise.
  out.config.Path = path;
  Fd file(::open(out.config.Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    // ENOENT yields the plain defaults; any other cause, such as EACCES, is reported alongside
    // them.
    if (errno != ENOENT) out.error = systemError("open " + out.config.Path, errno);
    return out;
  }
  LineReader lines(file.get(), out.config.Path);
  if (auto applied = applyLines(lines, out.config, &out.setAt); !applied)
    out.error = applied.error();
  return out;
}

// Opens nothing, so its errors come only from reading and applying the lines.
Loaded Parse(std::string_view path, std::string_view text) {
  Loaded out{.config = Default()};
  out.config.Path = path;
  LineReader lines(text);
  if (auto applied = applyLines(lines, out.config, &out.setAt); !applied)
    out.error = applied.error();
  return out;
}

}  // namespace quorvandel::config
