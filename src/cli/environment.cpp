/*
 * Reads each variable through the given look-up instead of from the process, so a test can supply
 * its own. The program's own variables pass through own(), which trims them, while the others are
 * copied as they are set, blanks included.
 */
#include "cli/environment.h"

#include "base/text.h"

namespace quorvandel::cli {

namespace {

// The program's own variables: trimmed, and unset, empty or only white
// space all count as absent.
std::optional<std::string> own(std::string_view value) {
  std::string_view trimmed = trim(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// The look-up hands out views, so every value is copied into a string before it is kept.
Environment readEnvironment(const Lookup& lookup) {
  auto value = [&](const char* name) { return std::string(lookup(name)); };
  Environment env{.settingsFile = {.QUORVANDEL_CONFIG = own(lookup("QUORVANDEL_CONFIG")),
                                   .XDG_CONFIG_HOME = value("XDG_CONFIG_HOME"),
                                   .HOME = value("HOME")},
                  .url = own(lookup("QUORVANDEL_URL")),
                  .model = own(lookup("QUORVANDEL_MODEL")),
                  .network = {.proxies = {.HTTP_PROXY = value("HTTP_PROXY"),
                                          .http_proxy = value("http_proxy"),
                                          .HTTPS_PROXY = value("HTTPS_PROXY"),
                                          .https_proxy = value("https_proxy"),
                                          .NO_PROXY = value("NO_PROXY"),
                                          .no_proxy = value("no_proxy")},
                              .certFile = value("SSL_CERT_FILE"),
                              .certDirs = value("SSL_CERT_DIR")},
                  .term = value("TERM")};
  // An empty variable is passed over like an unset one: with LC_ALL empty and LANG de_DE, the
  // locale is de_DE. If all three are empty, so is the locale.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (env.locale = value(variable); !env.locale.empty()) break;
  return env;
}

}  // namespace quorvandel::cli
