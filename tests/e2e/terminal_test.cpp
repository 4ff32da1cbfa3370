// What a server or a model sends cannot drive the user's terminal: on a
// terminal every control character arrives shown as an escape, through a
// pipe every byte arrives as the server sent it. A terminal alone is shown
// the waiting line, and only while a command waits: its final screen holds
// what a pipe gets. A signal leaves the terminal's lines clean and ends the
// program by that signal.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/harness.h"
#include "terminal_model.h"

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

// Each piece is neutralised the moment it arrives: an escape sequence cut
// between two pieces is shown all the same. A carriage return that ends a
// piece waits for the next: with the line feed that starts it, it ends a
// line; before anything else, or before an error, it is shown.
TEST(Terminal, ChatShowsEachPieceAsItArrives) {
  std::string values[] = {"{\"delta\":\"one \\u001b\"}",
                          "{\"delta\":\"]8;;http://evil.test/\\u0007two\\r\"}",
                          "{\"delta\":\"\\nthree\\r\"}{\"delta\":\"four\\r\"}{\"done\":true}"};
  std::string body = values[0] + values[1] + values[2];
  ScriptedServer server("reply\nsend " +
                        escape("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\n\r\n" + values[0]) +
                        "\nsleep 3000\nsend " + escape(values[1]) + "\nsleep 200\nsend " +
                        escape(values[2]) + "\n");
  Spawned client({"chat", "hi"}, at(server), QUORVANDEL_BIN, Spawned::Streams::Terminals);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.readUntil("one \\x1b", 2s), "one \\x1b");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  Outcome shown = client.wait();
  EXPECT_EQ(shown.out, "]8;;http://evil.test/\\atwo\r\nthree\\rfour\r\n");
  EXPECT_EQ(shown.status, 0);
  Outcome piped = run({"chat", "hi"}, at(server));
  EXPECT_EQ(piped.out, "one \x1b]8;;http://evil.test/\atwo\r\nthree\rfour\r\n");
}

TEST(Terminal, ChatCarriageReturnBeforeAnErrorIsShown) {
  ScriptedServer server(chunkedHead() + chunk("{\"delta\":\"a\\r\"}") + "sleep 200\n" +
                        chunk("{\"error\":\"model gone\"}") + chunk(""));
  Outcome shown = runOnTerminals({"chat", "hi"}, at(server));
  EXPECT_EQ(shown.out, "a\\r");
  EXPECT_EQ(shown.err, "error: model gone\n");
  EXPECT_EQ(shown.status, 1);
}

// An error after a half-written answer starts a line of its own in a
// terminal window; standard error on a terminal of its own gets the error
// line alone, as a pipe does.
TEST(Terminal, ErrorAfterAHalfLineStartsALineOfItsOwn) {
  ScriptedServer server(chunkedHead() + chunk("{\"delta\":\"Hello world\"}") + "close\n");
  const std::string error =
      "error: reply cut short: transfer closed with outstanding read data remaining\n";
  Outcome window =
      Spawned({"chat", "hi"}, at(server), QUORVANDEL_BIN, Spawned::Streams::OneTerminal).wait();
  EXPECT_EQ(window.out, "Hello world\n" + error);
  EXPECT_EQ(window.status, 1);
  Outcome apart = runOnTerminals({"chat", "hi"}, at(server));
  EXPECT_EQ(apart.out, "Hello world");
  EXPECT_EQ(apart.err, error);
  EXPECT_EQ(apart.status, 1);
}

