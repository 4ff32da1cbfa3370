// The limits a hostile or slow peer meets: memory is spent only on bytes
// that arrived, and running out of it is an error line, never an abort;
// every phase of the exchange stays within its own time limit.

#include "support/harness.h"

namespace e2e {
namespace {

// The client under a limit on its address space, as `ulimit -v` sets it.
Outcome runWithMemoryLimit(long kib, const std::vector<std::string>& args, const Env& env) {
  std::string command = "ulimit -v " + std::to_string(kib) + " && exec '" QUORVANDEL_BIN "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  return run({"-c", command}, env, kRunLimit, "/bin/sh");
}

TEST(Memory, DeclaredLengthCostsNothingBeforeTheBytesArrive) {
  for (std::string status : {"500 Internal Server Error", "200 OK"}) {
    ScriptedServer server("reply\nsend " +
                          escape("HTTP/1.1 " + status + "\r\nContent-Length: 1000000000\r\n\r\nno") +
                          "\nclose\n");
    Outcome o = runWithMemoryLimit(800000, {"status"}, {{"QUORVANDEL_URL", server.url()}});
    EXPECT_EQ(o.out, "") << status;
    EXPECT_EQ(o.err, "error: reply cut short: transfer closed with 999999998 bytes remaining to read\n")
        << status;
    EXPECT_EQ(o.status, 1) << status;
  }
}

TEST(Memory, BodyLargerThanTheMemoryIsAnError) {
  // 400 MB, plain and as 25 gzip members of 16 MB each, against 300 MB.
  std::string member = gzipped(std::string(16 << 20, 'z'));
  std::string scripts[] = {
      "reply\nsend " + escape("HTTP/1.1 200 OK\r\nContent-Length: 419430400\r\n\r\n") +
          "\nrepeat 419430400 z\n",
      "reply\nsend " +
          escape("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                 std::to_string(25 * member.size()) + "\r\n\r\n") +
          "\nrepeat 25 " + escape(member) + "\n",
  };
  for (const std::string& script : scripts) {
    ScriptedServer server(script);
    Outcome o = runWithMemoryLimit(300000, {"models"}, {{"QUORVANDEL_URL", server.url()}});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "error: out of memory\n");
    EXPECT_EQ(o.status, 1);
  }
}

TEST(Memory, AnswerThatCannotBeDecodedInMemoryIsAnError) {
  // The body fits; the answer decoded beside it does not.
  ScriptedServer server("reply\nsend " +
                        escape("HTTP/1.1 200 OK\r\nContent-Length: 209715214\r\n\r\n{\"message\":\"") +
                        "\nrepeat 209715200 a\nsend \"}\n");
  Outcome o = runWithMemoryLimit(400000, {"ask", "hi"}, {{"QUORVANDEL_URL", server.url()}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: out of memory\n");
  EXPECT_EQ(o.status, 1);
}

}  // namespace
}  // namespace e2e
