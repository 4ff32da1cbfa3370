#include "http/gzip.h"

#include <algorithm>

namespace quorvandel::http {

namespace {

constexpr int kGzipOnly = 15 + 16;  // largest window, gzip header required
// Decoded bytes between two looks at the clock; at memory speed a step
// takes about a millisecond.
constexpr std::size_t kStep = std::size_t{1} << 20;
constexpr std::size_t kLeastRoom = std::size_t{64} << 10;

}  // namespace

GzipDecoder::GzipDecoder(Clock::time_point deadline) : deadline_(deadline) {
  inflateInit2(&z_, kGzipOnly);
}

GzipDecoder::~GzipDecoder() { inflateEnd(&z_); }

Result<bool> GzipDecoder::feed(std::string_view in, Buffer& out) {
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z_.avail_in = static_cast<uInt>(in.size());
  while (z_.avail_in > 0) {
    if (Clock::now() >= deadline_) return false;
    // One member may follow another; each starts afresh.
    if (atMemberStart_ && z_.total_in > 0) inflateReset(&z_);
    atMemberStart_ = false;
    auto room = out.room(kLeastRoom);
    if (!room) return std::unexpected(room.error());
    uInt space = static_cast<uInt>(std::min(room->size(), kStep));
    z_.next_out = reinterpret_cast<Bytef*>(room->data());
    z_.avail_out = space;
    uInt before = z_.avail_in;
    int rc = inflate(&z_, Z_SYNC_FLUSH);
    out.commit(space - z_.avail_out);
    if (rc == Z_STREAM_END) {
      atMemberStart_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return fail(std::string("gzip: ") + (z_.msg ? z_.msg : "invalid compressed data"));
    } else if (z_.avail_in == before && z_.avail_out == space) {
      return fail("gzip: invalid compressed data");  // no progress is possible
    }
  }
  return true;
}

Result<> GzipDecoder::finish() const {
  if (!atMemberStart_) return fail("gzip: unexpected end of compressed data");
  return {};
}

}  // namespace quorvandel::http