// The error line is shown through the terminal's neutraliser even when the
// carriage return held on standard output can no longer be written there.
TEST(Terminal, ErrorLineStaysNeutralisedWhenStandardOutputFails) {
  ScriptedServer server(chunkedHead() + chunk("{\"delta\":\"a\\r\"}") + "sleep 1000\n" +
                        chunk("{\"error\":\"\\u001b]0;pwned\\u0007\"}") + chunk(""));
  Spawned client({"chat", "hi"}, at(server), QUORVANDEL_BIN, Spawned::Streams::Terminals);
  EXPECT_EQ(client.readUntil("a", 2s), "a");
  client.closeOut();
  Outcome o = client.wait();
  EXPECT_EQ(o.err, "error: \\x1b]0;pwned\\a\n");
  EXPECT_EQ(o.status, 1);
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

using terminal::screenOf;

// Every waiting line drawn in these bytes, as its text: what stands between
// autowrap turned off and the erasing of the rest of the row.
std::vector<std::string> waitingLines(std::string_view bytes) {
  std::vector<std::string> drawn;
  for (std::size_t at = bytes.find("\x1b[?7l"); at != std::string_view::npos;
       at = bytes.find("\x1b[?7l", at + 1)) {
    std::size_t begin = at + 5;
    drawn.emplace_back(bytes.substr(begin, bytes.find("\x1b[K", begin) - begin));
  }
  return drawn;
}

// What follows the last erasing of the waiting line.
std::string afterWaiting(const std::string& bytes) {
  return bytes.substr(bytes.rfind("\x1b[K") + 3);
}

// The script of a reply that comes after `ms`.
std::string after(int ms, const std::string& script) {
  return "reply\nsleep " + std::to_string(ms) + "\n" + script.substr(std::string("reply\n").size());
}

const Env kQuiet = {{"QUORVANDEL_CONFIG", "/nonexistent"}, {"TERM", "xterm"}};

Env quietAt(const ScriptedServer& server, const Env& more = {}) {
  Env env = kQuiet;
  env["QUORVANDEL_URL"] = server.url();
  for (const auto& [name, value] : more) env[name] = value;
  return env;
}

// A slow server and a fast one, for every command: standard output through a
// pipe and the final screen of a terminal window hold the same bytes, the
// waiting line having been shown on the terminal only while it waited.
TEST(WaitingLine, ShownWhileWaitingAndGoneBeforeOutput) {
  struct Case {
    std::vector<std::string> command;
    std::string script;
    std::string out;    // URL stands for the server's
    std::string first;  // the first bytes that end the wait
    std::string waitingFor;
  } cases[] = {
      {{"status"}, reply("HTTP/1.1 200 OK", {}, "up"), "up\n", "up", "the server  # s of 15 s"},
      {{"doctor"},
       reply("HTTP/1.1 200 OK", {}, "up"),
       "Quorvandel CLI\nconfig: /nonexistent\napi_url: URL\nmodel: "
       "qwen3-coder:30b\n\nstatus:\nup\n",
       "up",
       "the server  # s of 15 s"},
      {{"ask", "hi"},
       reply("HTTP/1.1 200 OK", {}, "{\"message\":\"answer\"}"),
       "answer\n",
       "answer",
       "the answer of qwen3-coder:30b  # s of 300 s"},
      // The line stays gone while the rest of the answer comes slowly.
      {{"chat", "hi"},
       chunkedHead() + chunk("{\"delta\":\"ans\"}") + "sleep 700\n" +
           chunk("{\"delta\":\"wer\"}{\"done\":true}") + chunk(""),
       "answer\n",
       "ans",
       "the answer of qwen3-coder:30b  # s of 300 s"},
  };
  auto waitingAt = [](std::string text, char seconds) {
    text[text.find('#')] = seconds;
    return " waiting for " + text;
  };
  for (const Case& c : cases) {
    for (int delay : {1300, 200}) {
      SCOPED_TRACE(c.command[0] + " after " + std::to_string(delay) + " ms");
      ScriptedServer server(after(delay, c.script));
      std::string out = c.out;
      if (auto url = out.find("URL"); url != std::string::npos) out.replace(url, 3, server.url());
      auto start = std::chrono::steady_clock::now();
      Outcome shown =
          Spawned(c.command, quietAt(server), QUORVANDEL_BIN, Spawned::Streams::OneTerminal).wait();
      auto waited = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(screenOf(shown.out), screenOf(out));
      EXPECT_EQ(shown.status, 0);
      if (delay == 200) {
        EXPECT_EQ(shown.out, out);  // not a byte more
      } else {
        std::vector<std::string> drawn = waitingLines(shown.out);
        ASSERT_GE(drawn.size(), 2u) << shown.out;
        // With no locale set the terminal is taken to read UTF-8.
        EXPECT_EQ(drawn.front(), "\u280b" + waitingAt(c.waitingFor, '0'));
        EXPECT_EQ(drawn.back().substr(drawn.back().find(' ')), waitingAt(c.waitingFor, '1'));
        // At most ten drawings a second, none in the first half second.
        EXPECT_LE(drawn.size(), 1 + (waited - 500ms) / 100ms) << shown.out;
        // The output awaited comes whole after the line's last erasing.
        EXPECT_EQ(afterWaiting(shown.out), out.substr(out.find(c.first)));
      }
      Outcome piped = run(c.command, quietAt(server));
      EXPECT_EQ(piped.out, out);
      EXPECT_EQ(piped.err, "");
      EXPECT_EQ(piped.status, 0);
    }
  }
}

// An error after a wait stands alone on its line, whether standard output
// shares the terminal or goes into a pipe.
TEST(WaitingLine, ErasedBeforeTheErrorLine) {
  ScriptedServer server(after(800, reply("HTTP/1.1 500 Internal Server Error", {}, "boom")));
  const std::string error = "error: 500 Internal Server Error: boom\n";
  Outcome shown =
      Spawned({"ask", "hi"}, quietAt(server), QUORVANDEL_BIN, Spawned::Streams::OneTerminal).wait();
  EXPECT_FALSE(waitingLines(shown.out).empty());
  EXPECT_EQ(screenOf(shown.out), screenOf(error));
  EXPECT_EQ(shown.status, 1);
  Outcome errShown =
      Spawned({"status"}, quietAt(server), QUORVANDEL_BIN, Spawned::Streams::ErrOnTerminal).wait();
  EXPECT_EQ(errShown.out, "");
  EXPECT_FALSE(waitingLines(errShown.err).empty());
  EXPECT_EQ(screenOf(errShown.err), screenOf(error));
}

// Where a terminal cannot take it the line is not drawn, and output that goes
// into a file or a pipe never holds it.
TEST(WaitingLine, OnlyOnATerminalThatTakesIt) {
  ScriptedServer server(after(800, reply("HTTP/1.1 200 OK", {}, "{\"message\":\"answer\"}")));
  Outcome dumb = Spawned({"ask", "hi"}, quietAt(server, {{"TERM", "dumb"}}), QUORVANDEL_BIN,
                         Spawned::Streams::OneTerminal)
                     .wait();
  EXPECT_EQ(dumb.out, "answer\n");
  Outcome redirected =
      Spawned({"ask", "hi"}, quietAt(server), QUORVANDEL_BIN, Spawned::Streams::ErrOnTerminal)
          .wait();
  EXPECT_EQ(redirected.out, "answer\n");
  EXPECT_FALSE(waitingLines(redirected.err).empty());
  EXPECT_EQ(screenOf(redirected.err), "");
}

// The line fits the window it is drawn in, and in a UTF-8 locale its
// spinner is drawn in braille dots.
TEST(WaitingLine, FitsTheWindow) {
  ScriptedServer server(after(800, reply("HTTP/1.1 200 OK", {}, "{\"message\":\"answer\"}")));
  Spawned client({"ask", "hi"}, quietAt(server, {{"LANG", "C.UTF-8"}}), QUORVANDEL_BIN,
                 Spawned::Streams::OneTerminal);
  client.setColumns(30);
  Outcome shown = client.wait();
  std::vector<std::string> drawn = waitingLines(shown.out);
  ASSERT_FALSE(drawn.empty()) << shown.out;
  EXPECT_EQ(drawn.front(), "\u280b waiting fo...  0 s of 300 s");
  EXPECT_EQ(screenOf(shown.out), "answer");
}

// A signal ends the program by that signal, the way it ends any other tool.
// After a kill or a hang-up a line left half-written on a terminal is ended,
// so that the shell's "Terminated" stands on a line of its own; after
// Ctrl-C the shell starts its prompt on a new line by itself. A pipe gets no
// byte more.
TEST(Signals, EndByTheSignalOnACleanLine) {
  ScriptedServer server(chunkedHead() + chunk("{\"delta\":\"half\"}") + "hang\n");
  struct Case {
    int signal, status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const Case& c : cases) {
    for (auto streams : {Spawned::Streams::Terminals, Spawned::Streams::Separate}) {
      bool terminal = streams == Spawned::Streams::Terminals;
      SCOPED_TRACE(std::to_string(c.signal) + (terminal ? " on terminals" : " through pipes"));
      Spawned client({"chat", "hi"}, quietAt(server), QUORVANDEL_BIN, streams);
      EXPECT_EQ(client.readUntil("half", 5s), "half");
      client.signal(c.signal);
      Outcome o = client.wait();
      EXPECT_EQ(o.out, terminal && c.signal != SIGINT ? "\n" : "");
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.status, c.status);
    }
  }
}

