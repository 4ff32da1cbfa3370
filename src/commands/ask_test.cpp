#include "commands/ask.h"

#include <gtest/gtest.h>

#include "fakes/command.h"

namespace quorvandel::commands {
namespace {

const std::string kURL = "http://h/api/quorvandel/chat";

// The prompt, trimmed, and the model go out as one compact JSON object; a
// blank prompt sends nothing.
TEST(Ask, RequestOfThePrompt) {
  struct Case {
    std::string model, prompt, body, error;
  } cases[] = {
      {"m", "hi", R"({"message":"hi","model":"m"})", ""},
      {"", "  two  words \t", R"({"message":"two  words"})", ""},
      {"m", "<a&b>\n\"q\"", R"({"message":"\u003ca\u0026b\u003e\n\"q\"","model":"m"})", ""},
      {"m", " \t\n", "", "ask requires a prompt"},
      {"m", "", "", "ask requires a prompt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    fakes::Command run(fakes::Reply{.pieces = {"{}"}});
    auto asked = ask(run.exchange(kURL), run.console, c.model, c.prompt);
    EXPECT_EQ(asked ? "" : asked.error().message(), c.error);
    if (!c.error.empty()) {
      EXPECT_TRUE(run.transport.requests.empty());
      continue;
    }
    ASSERT_EQ(run.transport.requests.size(), 1u);
    const http::Request& sent = run.transport.requests[0];
    EXPECT_EQ(sent.method, http::Method::Post);
    EXPECT_EQ(sent.url, kURL);
    EXPECT_EQ(sent.contentType, "application/json");
    EXPECT_EQ(sent.body, c.body);
  }
}

// The whole answer and a line feed, on a success whose body decodes and
// names no error; nothing printed otherwise. A failed reply is its failure
// form, its "error" key not picked out; a body that cannot be read is its
// error alone, whatever the status.
TEST(Ask, Replies) {
  const Error cut("reply cut short: transfer closed with 9 bytes remaining to read");
  struct Case {
    fakes::Reply reply;
    std::string out, error;
  } cases[] = {
      {{.pieces = {R"({"model":"m","message":"Hel)", R"(lo","x":{"a":[1]}})"}}, "Hello\n", ""},
      {{.pieces = {R"({"message":"two\nlines\n"})"}}, "two\nlines\n\n", ""},
      {{.code = 299, .statusText = "299 Fine", .pieces = {R"({"message":"ok"})"}}, "ok\n", ""},
      {{.pieces = {"{}"}}, "\n", ""},
      {{.pieces = {R"({"error":""})"}}, "\n", ""},
      {{.pieces = {" null\n"}}, "\n", ""},
      {{.pieces = {R"({"message":"hidden","error":"model not loaded"})"}}, "", "model not loaded"},
      {{}, "", "invalid JSON: no value"},
      {{.pieces = {"{}{}"}}, "", "invalid JSON: unexpected '{' after the value at byte 3"},
      {{.pieces = {R"({"message":42})"}},
       "",
       "invalid JSON: \"message\" must be a string or null (byte 12)"},
      {{.code = 500, .statusText = "500 Internal Server Error", .pieces = {R"({"error":"boom"})"}},
       "",
       R"(500 Internal Server Error: {"error":"boom"})"},
      {{.code = 300, .statusText = "300 Multiple Choices", .pieces = {"x"}},
       "",
       "300 Multiple Choices: x"},
      {{.pieces = {R"({"message":"a)"}, .end = cut}, "", cut.message()},
      {{.code = 500, .statusText = "500 Oops", .pieces = {"x"}, .end = cut}, "", cut.message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reply.pieces));
    fakes::Command run(c.reply);
    auto asked = ask(run.exchange(kURL), run.console, "m", "hi");
    EXPECT_EQ(run.out.written, c.out);
    EXPECT_EQ(asked ? "" : asked.error().message(), c.error);
  }
}

}  // namespace
}  // namespace quorvandel::commands
