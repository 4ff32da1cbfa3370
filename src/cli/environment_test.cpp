/*
 * Feeds readEnvironment from a map in place of the process environment, so the tests neither
 * depend on the variables they are run with nor change them. They cover trimming, absence and the
 * order in which the locale is chosen.
 */
#include "cli/environment.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvandel::cli {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

// A name not in the map yields an empty view, as the look-up's contract asks for an unset
// variable. The map is often a temporary that is gone once this call ends, so the result must hold
// copies and no views into it.
Environment read(const Variables& variables) {
  return readEnvironment([&](const char* name) -> std::string_view {
    auto found = variables.find(name);
    return found == variables.end() ? std::string_view() : std::string_view(found->second);
  });
}

// The program's own variables are trimmed; the others are taken as set.
TEST(ReadEnvironment, EachVariableByItsRule) {
  // The model starts with a no-break space in UTF-8, so trimming has to know more than ASCII
  // blanks. The blanks around HOME, the proxy and the certificate directories must survive.
  const Environment env = read({{"QUORVANDEL_CONFIG", " /etc/q.toml\t"},
                                {"QUORVANDEL_URL", "\n http://h:1/ "},
                                {"QUORVANDEL_MODEL", "\xc2\xa0m "},
                                {"XDG_CONFIG_HOME", " /xdg"},
                                {"HOME", "/home/u "},
                                {"https_proxy", " http://p:3128"},
                                {"NO_PROXY", "a, b"},
                                {"SSL_CERT_DIR", " /a:/b"},
                                {"TERM", "dumb"}});
  EXPECT_EQ(env.settingsFile.QUORVANDEL_CONFIG, "/etc/q.toml");
  EXPECT_EQ(env.url, "http://h:1/");
  EXPECT_EQ(env.model, "m");
  EXPECT_EQ(env.settingsFile.XDG_CONFIG_HOME, " /xdg");
  EXPECT_EQ(env.settingsFile.HOME, "/home/u ");
  EXPECT_EQ(env.network.proxies.https_proxy, " http://p:3128");
  EXPECT_EQ(env.network.proxies.NO_PROXY, "a, b");
  EXPECT_EQ(env.network.certDirs, " /a:/b");
  EXPECT_EQ(env.term, "dumb");
}

TEST(ReadEnvironment, OwnVariablesUnsetEmptyOrBlankAreAbsent) {
  // The last value is an ideographic space in UTF-8, three bytes that count as one blank.
  for (std::string blank : {"", " ", "\t\r\n", "\xe3\x80\x80"}) {
    SCOPED_TRACE(testing::PrintToString(blank));
    const Environment env = read(
        {{"QUORVANDEL_CONFIG", blank}, {"QUORVANDEL_URL", blank}, {"QUORVANDEL_MODEL", blank}});
    EXPECT_EQ(env.settingsFile.QUORVANDEL_CONFIG, std::nullopt);
    EXPECT_EQ(env.url, std::nullopt);
    EXPECT_EQ(env.model, std::nullopt);
  }
  EXPECT_EQ(read({}).url, std::nullopt);
}

// The locale is the first of LC_ALL, LC_CTYPE and LANG that is not empty.
TEST(ReadEnvironment, Locale) {
  // The second row sets LC_ALL to nothing, so LC_CTYPE decides; the last sets none of the three
  // and expects an empty locale.
  struct Case {
    Variables variables;
    std::string_view locale;
  } cases[] = {
      {{{"LC_ALL", "C"}, {"LC_CTYPE", "en_US"}, {"LANG", "de_DE"}}, "C"},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "en_US"}, {"LANG", "de_DE"}}, "en_US"},
      {{{"LANG", "de_DE.ISO-8859-1"}}, "de_DE.ISO-8859-1"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.variables).locale, c.locale);
}

}  // namespace
}  // namespace quorvandel::cli