// Ctrl-C while the line is shown erases it, and a terminal whose last line
// is whole gets no line feed.
TEST(Signals, EraseTheWaitingLine) {
  ScriptedServer server("reply\nhang\n");
  Spawned client({"doctor"}, quietAt(server), QUORVANDEL_BIN, Spawned::Streams::OneTerminal);
  std::string shown = client.readUntil(" waiting for ", 5s);
  client.signal(SIGINT);
  Outcome o = client.wait();
  shown += o.out;
  EXPECT_FALSE(waitingLines(shown).empty());
  EXPECT_EQ(screenOf(shown), "Quorvandel CLI\nconfig: /nonexistent\napi_url: " + server.url() +
                                 "\nmodel: qwen3-coder:30b\n\nstatus:");
  EXPECT_TRUE(shown.ends_with("\x1b[K")) << shown;
  EXPECT_EQ(o.status, 130);
}

// What the program was started ignoring, such as Ctrl-C in a job run in the
// background by a script, stays ignored.
TEST(Signals, IgnoredStaysIgnored) {
  ScriptedServer server(chunkedHead() + chunk("{\"delta\":\"a\"}") + "sleep 500\n" +
                        chunk("{\"delta\":\"b\"}") + chunk(""));
  Spawned client({"-c", "trap '' INT; exec \"$0\" chat hi", QUORVANDEL_BIN}, quietAt(server),
                 "/bin/bash", Spawned::Streams::Terminals);
  EXPECT_EQ(client.readUntil("a", 5s), "a");
  client.signal(SIGINT);
  Outcome o = client.wait();
  EXPECT_EQ(o.out, "b\n");
  EXPECT_EQ(o.status, 0);
}

