#include "commands/chat.h"

#include <gtest/gtest.h>

#include "fakes/command.h"

namespace quorvandel::commands {
namespace {

const std::string kURL = "http://h/api/quorvandel/chat/stream";

struct Case {
  std::vector<std::string> pieces;  // the body as it arrives
  std::string out, error;
  std::size_t pulled = 0;  // reads of the body, when the rule is about them
};

void check(const std::vector<Case>& cases, const std::optional<Error>& end = std::nullopt) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.pieces));
    fakes::Command run(fakes::Reply{.pieces = c.pieces, .end = end});
    auto chatted = chat(run.exchange(kURL), run.console, "m", "hi");
    EXPECT_EQ(run.out.written, c.out);
    EXPECT_EQ(chatted ? "" : chatted.error().message(), c.error);
    if (c.pulled) {
      EXPECT_EQ(run.transport.pulled, c.pulled);
    }
  }
}

// Each non-empty delta is printed as its value arrives, and one line feed
// after the last; a value with an error ends the answer with that error,
// its own delta unprinted and no line feed. After a value that is done,
// nothing more of the stream is read.
TEST(Chat, PrintsEachDeltaAndStopsAtDone) {
  check({
      {{R"({"delta":"a"})", R"({"delta":"b"})", R"({"done":true})"}, "ab\n", "", 3},
      {{R"({"delta":"a","done":true})", R"({"error":"never read"})"}, "a\n", "", 1},
      {{R"({"delta":"a","done":true}{"error":"never read"})"}, "a\n", "", 1},
      {{R"({"done":true})", "garbage"}, "\n", "", 1},
      {{R"({"delta":"a"})", R"({"delta":"b"})"}, "ab\n", "", 3},
      {{}, "\n", "", 1},
      {{R"({"delta":"a"}{})", R"({"delta":""}null)"}, "a\n", ""},
      {{R"({"model":"m","message":"one-shot form"})"}, "\n", ""},
      {{R"({"delta":"a","error":"model crashed"})"}, "", "model crashed"},
      {{R"({"delta":"a"})", R"({"error":"model crashed"})", R"({"delta":"b"})"},
       "a",
       "model crashed",
       2},
      {{R"({"delta":"a"})", "\ndata: {}"}, "a", "invalid JSON: unexpected 'd' at byte 15"},
      {{R"({"delta":"a"})", R"({"delta":"b)"}, "a", "invalid JSON: input ends inside a value"},
      {{R"({"delta":"a","done":"true"})"},
       "",
       "invalid JSON: \"done\" must be true, false or null (byte 21)"},
  });
}

// A stream that breaks keeps what was printed, with no line feed, and
// fails with the connection's cause alone.
TEST(Chat, BrokenStreamKeepsWhatWasPrinted) {
  const Error cut("reply cut short: transfer closed with outstanding read data remaining");
  check({{{R"({"delta":"a"})", "\n"}, "a", cut.message()}, {{}, "", cut.message()}}, cut);
}

// A failed reply shows its status text and body, as far as it could be
// read; nothing goes to standard output.
TEST(Chat, FailedReplyIsItsFailureForm) {
  struct FailedCase {
    fakes::Reply reply;
    std::string error;
  } cases[] = {
      {{.code = 500, .statusText = "500 Internal Server Error", .pieces = {"boom\n"}},
       "500 Internal Server Error: boom\n"},
      {{.code = 503, .statusText = "503 Busy", .pieces = {"half"}, .end = Error("cut")},
       "503 Busy: half"},
  };
  for (const FailedCase& c : cases) {
    fakes::Command run(c.reply);
    auto chatted = chat(run.exchange(kURL), run.console, "m", "hi");
    ASSERT_FALSE(chatted);
    EXPECT_EQ(chatted.error().message(), c.error);
    EXPECT_EQ(run.out.written, "");
  }
}

// A blank prompt sends nothing; output that cannot be written ends the
// command at once, so that the server stops generating too.
TEST(Chat, BlankPromptAndLostOutput) {
  fakes::Command blank(fakes::Reply{});
  auto none = chat(blank.exchange(kURL), blank.console, "m", " \n");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "chat requires a prompt");
  EXPECT_TRUE(blank.transport.requests.empty());

  fakes::Command full(fakes::Reply{.pieces = {R"({"delta":"a"})", R"({"delta":"b"})"}});
  full.out.broken = true;
  auto lost = chat(full.exchange(kURL), full.console, "m", "hi");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(), "write standard output: No space left on device");
  EXPECT_EQ(full.transport.pulled, 1u);
  ASSERT_EQ(full.transport.requests.size(), 1u);
  EXPECT_EQ(full.transport.requests[0].body, R"({"message":"hi","model":"m"})");
  EXPECT_EQ(full.transport.requests[0].url, kURL);
}

}  // namespace
}  // namespace quorvandel::commands
