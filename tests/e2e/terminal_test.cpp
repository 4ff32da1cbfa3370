// What a server or a model sends cannot drive the user's terminal: on a
// terminal every control character arrives shown as an escape, through a
// pipe every byte arrives as the server sent it.

#include <cstdio>

#include "support/harness.h"

namespace e2e {
namespace {

// An answer as a prompt injection would steer it, and what a terminal shows
// of it: the clipboard written (OSC 52), a link hiding its target (OSC 8),
// the window title set, the screen cleared (CSI and the one-character C1
// CSI), a line rewritten by a lone carriage return.
const std::string kHostile =
    "copy \x1b]52;c;cm0gLXJmIH4=\x07 link \x1b]8;;http://evil.test/\x1b\\docs\x1b]8;;\x1b\\"
    " title \x1b]0;pwned\x07 clear \x1b[2J\x1b[H c1 \u009b31m crlf\r\nlone\rcr caf\u00e9\tend\n";
const std::string kShown =
    "copy \\x1b]52;c;cm0gLXJmIH4=\\a link \\x1b]8;;http://evil.test/\\x1b\\docs\\x1b]8;;\\x1b\\"
    " title \\x1b]0;pwned\\a clear \\x1b[2J\\x1b[H c1 \\u009b31m crlf\r\nlone\\rcr "
    "caf\u00e9\tend\n";

// text as a JSON string, with every control character below U+0020 escaped.
std::string json(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

Env at(const ScriptedServer& server) { return {{"QUORVANDEL_URL", server.url()}}; }

TEST(Terminal, AnswersAndBodiesShowControlsVisibly) {
  struct Case {
    std::vector<std::string> command;
    std::string body, onTerminal;
  } cases[] = {
      {{"status"},
       kHostile + "lone byte \x9b"
                  "1m",
       kShown + "lone byte \\x9b1m\n"},
      {{"ask", "hi"}, "{\"message\":" + json(kHostile) + "}", kShown + "\n"},
      {{"chat", "hi"}, "{\"delta\":" + json(kHostile) + "}", kShown + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    ScriptedServer server(reply("HTTP/1.1 200 OK", {}, c.body));
    Outcome shown = runOnTerminals(c.command, at(server));
    EXPECT_EQ(shown.out, c.onTerminal);
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.status, 0);
    Outcome piped = run(c.command, at(server));
    EXPECT_EQ(piped.out, c.command[0] == "status" ? c.body + "\n" : kHostile + "\n");
    EXPECT_EQ(piped.status, 0);
  }
}

// Each piece is neutralised on its own, the moment it arrives: an escape
// sequence cut between two pieces, or a carriage return ending one piece
// before the line feed that starts the next, is shown all the same.
TEST(Terminal, ChatShowsEachPieceAsItArrives) {
  std::string values[] = {"{\"delta\":\"one \\u001b\"}",
                          "{\"delta\":\"]8;;http://evil.test/\\u0007two\\r\"}",
                          "{\"delta\":\"\\nthree\"}{\"done\":true}"};
  std::string body = values[0] + values[1] + values[2];
  ScriptedServer server("reply\nsend " +
                        escape("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\n\r\n" + values[0]) +
                        "\nsleep 3000\nsend " + escape(values[1]) + "\nsend " + escape(values[2]) +
                        "\n");
  Spawned client({"chat", "hi"}, at(server), QUORVANDEL_BIN, Spawned::Streams::Terminals);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.readUntil("one \\x1b", 2s), "one \\x1b");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  Outcome shown = client.wait();
  EXPECT_EQ(shown.out, "]8;;http://evil.test/\\atwo\\r\nthree\n");
  EXPECT_EQ(shown.status, 0);
  Outcome piped = run({"chat", "hi"}, at(server));
  EXPECT_EQ(piped.out, "one \x1b]8;;http://evil.test/\atwo\r\nthree\n");
}

// The error line on a terminal shows the reason phrase, the body of a failed
// reply and the "error" of a chat value as escapes too; standard output,
// whether a terminal or not, is decided on its own.
TEST(Terminal, ErrorLinesShowControlsVisibly) {
  const std::string body =
      "\x1b]52;c;cm0gLXJmIH4=\x07\x1b]8;;http://evil.test/\x1b\\x\x1b[1A\u009b2K\n";
  const std::string shownBody =
      "\\x1b]52;c;cm0gLXJmIH4=\\a\\x1b]8;;http://evil.test/\\x1b\\x\\x1b[1A\\u009b2K\n";
  struct Case {
    std::vector<std::string> command;
    std::string script, out, err;
  } cases[] = {
      {{"status"},
       reply("HTTP/1.1 500 Boom\x1b[8m", {}, body),
       "",
       "error: 500 Boom\\x1b[8m: " + shownBody + "\n"},
      {{"chat", "hi"},
       reply("HTTP/1.1 200 OK", {}, "{\"delta\":\"ok\"}{\"error\":" + json(body) + "}"),
       "ok",
       "error: " + shownBody + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command[0]);
    ScriptedServer server(c.script);
    Outcome shown = runOnTerminals(c.command, at(server));
    EXPECT_EQ(shown.out, c.out);
    EXPECT_EQ(shown.err, c.err);
    EXPECT_EQ(shown.status, 1);
    Outcome errShown =
        Spawned(c.command, at(server), QUORVANDEL_BIN, Spawned::Streams::ErrOnTerminal).wait();
    EXPECT_EQ(errShown.out, c.out);
    EXPECT_EQ(errShown.err, c.err);
    Outcome piped = run(c.command, at(server));
    EXPECT_EQ(piped.out, c.out);
    EXPECT_EQ(piped.err, c.command[0] == "status" ? "error: 500 Boom\x1b[8m: " + body + "\n"
                                                  : "error: " + body + "\n");
  }
}

}  // namespace
}  // namespace e2e
