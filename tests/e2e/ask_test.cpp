// ask against a scripted server: the exact request, every kind of reply,
// and redirects of a POST.

#include <fstream>

#include "support/harness.h"

namespace e2e {
namespace {

Outcome ask(const ScriptedServer& server, std::vector<std::string> words, Env env = {}) {
  words.insert(words.begin(), "ask");
  env.emplace("QUORVANDEL_URL", server.url());
  return run(words, env);
}

// The body of the n-th request the server received.
std::string bodyOf(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}

const std::string kHello = reply("HTTP/1.1 200 OK", {}, "{\"model\":\"m\",\"message\":\"Hello\"}");

TEST(Ask, BlankPromptSendsNothing) {
  ScriptedServer server(kHello);
  for (std::vector<std::string> words :
       {std::vector<std::string>{}, {"  ", "\t"}, {"\u00a0\u3000"}}) {
    Outcome o = ask(server, words);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "error: ask requires a prompt\n");
    EXPECT_EQ(o.status, 1);
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST(Ask, RequestBytes) {
  ScriptedServer server(kHello);
  Outcome o = ask(server, {"  why is", "the  sky", "blue?  "}, {{"QUORVANDEL_MODEL", "llama3:8b"}});
  EXPECT_EQ(o.out, "Hello\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
  ASSERT_EQ(server.requests().size(), 1u);
  std::string body = "{\"message\":\"why is the  sky blue?\",\"model\":\"llama3:8b\"}";
  EXPECT_EQ(server.requests()[0], requestHead("POST /api/quorvandel/chat HTTP/1.1", server.host(),
                                              "Content-Type: application/json\r\nContent-Length: " +
                                                  std::to_string(body.size()) + "\r\n") +
                                      body);
}

TEST(Ask, PromptEscapesAndEmptyModel) {
  ScriptedServer server(kHello);
  std::string settings = testDir() + "/settings.toml";
  std::ofstream(settings) << "[agent]\nmodel = \"\"\n";
  Outcome o = ask(server, {"<b> & \"q\"\nnext\t\x01 \xe2\x80\xa8 caf\xc3\xa9 \xff\xc3"},
                  {{"QUORVANDEL_CONFIG", settings}});
  EXPECT_EQ(o.out, "Hello\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(bodyOf(server.requests()[0]),
            "{\"message\":\"\\u003cb\\u003e \\u0026 \\\"q\\\"\\nnext\\t\\u0001 \\u2028 caf\xc3\xa9 "
            "\\ufffd\\ufffd\"}");
}

// The body reader's error reaches the error line; the rules of the reply
// are the reader's and ask's own unit tables'.
TEST(Ask, Replies) {
  ScriptedServer server(reply("HTTP/1.1 200 OK", {}, R"({"message":42})"));
  Outcome o = ask(server, {"hi"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: invalid JSON: \"message\" must be a string or null (byte 12)\n");
  EXPECT_EQ(o.status, 1);
}

TEST(Ask, BodyCutShortIsTheCauseAlone) {
  ScriptedServer server(
      "reply\nsend " +
      escape("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 50\r\n\r\n{\"message\"") +
      "\nclose\n");
  Outcome o = ask(server, {"hi"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: reply cut short: transfer closed with 40 bytes remaining to read\n");
  EXPECT_EQ(o.status, 1);
}

TEST(Ask, TemporaryRedirectPostsTheSameBodyAgain) {
  ScriptedServer server(reply("HTTP/1.1 307 Temporary Redirect", {"Location: /v2/chat"}) + kHello);
  Outcome o = ask(server, {"again"});
  EXPECT_EQ(o.out, "Hello\n");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].starts_with("POST /v2/chat HTTP/1.1\r\n")) << requests[1];
  EXPECT_NE(requests[1].find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(bodyOf(requests[1]), bodyOf(requests[0]));
  EXPECT_EQ(bodyOf(requests[1]), "{\"message\":\"again\",\"model\":\"qwen3-coder:30b\"}");
}

TEST(Ask, SeeOtherTurnsIntoAGetWithoutBody) {
  ScriptedServer server(reply("HTTP/1.1 303 See Other", {"Location: /answers/1"}) + kHello);
  Outcome o = ask(server, {"hi"});
  EXPECT_EQ(o.out, "Hello\n");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], requestHead("GET /answers/1 HTTP/1.1", server.host(),
                                     "Referer: " + server.url() + "/api/quorvandel/chat\r\n"));
}

TEST(Ask, ErrorsAfterARedirectStillSayPost) {
  ScriptedServer server(reply("HTTP/1.1 303 See Other", {"Location: /loop"}));
  Outcome o = ask(server, {"hi"});
  EXPECT_EQ(o.err, "error: Post \"" + server.url() + "/loop\": stopped after 10 redirects\n");
  EXPECT_EQ(o.status, 1);
}

TEST(Ask, RequestFailureNamesPost) {
  Outcome o = run({"ask", "hi"}, {{"QUORVANDEL_URL", "localhost:8787"}});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "error: Post \"localhost:8787/api/quorvandel/chat\": unsupported protocol scheme "
            "\"localhost\"\n");
  EXPECT_EQ(o.status, 1);
}

}  // namespace
}  // namespace e2e
