#pragma once
// Where a reply's body goes as libcurl hands it over: decoded when it came
// gzip-compressed, and held until the reader takes it. A reader that takes
// it piece by piece is handed what has arrived, and holds the server back
// once enough waits unread; one that takes it whole gets it in a buffer of
// its own, which grows only as bytes arrive.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/memory.h"
#include "http/gzip.h"

namespace quorvandel::http {

class BodySink {
 public:
  using Clock = std::chrono::steady_clock;

  // Body bytes held for a slow piecewise reader.
  static constexpr std::size_t kHeld = std::size_t{1} << 20;

  // Decoding stops at the deadline, however much input is left: a few
  // compressed bytes can stand for a great many.
  explicit BodySink(Clock::time_point deadline, std::size_t held = kHeld);

  // Takes the next bytes of the body, gzip data when `gzip`. False when
  // none were taken because the piecewise reader is behind: they are to be
  // handed again once it has read. An error that ranOutOfTime when the
  // deadline passed while they were decoded.
  Result<bool> take(std::string_view bytes, bool gzip);

  // The reader of pieces is done with what it was handed, before it waits
  // for more. Returns whether bytes were refused meanwhile, which libcurl is
  // then to hand again.
  bool release();

  // Whether bytes wait to be handed over.
  bool waiting() const { return !held_.empty() && !handedOver_; }

  // The bytes that arrived since the last release, for the reader of
  // pieces; valid until the next release.
  std::string_view handOver();

  // The reader of the whole body: what is held, and all that follows, goes
  // into out, until the body ends.
  void collectInto(Buffer& out);

  // The body has ended: its gzip data must have ended with a member.
  Result<> finish() const;

 private:
  Clock::time_point deadline_;
  std::size_t heldLimit_;
  std::unique_ptr<GzipDecoder> gunzip_;
  Buffer held_;
  Buffer* into_ = &held_;
  bool handedOver_ = false;  // held_ was handed over and is done with at the next release
  bool refused_ = false;
};

}  // namespace quorvandel::http