// The line is drawn from where the cursor stands and erased back to it: what
// the shell or a script wrote before the program, on the same row, stays.
TEST(WaitingLine, KeepsWhatStandsBeforeIt) {
  ScriptedServer server(after(1300, reply("HTTP/1.1 200 OK", {}, "up=1")));
  Outcome shown = Spawned({"-c", "printf 'Server status: '; exec \"$0\" status", QUORVANDEL_BIN},
                          quietAt(server), "/bin/bash", Spawned::Streams::OneTerminal)
                      .wait();
  EXPECT_FALSE(waitingLines(shown.out).empty()) << shown.out;
  EXPECT_EQ(screenOf(shown.out), "Server status: up=1");
  EXPECT_EQ(shown.status, 0);
}

// A job in the background draws nothing over the shell's prompt and what
// the user types; the same job in the foreground shows the line.
TEST(WaitingLine, NotInABackgroundJob) {
  ScriptedServer server(after(1300, reply("HTTP/1.1 200 OK", {}, "{\"message\":\"answer\"}")));
  for (std::string job : {"\"$0\" ask hi 2>&3 & wait $!", "\"$0\" ask hi 2>&3"}) {
    SCOPED_TRACE(job);
    const bool background = job.contains('&');
    // With job control the shell gives each job a process group of its own,
    // and the terminal to the one in the foreground.
    // The shell's own notices go elsewhere; the client's stderr stays.
    const std::string script = "set -m; exec 3>&2 2>/dev/null; " + job;
    Outcome o = Spawned({"-c", script, QUORVANDEL_BIN}, quietAt(server), "/bin/bash",
                        Spawned::Streams::ControllingTerminal)
                    .wait();
    EXPECT_EQ(waitingLines(o.out).empty(), background) << o.out;
    if (background) {
      EXPECT_EQ(o.out, "answer\n");
    }
    EXPECT_EQ(screenOf(o.out), "answer");
    EXPECT_EQ(o.status, 0);
  }
}

// Ctrl-Z erases the line before the job stops; once the job goes on, the
// line is drawn again until the answer comes.
TEST(Signals, StopErasesTheLineAndGoingOnDrawsItAgain) {
  ScriptedServer server(after(3000, reply("HTTP/1.1 200 OK", {}, "{\"message\":\"answer\"}")));
  Spawned client({"ask", "hi"}, quietAt(server), QUORVANDEL_BIN, Spawned::Streams::OneTerminal);
  std::string shown = client.readUntil(" waiting for ", 5s);
  client.signal(SIGTSTP);
  shown += client.readFor(500ms);
  EXPECT_EQ(screenOf(shown), "") << shown;
  EXPECT_EQ(client.readFor(300ms), "");  // stopped
  client.signal(SIGCONT);
  std::string resumed = client.readUntil(" waiting for ", 2s);
  EXPECT_TRUE(resumed.contains(" waiting for ")) << resumed;
  Outcome o = client.wait();
  EXPECT_EQ(screenOf(shown + resumed + o.out), "answer");
  EXPECT_EQ(o.status, 0);
}

