// Output that standard output cannot take is a failure, never a success: a
// full disk or a closed descriptor ends the command with an error line, and
// a reader that went away ends it the way a closed pipe ends a program.

#include <thread>

#include "support/harness.h"

namespace e2e {
namespace {

// One body that every command reads as a success with output.
const std::string kAnswer =
    reply("HTTP/1.1 200 OK", {}, "{\"message\":\"answer\",\"delta\":\"answer\",\"done\":true}");

// The command run by bash with its standard output set up by `setup`, and
// the exit status after a blank on standard error.
Outcome runWith(const std::string& setup, const std::string& command,
                const ScriptedServer& server) {
  return run({"-c", setup + " \"$0\" " + command + "; echo \" $?\" >&2", QUORVANDEL_BIN},
             {{"QUORVANDEL_URL", server.url()}}, kRunLimit, "/bin/bash");
}

TEST(LostOutput, FailedWriteIsAnError) {
  ScriptedServer server(kAnswer);
  struct Case {
    std::string redirect, err;
  } cases[] = {
      {">/dev/full", "error: write standard output: No space left on device\n 1\n"},
      // Nothing the program opens takes the closed descriptor's number.
      {">&-", "error: write standard output: Bad file descriptor\n 1\n"},
  };
  for (const Case& c : cases) {
    for (std::string command : {"status", "models", "users", "doctor", "ask hi", "chat hi"}) {
      SCOPED_TRACE(command + " " + c.redirect);
      Outcome o = runWith("", command + " " + c.redirect, server);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, c.err);
    }
  }
}

// Whether SIGPIPE is left alone or ignored, a reader that has gone ends the
// program by SIGPIPE, with no error line.
TEST(LostOutput, ClosedPipeEndsBySigpipe) {
  ScriptedServer server(kAnswer);
  for (std::string trap : {"", "trap '' PIPE;"}) {
    for (std::string command : {"status", "doctor", "ask hi", "chat hi"}) {
      SCOPED_TRACE(trap + command);
      // The reader of the pipe on descriptor 3 has ended before the program starts.
      Outcome o = runWith(trap + " exec 3> >(:); wait $!;", command + " >&3", server);
      EXPECT_EQ(o.err, " 141\n");
    }
  }
}

// A stream that would go on for a minute ends as soon as its first piece
// cannot be written, so the server stops generating.
TEST(LostOutput, ChatStopsReadingAtOnce) {
  std::string script = chunkedHead();
  for (int i = 0; i < 600; ++i) script += chunk("{\"delta\":\"a\"}") + "sleep 100\n";
  ScriptedServer server(script);
  Outcome o = run({"-c", "exec \"$0\" chat hi >/dev/full", QUORVANDEL_BIN},
                  {{"QUORVANDEL_URL", server.url()}}, 10s, "/bin/sh");
  EXPECT_EQ(o.err, "error: write standard output: No space left on device\n");
  EXPECT_EQ(o.status, 1);
}

// Another program, Node.js say, may leave a pipe or a terminal that it shares
// with this one non-blocking. A reader slower than the writer then still
// gets every byte, and the command succeeds.
TEST(LostOutput, NonBlockingStandardOutputGetsEveryByte) {
  const std::string answer(300'000, 'a');
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, "{\"message\":\"" + answer + "\"}"));
  const std::string nonBlocking =
      "fcntl(STDOUT, F_SETFL, fcntl(STDOUT, F_GETFL, 0) | O_NONBLOCK) or die; exec @ARGV or die";
  for (auto streams : {Spawned::Streams::Separate, Spawned::Streams::OneTerminal}) {
    SCOPED_TRACE(streams == Spawned::Streams::Separate ? "a pipe" : "a terminal");
    Spawned client({"-MFcntl", "-e", nonBlocking, QUORVANDEL_BIN, "ask", "hi"},
                   {{"QUORVANDEL_URL", server.url()}}, "/usr/bin/perl", streams);
    std::this_thread::sleep_for(500ms);  // the answer fills the pipe
    Outcome o = client.wait();
    EXPECT_EQ(o.out.size(), answer.size() + 1);
    EXPECT_TRUE(o.out == answer + "\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
}

}  // namespace
}  // namespace e2e
