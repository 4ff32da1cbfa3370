#pragma once
// Decoding of gzip replies. libcurl's own decoder takes a truncated gzip
// stream for a complete one, so the client asks for gzip itself and decodes
// here, where the end of the data is checked.

#include <zlib.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvandel::http {

class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes the next piece of the body and appends what it yields to out
  // at once: a piece flushed by the server is readable before the next arrives.
  Result<> feed(std::string_view in, std::string& out);

  // The body has ended: fails unless it ended at the end of a gzip member
  // (an empty body counts as an empty reply).
  Result<> finish() const;

 private:
  z_stream z_{};
  bool atMemberStart_ = true;  // nothing of the current member read yet
};

}  // namespace quorvandel::http
