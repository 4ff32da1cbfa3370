#include "http/body_sink.h"

#include <gtest/gtest.h>

#include "http/failure.h"

namespace quorvandel::http {
namespace {

using namespace std::chrono_literals;
using Clock = BodySink::Clock;

// "hello" as one gzip member.
const std::string kHelloGzip(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00"
    "\x00\x00",
    25);

const Clock::time_point kLater = Clock::now() + 1h;

// The reader of pieces is handed what arrived since it last read, and no
// byte twice; once enough waits unread the server is held back, and the
// bytes refused are taken again after the reader has read.
TEST(BodySink, HandsPiecesOverAndHoldsTheServerBack) {
  BodySink sink(kLater, 4);
  EXPECT_FALSE(sink.waiting());
  EXPECT_EQ(sink.take("ab", false), true);
  EXPECT_EQ(sink.take("cd", false), true);
  EXPECT_EQ(sink.take("e", false), false);  // four wait: held back
  ASSERT_TRUE(sink.waiting());
  EXPECT_EQ(sink.handOver(), "abcd");
  EXPECT_FALSE(sink.waiting());
  EXPECT_TRUE(sink.release());  // "e" is to be handed again
  EXPECT_FALSE(sink.release());
  EXPECT_EQ(sink.take("e", false), true);
  EXPECT_EQ(sink.handOver(), "e");
  EXPECT_TRUE(sink.finish());
}

// The reader of the whole body gets what waits unread first, then all that
// follows, held back never.
TEST(BodySink, WholeBodyReaderTakesEverything) {
  BodySink sink(kLater, 2);
  ASSERT_EQ(sink.take("ab", false), true);
  EXPECT_EQ(sink.handOver(), "ab");
  EXPECT_FALSE(sink.release());  // "ab" is done with
  ASSERT_EQ(sink.take("cd", false), true);
  Buffer out;
  ASSERT_TRUE(out.append("stale"));
  sink.collectInto(out);
  for (std::string_view piece : {"efgh", "ijklmnop"}) ASSERT_EQ(sink.take(piece, false), true);
  EXPECT_EQ(out.view(), "cdefghijklmnop");
}

TEST(BodySink, DecodesGzip) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    std::string body, end;
  } cases[] = {
      {"whole", {kHelloGzip}, "hello", ""},
      {"byte by byte", {}, "hello", ""},
      {"cut short", {kHelloGzip.substr(0, 20)}, "hello", "gzip: unexpected end of compressed data"},
  };
  for (std::size_t i = 0; i < kHelloGzip.size(); ++i)
    cases[1].pieces.push_back(kHelloGzip.substr(i, 1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BodySink sink(kLater);
    std::string body;
    for (const std::string& piece : c.pieces) {
      (void)sink.release();
      ASSERT_EQ(sink.take(piece, true), true);
      body += sink.handOver();
    }
    EXPECT_EQ(body, c.body);
    auto end = sink.finish();
    EXPECT_EQ(end ? "" : end.error().message(), c.end);
  }
}

// Decoding ends at the deadline: a few compressed bytes can stand for a
// great many.
TEST(BodySink, DecodingStopsAtTheDeadline) {
  BodySink sink(Clock::now() - 1ms);
  auto taken = sink.take(kHelloGzip, true);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(ranOutOfTime(taken.error()));
  BodySink damaged(kLater);
  auto bad = damaged.take("\x1f\x8b\x09\x01 no deflate data", true);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("gzip: ")) << bad.error().message();
}

}  // namespace
}  // namespace quorvandel::http
