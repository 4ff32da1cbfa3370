// Every command of the client against the demo server, with exact output, and
// the demo server's own answers to requests the client never sends. The demo
// is the first server a newcomer meets, so it must answer as a real one does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/harness.h"
#include "support/loopback.h"

namespace e2e {
namespace {

// The bytes a raw HTTP exchange with the server on 127.0.0.1:port gets back,
// up to the server closing the connection.
std::string rawExchange(int port, std::string_view request) {
  int fd = loopback::connected(port);
  if (fd < 0) {
    ADD_FAILURE() << "connect to port " << port << ": " << std::strerror(errno);
    return "";
  }
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // The end of what we send, so that a request cut short ends there too.
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return reply;
}

std::string jsonReply(std::string_view statusLine, std::string_view body) {
  return std::string(statusLine) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

std::string post(std::string_view path, std::string_view body, std::string_view extraHeaders = "") {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         std::string(extraHeaders) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

// The port a started demo server reports on its first line.
int reportedPort(Spawned& server) {
  std::string line = server.readUntil("\n", 10s);
  int port = std::atoi(line.c_str());
  if (port <= 0) ADD_FAILURE() << "demo_server reported no port: \"" << line << "\"";
  return port;
}

class Demo : public ::testing::Test {
 protected:
  Demo() : port_(reportedPort(server_)) {}

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The client with the demo's URL and a settings file that does not exist.
  Outcome client(const std::vector<std::string>& args, Env env = {}) {
    env["QUORVANDEL_URL"] = url();
    env["QUORVANDEL_CONFIG"] = testDir() + "/absent.toml";
    return run(args, env);
  }

  Spawned server_{{}, {}, DEMO_SERVER_BIN};
  int port_;
};

std::string answer(std::string_view model, std::string_view prompt) {
  return "This is " + std::string(model) + " on the demo server. You said: " + std::string(prompt) +
         "\n";
}

TEST_F(Demo, QueriesPrintTheServersReplies) {
  struct {
    std::string command, out;
  } cases[] = {
      {"status",
       "{\"status\":\"ok\",\"server\":\"quorvandel demo\",\"model\":\"qwen3-coder:30b\"}\n"},
      {"models",
       "{\"models\":[{\"name\":\"qwen3-coder:30b\",\"kind\":\"chat\"},"
       "{\"name\":\"moondream:latest\",\"kind\":\"vision\"}]}\n"},
      {"users",
       "{\"users\":[{\"name\":\"alice\",\"model\":\"qwen3-coder:30b\"},"
       "{\"name\":\"bob\",\"model\":\"moondream:latest\"}]}\n"},
  };
  for (const auto& c : cases) {
    Outcome o = client({c.command});
    EXPECT_EQ(o.out, c.out) << c.command;
    EXPECT_EQ(o.err, "") << c.command;
    EXPECT_EQ(o.status, 0) << c.command;
  }
}

TEST_F(Demo, Doctor) {
  Outcome o = client({"doctor"}, {{"QUORVANDEL_MODEL", "moondream:latest"}});
  EXPECT_EQ(
      o.out,
      "Quorvandel CLI\nconfig: " + testDir() + "/absent.toml\napi_url: " + url() +
          "\nmodel: moondream:latest\n\nstatus:\n"
          "{\"status\":\"ok\",\"server\":\"quorvandel demo\",\"model\":\"qwen3-coder:30b\"}\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

// The prompt travels through the client's JSON writer and the server's
// reader and back, whole or word by word: both commands print the same.
TEST_F(Demo, AskAndChatAnswerTheSame) {
  struct {
    std::string model;  // the one in force; the server's default when empty
    std::vector<std::string> words;
    std::string prompt;  // as the server reads it
  } cases[] = {
      {"", {"What", "is", "a", "quorum?"}, "What is a quorum?"},
      {"moondream:latest", {"What", "is", "a", "quorum?"}, "What is a quorum?"},
      {"", {"  two  blanks\tand\ttabs  ", "", "end "}, "two  blanks\tand\ttabs    end"},
      {"", {"<b>&\"quoted\" \\back\\slash</b>"}, "<b>&\"quoted\" \\back\\slash</b>"},
      {"", {"line one\nline two\r\n\x01"}, "line one\nline two\r\n\x01"},
      {"", {"naïve café 東京 \u2028 😀"}, "naïve café 東京 \u2028 😀"},
      {"", {"bad \xff\xc3 bytes"}, "bad \uFFFD\uFFFD bytes"},
  };
  for (const auto& c : cases) {
    for (std::string command : {"ask", "chat"}) {
      std::vector<std::string> args{command};
      args.insert(args.end(), c.words.begin(), c.words.end());
      Outcome o = client(args, {{"QUORVANDEL_MODEL", c.model}});
      EXPECT_EQ(o.out, answer(c.model.empty() ? "qwen3-coder:30b" : c.model, c.prompt))
          << command << " " << c.prompt;
      EXPECT_EQ(o.err, "") << command << " " << c.prompt;
      EXPECT_EQ(o.status, 0) << command << " " << c.prompt;
    }
  }
}

TEST_F(Demo, ChatShowsTheAnswerGrowing) {
  Spawned chat({"chat", "one", "two", "three", "four", "five", "six"},
               {{"QUORVANDEL_URL", url()}, {"QUORVANDEL_CONFIG", testDir() + "/absent.toml"}});
  // The first word is out while the server still pauses before each of the
  // fourteen others.
  std::string first = chat.readUntil("This ", 10s);
  EXPECT_TRUE(first.starts_with("This ")) << first;
  EXPECT_EQ(first.find("six"), std::string::npos) << first;
  Outcome o = chat.wait();
  EXPECT_EQ(first + o.out, answer("qwen3-coder:30b", "one two three four five six"));
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST_F(Demo, UnknownModelIsRefused) {
  for (std::string command : {"ask", "chat"}) {
    Outcome o = client({command, "hello"}, {{"QUORVANDEL_MODEL", "llama9"}});
    EXPECT_EQ(o.out, "") << command;
    EXPECT_EQ(o.err, "error: 404 Not Found: {\"error\":\"unknown model: llama9\"}\n") << command;
    EXPECT_EQ(o.status, 1) << command;
  }
}

std::string chunk(std::string_view data) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string size;
  for (size_t n = data.size(); n > 0; n /= 16) size.insert(size.begin(), kHex[n % 16]);
  return size + "\r\n" + std::string(data) + "\r\n";
}

// What any HTTP client gets, byte for byte, including the requests that this
// client never sends.
TEST_F(Demo, RawExchanges) {
  const std::string hiAnswer = "This is qwen3-coder:30b on the demo server. You said: hi  there";
  struct {
    std::string request, reply;
  } cases[] = {
      {"GET /api/quorvandel/status?verbose=1 HTTP/1.1\r\nHost: x\r\n\r\n",
       jsonReply(
           "HTTP/1.1 200 OK",
           "{\"status\":\"ok\",\"server\":\"quorvandel demo\",\"model\":\"qwen3-coder:30b\"}")},
      {post("/api/quorvandel/chat", "{\"message\":\"hi  there\",\"extra\":[1,{}]}",
            "Expect: 100-continue\r\n"),
       "HTTP/1.1 100 Continue\r\n\r\n" +
           jsonReply("HTTP/1.1 200 OK",
                     "{\"model\":\"qwen3-coder:30b\",\"message\":\"" + hiAnswer + "\"}")},
      {post("/api/quorvandel/chat/stream", "{\"message\":\"hi  there\"}"),
       "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n"
       "Connection: close\r\n\r\n" +
           chunk("{\"delta\":\"This \"}\n") + chunk("{\"delta\":\"is \"}\n") +
           chunk("{\"delta\":\"qwen3-coder:30b \"}\n") + chunk("{\"delta\":\"on \"}\n") +
           chunk("{\"delta\":\"the \"}\n") + chunk("{\"delta\":\"demo \"}\n") +
           chunk("{\"delta\":\"server. \"}\n") + chunk("{\"delta\":\"You \"}\n") +
           chunk("{\"delta\":\"said: \"}\n") + chunk("{\"delta\":\"hi  \"}\n") +
           chunk("{\"delta\":\"there\"}\n") + chunk("{\"done\":true}\n") + "0\r\n\r\n"},
      {"GET /api/quorvandel/nothing HTTP/1.1\r\nHost: x\r\n\r\n",
       jsonReply("HTTP/1.1 404 Not Found", "{\"error\":\"not found: /api/quorvandel/nothing\"}")},
      {post("/api/quorvandel/status", ""),
       jsonReply("HTTP/1.1 405 Method Not Allowed",
                 "{\"error\":\"use GET for /api/quorvandel/status\"}")},
      {"GET /api/quorvandel/chat HTTP/1.1\r\nHost: x\r\n\r\n",
       jsonReply("HTTP/1.1 405 Method Not Allowed",
                 "{\"error\":\"use POST for /api/quorvandel/chat\"}")},
      {post("/api/quorvandel/chat", "{\"message\":"),
       jsonReply("HTTP/1.1 400 Bad Request",
                 "{\"error\":\"invalid JSON: input ends inside a value\"}")},
      {post("/api/quorvandel/chat/stream", "{\"message\":42}"),
       jsonReply(
           "HTTP/1.1 400 Bad Request",
           "{\"error\":\"invalid JSON: \\\"message\\\" must be a string or null (byte 12)\"}")},
      {post("/api/quorvandel/chat", "{\"model\":\"qwen3-coder:30b\"}"),
       jsonReply("HTTP/1.1 400 Bad Request", "{\"error\":\"message is required\"}")},
      {"POST /api/quorvandel/chat HTTP/1.1\r\nContent-Length: 2x\r\n\r\n{}",
       jsonReply("HTTP/1.1 400 Bad Request", "{\"error\":\"bad Content-Length\"}")},
      {"POST /api/quorvandel/chat HTTP/1.1\r\ncontent-length: 2000000\r\n\r\n",
       jsonReply("HTTP/1.1 413 Content Too Large", "{\"error\":\"request body too large\"}")},
      // cut short: the client stops sending before the head or the body ends
      {"GET /api/quorvandel/status HTTP/1.1\r\nHost: x\r\n",
       jsonReply("HTTP/1.1 400 Bad Request", "{\"error\":\"incomplete request\"}")},
      {"POST /api/quorvandel/chat HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}",
       jsonReply("HTTP/1.1 400 Bad Request", "{\"error\":\"incomplete request\"}")},
      {"GARBAGE\r\n\r\n",
       jsonReply("HTTP/1.1 400 Bad Request", "{\"error\":\"malformed request line\"}")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rawExchange(port_, c.request), c.reply) << escape(c.request);
}

TEST(DemoServer, ListensOnTheGivenPort) {
  // A port bound here without listening, so no one else takes it; the demo
  // server may bind it too since both sockets allow reuse.
  int port = 0;
  int holder = loopback::bound(SOCK_STREAM, port, AF_INET, SO_REUSEADDR);
  ASSERT_GE(holder, 0) << std::strerror(errno);

  Spawned server({std::to_string(port)}, {}, DEMO_SERVER_BIN);
  EXPECT_EQ(reportedPort(server), port);
  Outcome o = run({"status"}, {{"QUORVANDEL_URL", "http://127.0.0.1:" + std::to_string(port)}});
  EXPECT_EQ(o.out,
            "{\"status\":\"ok\",\"server\":\"quorvandel demo\",\"model\":\"qwen3-coder:30b\"}\n");
  EXPECT_EQ(o.status, 0);

  // A port some other server listens on is refused.
  Outcome busy = run({std::to_string(port)}, {}, 10s, DEMO_SERVER_BIN);
  EXPECT_EQ(busy.out, "");
  EXPECT_EQ(busy.err, "demo_server: cannot listen on 127.0.0.1:" + std::to_string(port) +
                          ": Address already in use\n");
  EXPECT_EQ(busy.status, 1);
  ::close(holder);
}

TEST(DemoServer, RefusesAnythingButOnePortNumber) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"http"}, {"8080x"}, {"-1"}, {"65536"}, {"1", "2"}}) {
    Outcome o = run(args, {}, 10s, DEMO_SERVER_BIN);
    EXPECT_EQ(o.out, "") << args[0];
    EXPECT_EQ(o.err, "usage: demo_server [PORT]\n") << args[0];
    EXPECT_EQ(o.status, 2) << args[0];
  }
}

}  // namespace
}  // namespace e2e
