#include "http/gzip.h"

namespace quorvandel::http {

namespace {

constexpr int kGzipOnly = 15 + 16;  // largest window, gzip header required

}  // namespace

GzipDecoder::GzipDecoder() { inflateInit2(&z_, kGzipOnly); }

GzipDecoder::~GzipDecoder() { inflateEnd(&z_); }

Result<> GzipDecoder::feed(std::string_view in, std::string& out) {
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z_.avail_in = static_cast<uInt>(in.size());
  while (z_.avail_in > 0) {
    // One member may follow another; each starts afresh.
    if (atMemberStart_ && z_.total_in > 0) inflateReset(&z_);
    atMemberStart_ = false;
    char chunk[64 * 1024];
    z_.next_out = reinterpret_cast<Bytef*>(chunk);
    z_.avail_out = sizeof chunk;
    uInt before = z_.avail_in;
    int rc = inflate(&z_, Z_SYNC_FLUSH);
    out.append(chunk, sizeof chunk - z_.avail_out);
    if (rc == Z_STREAM_END) {
      atMemberStart_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return fail(std::string("gzip: ") + (z_.msg ? z_.msg : "invalid compressed data"));
    } else if (z_.avail_in == before && z_.avail_out == sizeof chunk) {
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
