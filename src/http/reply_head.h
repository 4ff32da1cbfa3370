#pragma once
// A reply's head as libcurl hands it over, line by line: any interim 1xx
// heads first, then the final one. Read here is what the client needs of it:
// the status, and the fields that decide how long the body is, how it is
// coded and where the reply leads. Where two readers of the head could take
// it differently, it is refused as malformed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/status_line.h"

namespace quorvandel::http {

class ReplyHead {
 public:
  // Only a reply over TLS can be an HTTP/2 one: no other way of asking for
  // HTTP/2 is offered.
  ReplyHead() = default;
  explicit ReplyHead(bool overTLS) : overTLS_(overTLS) {}

  // One line, with or without its line end. Lines after the final head
  // (trailers) are ignored. An error makes the reply malformed.
  Result<> take(std::string_view line);

  // The blank line that ends the final head has arrived.
  bool complete() const { return complete_; }
  const Status& status() const { return status_; }
  // The Location to follow: the first that is not empty.
  const std::optional<std::string>& location() const { return location_; }
  bool gzip() const { return gzip_; }
  // A redirect the client follows: 301, 302, 303, 307 or 308, and a Location.
  bool redirects() const;

 private:
  Result<> startBlock(std::string_view line);
  Result<> endBlock();
  Result<> field(std::string_view name, std::string_view value);
  Result<> takeHeld();

  bool overTLS_ = false;
  bool inBlock_ = false;
  bool complete_ = false;
  Status status_;
  // A field line is held until the next line shows whether it goes on
  // (obsolete line folding); its continuation joins it with a blank.
  std::optional<std::string> held_;
  std::optional<std::string> location_;
  bool gzip_ = false;
  bool codingSeen_ = false;
  std::int64_t contentLength_ = -1;
  std::string transferCodings_;  // every Transfer-Encoding value, joined
};

}  // namespace quorvandel::http
