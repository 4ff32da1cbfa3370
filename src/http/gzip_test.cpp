/*
 * Checks the decoder against bodies compressed here with zlib. One helper makes a gzip member;
 * another feeds data in fixed-size pieces to a fresh decoder, then calls finish, and returns the
 * first error from either. The deadline test drives the decoder itself, since the helper sets no
 * time limit.
 */
#include "http/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "http/failure.h"

namespace quorvandel::http {
namespace {

std::string gzipped(std::string_view text) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Room for the whole member, since deflate is called just once, with Z_FINISH.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Decodes data fed in pieces of the given size.
Result<std::string> decode(std::string_view data, std::size_t piece) {
  GzipDecoder d;
  Buffer out;
  for (std::size_t i = 0; i < data.size(); i += piece) {
    auto r = d.feed(data.substr(i, piece), out);
    if (!r) return std::unexpected(r.error());
  }
  if (auto r = d.finish(); !r) return std::unexpected(r.error());
  return std::string(out.view());
}

TEST(Gzip, DecodesWholeAndInPieces) {
  std::string text(100000, 'x');
  // Letters at every seventh place break up the run, so misplaced output would show.
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  std::string data = gzipped(text);
  for (std::size_t piece : {data.size(), std::size_t{1}, std::size_t{1000}}) {
    auto got = decode(data, piece);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, text);
  }
}

TEST(Gzip, MembersFollowingEachOther) {
  auto got = decode(gzipped("one ") + gzipped("two"), 3);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "one two");
}

TEST(Gzip, EmptyBodyIsEmpty) {
  // No piece is fed, so finish alone decides.
  auto got = decode("", 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
}

TEST(Gzip, DamagedAndTruncatedDataFail) {
  std::string data = gzipped(std::string(5000, 'z') + "tail");
  // The trailer is eight bytes, checksum then length: these cuts lose its last byte, all of it,
  // and everything but the member's first byte.
  for (std::size_t cut : {std::size_t{1}, std::size_t{8}, data.size() - 1}) {
    auto got = decode(data.substr(0, data.size() - cut), 16);
    ASSERT_FALSE(got) << cut;
    EXPECT_EQ(got.error().message(), "gzip: unexpected end of compressed data");
  }
  std::string crc = data;
  // The checksum fills the places eight to five from the end, so this flips one of its bits.
  crc[crc.size() - 6] ^= 1;
  auto bad = decode(crc, 64);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "gzip: incorrect data check");
  auto notGzip = decode("plain text", 64);
  ASSERT_FALSE(notGzip);
  EXPECT_EQ(notGzip.error().message(), "gzip: incorrect header check");
}

TEST(Gzip, StopsAtTheDeadlineInsideOnePiece) {
  // 512 MiB once decoded, in one piece of about half a megabyte.
  std::string member = gzipped(std::string(16 << 20, '\0'));
  std::string data;
  for (int i = 0; i < 32; ++i) data += member;
  GzipDecoder d(GzipDecoder::Clock::now() + std::chrono::milliseconds(20));
  Buffer out;
  auto fed = d.feed(data, out);
  ASSERT_FALSE(fed);
  EXPECT_TRUE(ranOutOfTime(fed.error()));
  // Output short of the full size shows that decoding stopped midway.
  EXPECT_LT(out.size(), std::size_t{512} << 20);
}

}  // namespace
}  // namespace quorvandel::http
