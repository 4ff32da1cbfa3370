#pragma once
// Decoding of gzip replies. libcurl's own decoder takes a truncated gzip
// stream for a complete one, so the client asks for gzip itself and decodes
// here, where the end of the data is checked.

#include <chrono>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/memory.h"

struct z_stream_s;  // zlib's, kept out of this header

namespace quorvandel::http {

class GzipDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  // A few compressed bytes can stand for a great many decoded ones, so
  // decoding stops at the deadline however much input is left.
  explicit GzipDecoder(Clock::time_point deadline = Clock::time_point::max());
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes the next piece of the body and appends what it yields to out
  // at once: a piece flushed by the server is readable before the next
  // arrives. An error that ranOutOfTime (http/failure.h) when the deadline
  // passed before the piece was decoded. zlib is set up at the first piece;
  // that failing fails it.
  Result<> feed(std::string_view in, Buffer& out);

  // The body has ended: fails unless it ended at the end of a gzip member
  // (an empty body counts as an empty reply).
  Result<> finish() const;

 private:
  struct End {
    void operator()(z_stream_s* z) const;
  };
  Result<> open();

  std::unique_ptr<z_stream_s, End> z_;
  bool atMemberStart_ = true;  // nothing of the current member read yet
  Clock::time_point deadline_;
};

}  // namespace quorvandel::http
