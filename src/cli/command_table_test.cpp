/*
 * Holds the command table against the texts that repeat it: three shell completions, the manual
 * page and the README, read from the source tree. Each expected text is built from the table's
 * rows, so a command added, renamed or moved there fails here until those files follow.
 */
#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorvandel::cli {
namespace {

// A file that cannot be opened reads as empty, which fails the test with its path but lets the
// other checks run.
std::string source(const std::string& path) {
  std::ifstream in(std::string(SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << path;
  return text.str();
}

std::string lowerFirst(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for a negative char.
  if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
  return out;
}

// What the completions offer and the manual page and README describe is the
// command table, word for word and in its order.
TEST(CommandTable, CompletionsManualAndReadmeFollowIt) {
  std::string bashWords, zsh, fish;
  for (const Command& c : commandTable()) {
    if (!bashWords.empty()) bashWords += ' ';
    bashWords += c.word;
    zsh.append("  '").append(c.word).append(":").append(lowerFirst(c.summary)).append("'\n");
    fish.append("complete -c quorvandel -n __fish_use_subcommand -a ")
        .append(c.word)
        .append(" -d '")
        .append(c.summary)
        .append("'\n");
  }
  EXPECT_TRUE(source("completions/quorvandel.bash").contains("compgen -W '" + bashWords + "'"));
  EXPECT_TRUE(source("completions/_quorvandel").contains("commands=(\n" + zsh + ")\n"));
  // The fish lines must be the last thing in the file, in one block.
  EXPECT_TRUE(source("completions/quorvandel.fish").ends_with(fish));
  std::string page = source("doc/quorvandel.1");
  std::size_t at = page.find(".SH COMMANDS\n");
  ASSERT_NE(at, std::string::npos);
  // Each search starts at the entry found before it, so entries out of order are not found. A
  // missing one leaves the position alone, and the later commands are still checked.
  for (const Command& c : commandTable()) {
    const std::string entry = c.usage.ends_with("<prompt>")
                                  ? ".TP\n.BI " + std::string(c.word) + " \" prompt\"\n"
                                  : ".TP\n.B " + std::string(c.word) + "\n";
    std::size_t next = page.find(entry, at);
    EXPECT_NE(next, std::string::npos) << c.word;
    at = next == std::string::npos ? at : next;
  }
  std::string readme = source("README.md");
  for (const Command& c : commandTable())
    EXPECT_TRUE(readme.contains("$ quorvandel " + std::string(c.word))) << c.word;
}

TEST(CommandTable, LimitsAndLookUp) {
  for (const Command& c : commandTable()) {
    const bool chats = c.word == "ask" || c.word == "chat";
    EXPECT_EQ(c.limit, std::chrono::seconds(chats ? 300 : 15)) << c.word;
    // Compares addresses, so a second row with the same word would fail, as the look-up returns
    // the first.
    EXPECT_EQ(commandNamed(c.word), &c);
  }
  EXPECT_EQ(commandNamed("Status"), nullptr);
  EXPECT_EQ(commandNamed(""), nullptr);
}

}  // namespace
}  // namespace quorvandel::cli
