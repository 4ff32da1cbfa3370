// chat against a scripted server: pieces printed as they arrive, every way a
// stream ends, and output that is never lost or held back.

#include "support/harness.h"

namespace e2e {
namespace {

Outcome chat(const ScriptedServer& server, std::vector<std::string> words = {"hi"}) {
  words.insert(words.begin(), "chat");
  return run(words, {{"QUORVANDEL_URL", server.url()}});
}

// A 200 reply carrying body, with its length declared.
std::string streamReply(std::string_view body) {
  return reply("HTTP/1.1 200 OK", {"Content-Type: application/x-ndjson"}, body);
}

TEST(Chat, BlankPromptSendsNothing) {
  ScriptedServer server(streamReply("{\"done\":true}"));
  for (std::vector<std::string> words : {std::vector<std::string>{}, {" ", " "}}) {
    Outcome o = chat(server, words);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "error: chat requires a prompt\n");
    EXPECT_EQ(o.status, 1);
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST(Chat, RequestGoesToTheStreamEndpoint) {
  ScriptedServer server(streamReply("{\"done\":true}"));
  Outcome o = chat(server, {"one", "two  three"});
  EXPECT_EQ(o.out, "\n");
  ASSERT_EQ(server.requests().size(), 1u);
  std::string body = "{\"message\":\"one two  three\",\"model\":\"qwen3-coder:30b\"}";
  EXPECT_EQ(server.requests()[0],
            requestHead("POST /api/quorvandel/chat/stream HTTP/1.1", server.host(),
                        "Content-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n") +
                body);
}

// The stream reader's values reach standard output as they come, and its
// error the error line; the rules of each are the reader's and chat's own
// unit tables'.
TEST(Chat, Streams) {
  ScriptedServer server(
      streamReply("{\"delta\":\"a\"}\n{\"delta\":\"b\"}\ndata: {\"delta\":\"c\"}"));
  Outcome o = chat(server);
  EXPECT_EQ(o.out, "ab");
  EXPECT_EQ(o.err, "error: invalid JSON: unexpected 'd' at byte 29\n");
  EXPECT_EQ(o.status, 1);
}

TEST(Chat, FailedReplyShowsTheBody) {
  ScriptedServer server(
      reply("HTTP/1.1 500 Internal Server Error", {}, "{\"error\":\"no model\"}\n") + "close\n");
  Outcome o = chat(server);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: 500 Internal Server Error: {\"error\":\"no model\"}\n\n");
  EXPECT_EQ(o.status, 1);
}

TEST(Chat, FailedReplyCutShortShowsWhatArrived) {
  ScriptedServer server(
      "reply\nsend " +
      escape("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\n\r\nbusy") + "\nclose\n");
  Outcome o = chat(server);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "error: 503 Service Unavailable: busy\n");
  EXPECT_EQ(o.status, 1);
}

TEST(Chat, ConnectionCutBetweenValuesKeepsWhatWasShown) {
  struct Case {
    std::string script, err;
  } cases[] = {
      {"reply\nsend " +
           escape("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"delta\":\"a\"}\n") +
           "\nclose\n",
       "error: reply cut short: transfer closed with 86 bytes remaining to read\n"},
      {chunkedHead() + chunk("{\"delta\":\"a\"}\n") + "close\n",
       "error: reply cut short: transfer closed with outstanding read data remaining\n"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    Outcome o = chat(server);
    EXPECT_EQ(o.out, "a");
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.status, 1);
  }
}

// The server sends a value and pauses; the piece must be on the pipe long
// before the pause ends, with no line feed after it.
TEST(Chat, EachPieceIsShownTheMomentItsValueEnds) {
  ScriptedServer server(chunkedHead() + chunk("{\"delta\":\"first\"}") + "sleep 3000\n" +
                        chunk("{\"delta\":\" second\"}") + "sleep 3000\n" +
                        chunk("{\"done\":true}") + chunk(""));
  Spawned client({"chat", "hi"}, {{"QUORVANDEL_URL", server.url()}});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.readUntil("first", 2s), "first");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(client.readUntil(" second", 4s), " second");
  Outcome o = client.wait();
  EXPECT_EQ(o.out, "\n");
  EXPECT_EQ(o.status, 0);
}

// Each value compressed and flushed on its own, as a server streaming gzip
// does: the piece arrives decoded before the next is sent.
TEST(Chat, GzipStreamFlushedPerPiece) {
  Gzip gzip;
  std::string first = gzip.piece("{\"delta\":\"zipped\"}\n");
  std::string rest = gzip.finish("{\"delta\":\" stream\"}\n{\"done\":true}\n");
  ScriptedServer server(
      "reply\nsend " +
      escape("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n") +
      "\n" + chunk(first) + "sleep 3000\n" + chunk(rest) + chunk(""));
  Spawned client({"chat", "hi"}, {{"QUORVANDEL_URL", server.url()}});
  EXPECT_EQ(client.readUntil("zipped", 2s), "zipped");
  Outcome o = client.wait();
  EXPECT_EQ(o.out, " stream\n");
  EXPECT_EQ(o.status, 0);
}

TEST(Chat, TruncatedGzipStreamFails) {
  Gzip gzip;
  std::string out = gzip.piece("{\"delta\":\"kept\"}\n");  // never finished: no gzip trailer
  ScriptedServer server(reply("HTTP/1.1 200 OK", {"Content-Encoding: gzip"}, out));
  Outcome o = chat(server);
  EXPECT_EQ(o.out, "kept");
  EXPECT_EQ(o.err, "error: gzip: unexpected end of compressed data\n");
  EXPECT_EQ(o.status, 1);
}

TEST(Chat, StreamStillRunningAfterFiveMinutesTimesOutSlow) {
  ScriptedServer server(chunkedHead() + chunk("{\"delta\":\"slow\"}") + "hang\n");
  Outcome o = run({"chat", "hi"}, {{"QUORVANDEL_URL", server.url()}}, 320s);
  EXPECT_EQ(o.out, "slow");
  EXPECT_EQ(o.err, "error: timed out after 300 seconds while reading the reply\n");
  EXPECT_EQ(o.status, 1);
}

}  // namespace
}  // namespace e2e
