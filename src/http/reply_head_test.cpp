/*
 * Plays complete reply heads through ReplyHead and checks both what it reads and what it refuses.
 * The tests hand their heads to read(), which builds a new ReplyHead for each call, so nothing
 * carries over from one case to the next, and gives it the lines in order until one is refused.
 * Tables of cases then compare the status, Location, gzip flag and redirect decision of accepted
 * heads, or the exact error message of refused ones. An empty string in a table stands for the
 * blank line that ends a head.
 */
#include "http/reply_head.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvandel::http {
namespace {

// The head of lines as libcurl hands them over, or the error that refused it.
struct Read {
  // After an error this has seen no line past the refused one, so its getters tell only of what
  // came before.
  ReplyHead head;
  // Empty when every line was accepted, which is why the tests compare it with "" before they
  // trust the head.
  std::string error;
};

// overTLS is false unless a test asks for it, so by default an HTTP/2 status line is refused
// whatever it holds.
Read read(const std::vector<std::string_view>& lines, bool overTLS = false) {
  Read r{ReplyHead(overTLS), ""};
  for (std::string_view line : lines) {
    // The tables leave out line ends, and each line gets its CRLF here: "" becomes "\r\n", the
    // blank line that closes a head. The string has a name so that the view passed to take() stays
    // valid throughout the call.
    std::string withEnd = std::string(line) + "\r\n";
    if (auto taken = r.head.take(withEnd); !taken) {
      r.error = taken.error().message();
      // One refused line makes the whole reply malformed, so the first error is the one reported
      // and later lines cannot replace it.
      break;
    }
  }
  return r;
}

TEST(ReplyHead, WhatTheClientReads) {
  struct Case {
    std::string name;
    std::vector<std::string_view> lines;
    int code;
    std::string_view text;
    // Without a value no Location is expected at all, which is not the same as an empty one:
    // "Location:" alone must leave the head without any.
    std::optional<std::string> location;
    bool gzip, redirects;
  } cases[] = {
      {"plain", {"HTTP/1.1 200 OK", "Content-Length: 2", ""}, 200, "200 OK", {}, false, false},
      {"interim heads first",
       {"HTTP/1.1 100 Continue", "", "HTTP/1.1 103 Early Hints", "Location: /no", "",
        "HTTP/1.1 200 Fine", "Content-Encoding: gzip", ""},
       200,
       "200 Fine",
       {},
       true,
       false},
      {"101 is final",
       {"HTTP/1.1 101 Switching Protocols", "Upgrade: x", ""},
       101,
       "101 Switching Protocols",
       {},
       false,
       false},
      {"redirect",
       {"HTTP/1.1 302 Found", "location:  /next ", ""},
       302,
       "302 Found",
       "/next",
       false,
       true},
      {"first location counts",
       {"HTTP/1.1 307 T", "Location: /a", "Location: /b", ""},
       307,
       "307 T",
       "/a",
       false,
       true},
      {"an empty location is none",
       {"HTTP/1.1 302 Found", "Location:", ""},
       302,
       "302 Found",
       {},
       false,
       false},
      {"an empty location, then one",
       {"HTTP/1.1 301 M", "Location: ", "Location: /b", ""},
       301,
       "301 M",
       "/b",
       false,
       true},
      {"300 is not followed",
       {"HTTP/1.1 300 M", "Location: /a", ""},
       300,
       "300 M",
       "/a",
       false,
       false},
      {"first coding counts",
       {"HTTP/1.1 200 OK", "Content-Encoding: identity", "Content-Encoding: gzip", ""},
       200,
       "200 OK",
       {},
       false,
       false},
      {"folded location",
       {"HTTP/1.1 302 Found", "Location: /a", "\t b", ""},
       302,
       "302 Found",
       "/a b",
       false,
       true},
      {"folded coding",
       {"HTTP/1.1 200 OK", "Content-Encoding: gzip", " x", ""},
       200,
       "200 OK",
       {},
       false,
       false},
      {"a fold before any field is passed over",
       {"HTTP/1.1 200 OK", " Location: /a", ""},
       200,
       "200 OK",
       {},
       false,
       false},
      {"equal lengths",
       {"HTTP/1.1 200 OK", "Content-Length: 5", "content-length: 005", ""},
       200,
       "200 OK",
       {},
       false,
       false},
  };
  // These heads are read without TLS. A case with interim heads holds several blank lines, and
  // only the one after the final status line may complete the head.
  for (const auto& c : cases) {
    Read r = read(c.lines);
    // Stops the test at a refused head, since the values checked below would then come from a head
    // read in part.
    ASSERT_EQ(r.error, "") << c.name;
    EXPECT_TRUE(r.head.complete()) << c.name;
    EXPECT_EQ(r.head.status().code, c.code) << c.name;
    EXPECT_EQ(r.head.status().text, c.text) << c.name;
    // An interim head's fields must not leak into the final one: the 103 head names /no, yet no
    // location is expected. Blanks around a value go, so " /next " gives "/next", and a fold joins
    // with a single blank, so "/a" and "\t b" give "/a b".
    EXPECT_EQ(r.head.location(), c.location) << c.name;
    // The first Content-Encoding decides: identity followed by gzip is not gzip. A fold is part of
    // the value, so "gzip" continued by " x" is read as "gzip x", which is not gzip either.
    EXPECT_EQ(r.head.gzip(), c.gzip) << c.name;
    // Code and Location must both agree: 300 keeps its "/a" but is not followed, and 302 with an
    // empty Location has nowhere to lead.
    EXPECT_EQ(r.head.redirects(), c.redirects) << c.name;
  }
}

// The codes followed are the five a browser follows; the other 3xx codes
// that libcurl itself would follow are final replies.
TEST(ReplyHead, CodesFollowed) {
  // Both loops send the same Location with every code, so the code alone decides the outcome.
  for (std::string_view code : {"301", "302", "303", "307", "308"})
    EXPECT_TRUE(read({"HTTP/1.1 " + std::string(code) + " R", "Location: /t", ""}).head.redirects())
        << code;
  // The neighbours on both sides of the followed codes, 300 and 309, and those in the gaps between
  // them.
  for (std::string_view code : {"300", "304", "305", "306", "309"})
    EXPECT_FALSE(
        read({"HTTP/1.1 " + std::string(code) + " R", "Location: /t", ""}).head.redirects())
        << code;
}

// Where two readers could take the length or the framing differently: the
// response-splitting class.
TEST(ReplyHead, Refused) {
  // The long lengths test overflow: 9223372036854775808 is 2^63, one more than a signed 64-bit
  // integer holds, and 18446744073709551621 is 2^64 + 5, which would pass for 5 if the arithmetic
  // wrapped.
  struct Case {
    std::vector<std::string_view> lines;
    // The whole message, with the refused value as it was read: two Transfer-Encoding lines appear
    // joined by a comma and a blank.
    std::string_view error;
  } cases[] = {
      // a length is decimal digits alone that fit in 63 bits
      {{"HTTP/1.1 200 OK", "Content-Length: +5", ""},
       "malformed reply: invalid Content-Length \"+5\""},
      {{"HTTP/1.1 200 OK", "Content-Length: -1", ""},
       "malformed reply: invalid Content-Length \"-1\""},
      {{"HTTP/1.1 200 OK", "Content-Length: 5x", ""},
       "malformed reply: invalid Content-Length \"5x\""},
      {{"HTTP/1.1 200 OK", "Content-Length: 5, 5", ""},
       "malformed reply: invalid Content-Length \"5, 5\""},
      {{"HTTP/1.1 200 OK", "Content-Length: 5 5", ""},
       "malformed reply: invalid Content-Length \"5 5\""},
      {{"HTTP/1.1 200 OK", "Content-Length:", ""}, "malformed reply: invalid Content-Length \"\""},
      {{"HTTP/1.1 200 OK", "Content-Length: 9223372036854775808", ""},
       "malformed reply: invalid Content-Length \"9223372036854775808\""},
      {{"HTTP/1.1 200 OK", "Content-Length: 18446744073709551621", ""},
       "malformed reply: invalid Content-Length \"18446744073709551621\""},
      // libcurl decodes chunked alone
      {{"HTTP/1.1 200 OK", "Transfer-Encoding: identity", ""},
       "malformed reply: unsupported Transfer-Encoding \"identity\""},
      {{"HTTP/1.1 200 OK", "Transfer-Encoding: gzip", ""},
       "malformed reply: unsupported Transfer-Encoding \"gzip\""},
      {{"HTTP/1.1 200 OK", "Transfer-Encoding: gzip, chunked", ""},
       "malformed reply: unsupported Transfer-Encoding \"gzip, chunked\""},
      {{"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "Transfer-Encoding: gzip", ""},
       "malformed reply: unsupported Transfer-Encoding \"chunked, gzip\""},
      // libcurl frames the body by the first line of a folded field alone.
      {{"HTTP/1.1 200 OK", "Content-Length: 2", " 5", ""},
       "malformed reply: folded Content-Length header"},
      {{"HTTP/1.1 200 OK", "Content-Length:", " 5", ""},
       "malformed reply: folded Content-Length header"},
      {{"HTTP/1.1 200 OK", "content-length: 2", "\t", ""},
       "malformed reply: folded Content-Length header"},
      {{"HTTP/1.1 200 OK", "X-Before: a", " b", "Content-Length: 2", "  2", ""},
       "malformed reply: folded Content-Length header"},
      {{"HTTP/1.1 200 OK", "Transfer-Encoding:", " chunked", ""},
       "malformed reply: folded Transfer-Encoding header"},
      {{"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "\tgzip", ""},
       "malformed reply: folded Transfer-Encoding header"},
      {{"HTTP/1.1 200 OK", "TRANSFER-ENCODING: chunked", " ", ""},
       "malformed reply: folded Transfer-Encoding header"},
      {{"HTTP/1.1 200 OK", "Content-Length: 5", "Content-Length: 2", ""},
       "malformed reply: conflicting Content-Length headers"},
      {{"HTTP/1.1 200 OK", "Content-Length: 0", "Content-Length: 5", ""},
       "malformed reply: conflicting Content-Length headers"},
      {{"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "Transfer-Encoding: chunked", ""},
       "malformed reply: unsupported Transfer-Encoding \"chunked, chunked\""},
      {{"HTTP/2 404 Custom words"}, "malformed HTTP version \"HTTP/2\""},
      {{"HTTP/2 200 "}, "malformed HTTP version \"HTTP/2\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read(c.lines).error, c.error) << c.lines[0] << " " << c.lines[1];
  // Over TLS the same kind of line is accepted, and the standard phrase fills in for the missing
  // one.
  EXPECT_EQ(read({"HTTP/2 404 ", ""}, true).head.status().text, "404 Not Found");
}

// The accepted neighbours of the refused lengths.
TEST(ReplyHead, LengthsBeyondDoubt) {
  // 9223372036854775807 is 2^63 - 1, the largest length that fits and one below a refused one.
  // Leading zeros and outer blanks do no harm, and the name of the coding may be in either case.
  const std::vector<std::string_view> heads[] = {
      {"HTTP/1.1 200 OK", "Content-Length: 0", ""},
      {"HTTP/1.1 200 OK", "Content-Length:  005 ", ""},
      {"HTTP/1.1 200 OK", "Content-Length: 9223372036854775807", ""},
      {"HTTP/1.1 200 OK", "Transfer-Encoding: Chunked", ""},
  };
  for (const auto& lines : heads) {
    Read r = read(lines);
    EXPECT_EQ(r.error, "") << lines[1];
    // Having no error is not enough: the closing blank line must also have been taken as the end
    // of the head.
    EXPECT_TRUE(r.head.complete()) << lines[1];
  }
}

TEST(ReplyHead, TrailersAfterTheHeadAreIgnored) {
  Read r = read(
      {"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "Content-Length: x", "Location: /t"});
  // Read as a header field, "Content-Length: x" would be refused once the line after it showed
  // that it does not fold. No error therefore means that the trailer was passed over.
  EXPECT_EQ(r.error, "");
  EXPECT_FALSE(r.head.location());
}

}  // namespace
}  // namespace quorvandel::http