// A kill ends the program at once, also while a long answer waits to go
// into a terminal that nobody reads: the handler writes only what goes out
// at once.
TEST(Signals, TerminalThatNobodyReadsDoesNotHoldTheEnd) {
  ScriptedServer server(
      reply("HTTP/1.1 200 OK", {}, "{\"message\":\"" + std::string(300 << 10, 'a') + "\"}"));
  Spawned client({"ask", "hi"}, quietAt(server), QUORVANDEL_BIN, Spawned::Streams::Terminals);
  ASSERT_TRUE(server.waitForRequests(1));
  std::this_thread::sleep_for(500ms);  // the answer fills the terminal
  client.signal(SIGTERM);
  auto start = std::chrono::steady_clock::now();
  Outcome o = client.wait(5s);
  EXPECT_EQ(o.status, 143);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// A terminal in an 8-bit locale reads each byte as a character, and a byte
// 0x80-0x9F as a C1 control: U+201B, sent as E2 80 9B, would be CSI there.
// Such bytes reach it as escapes; in a UTF-8 locale, or with no locale at
// all, the same text passes whole, and a pipe gets every byte.
TEST(Terminal, EightBitLocaleGetsNoC1Byte) {
  const std::string locales = testDir() + "/locales";
  std::filesystem::create_directories(locales);
  for (std::string name : {"en_US.ISO-8859-1", "en_US"}) {
    Outcome made = run({"-i", "en_US", "-f", "ISO-8859-1", locales + "/" + name}, {}, 60s,
                       "/usr/bin/localedef");
    ASSERT_TRUE(std::filesystem::exists(locales + "/" + name + "/LC_CTYPE")) << made.err;
  }
  ScriptedServer server(reply("HTTP/1.1 200 OK", {},
                              "{\"delta\":\"\\u201b2J it\\u2019s caf\\u00e9\"}{\"done\":true}"));
  const std::string utf8 = "\u201b2J it\u2019s caf\u00e9\n";
  const std::string eightBit = "\xe2\\x80\\x9b2J it\xe2\\x80\\x99s caf\u00e9\n";
  struct Case {
    Env locale;
    std::string shown;
  } cases[] = {
      {{{"LANG", "en_US.ISO-8859-1"}}, eightBit},
      {{{"LC_CTYPE", "en_US"}, {"LANG", "C.UTF-8"}}, eightBit},  // the locale says ISO-8859-1
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "en_US.ISO-8859-1"}}, utf8},
      {{{"LANG", "C"}}, utf8},
      {{}, utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.locale));
    Env env = quietAt(server, c.locale);
    env["LOCPATH"] = locales;
    // With LOCPATH set, libp11-kit (loaded with libcurl's TLS libraries)
    // leaks a string as it starts, and the confined client can read no
    // suppressions file at its end: the sanitized build's leak checker
    // sits these runs out. The other terminal runs keep it.
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    Outcome shown = runOnTerminals({"chat", "hi"}, env);
    EXPECT_EQ(shown.out, c.shown);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(run({"chat", "hi"}, env).out, utf8);
  }
}

// After an error a terminal gets a hint or two of what to check; pipes,
// files and a dumb terminal get the error line alone.
TEST(Hints, OnATerminalThatTakesThem) {
  const std::string refused = "http://127.0.0.1:1";
  const std::string error = "error: Get \"" + refused +
                            "/api/quorvandel/status\": Failed to connect to 127.0.0.1 port 1: "
                            "Connection refused\n";
  const std::string hints = "hint: check that the server runs at " + refused +
                            " (QUORVANDEL_URL)\nhint: `quorvandel doctor` shows the settings in "
                            "force\n";
  Env env = {{"QUORVANDEL_CONFIG", "/nonexistent"}, {"QUORVANDEL_URL", refused}};
  env["TERM"] = "xterm";
  EXPECT_EQ(Spawned({"status"}, env, QUORVANDEL_BIN, Spawned::Streams::ErrOnTerminal).wait().err,
            error + hints);
  EXPECT_EQ(run({"status"}, env).err, error);
  env["TERM"] = "dumb";
  EXPECT_EQ(Spawned({"status"}, env, QUORVANDEL_BIN, Spawned::Streams::ErrOnTerminal).wait().err,
            error);
}

}  // namespace
}  // namespace e2e
