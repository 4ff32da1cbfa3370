/*
 * Inflates a gzip body piece by piece into the caller's buffer, one bounded step at a time,
 * looking at the clock before each step. The zlib state lives on between feed calls, so a piece
 * may end anywhere in a member. One flag, set at a member's end and cleared when input of the next
 * is taken, lets finish tell a complete body from a cut one.
 */
#include "http/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "http/failure.h"

namespace quorvandel::http {

namespace {

constexpr int kGzipOnly = 15 + 16;  // largest window, gzip header required
// Decoded bytes between two looks at the clock; at memory speed a step
// takes about a millisecond.
constexpr std::size_t kStep = std::size_t{1} << 20;
constexpr std::size_t kLeastRoom = std::size_t{64} << 10;

}  // namespace

GzipDecoder::GzipDecoder(Clock::time_point deadline) : deadline_(deadline) {}

GzipDecoder::~GzipDecoder() = default;

void GzipDecoder::End::operator()(z_stream_s* z) const {
  inflateEnd(z);
  delete z;
}

Result<> GzipDecoder::open() {
  auto z = std::make_unique<z_stream>();
  if (int rc = inflateInit2(z.get(), kGzipOnly); rc != Z_OK)
    return fail(std::string("gzip: ") + (z->msg ? z->msg : zError(rc)));
  // Handed over only once set up, because End calls inflateEnd on what z_ holds.
  z_.reset(z.release());
  return {};
}

Result<> GzipDecoder::feed(std::string_view in, Buffer& out) {
  if (!z_)
    if (auto opened = open(); !opened) return std::unexpected(opened.error());
  z_stream& z = *z_;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  while (z.avail_in > 0) {
    if (Clock::now() >= deadline_)
      return fail(Error("deadline passed").with(Failure{.what = Failed::TimeLimit}));
    // One member may follow another; each starts afresh.
    if (atMemberStart_ && z.total_in > 0) inflateReset(&z);
    // Cleared before inflate runs, so even one byte of a further member makes finish fail until
    // that member ends.
    atMemberStart_ = false;
    auto room = out.room(kLeastRoom);
    if (!room) return std::unexpected(room.error());
    uInt space = static_cast<uInt>(std::min(room->size(), kStep));
    z.next_out = reinterpret_cast<Bytef*>(room->data());
    z.avail_out = space;
    uInt before = z.avail_in;
    int rc = inflate(&z, Z_SYNC_FLUSH);
    // Committed before rc is looked at, so bytes decoded ahead of an error stay in out.
    out.commit(space - z.avail_out);
    if (rc == Z_STREAM_END) {
      atMemberStart_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return fail(std::string("gzip: ") + (z.msg ? z.msg : "invalid compressed data"));
    } else if (z.avail_in == before && z.avail_out == space) {
      return fail("gzip: invalid compressed data");  // no progress is possible
    }
  }
  return {};
}

Result<> GzipDecoder::finish() const {
  if (!atMemberStart_) return fail("gzip: unexpected end of compressed data");
  return {};
}

}  // namespace quorvandel::http
