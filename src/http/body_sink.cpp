/*
 * Bytes flow through into_, which is held_ until collectInto points it at the caller's buffer;
 * piecewise reading alternates handOver and release.
 */
#include "http/body_sink.h"

#include <utility>

namespace quorvandel::http {

BodySink::BodySink(Clock::time_point deadline, std::size_t held)
    : deadline_(deadline), heldLimit_(held) {}

Result<bool> BodySink::take(std::string_view bytes, bool gzip) {
  // A reader that falls behind holds the server back instead of memory
  // growing; the whole-body reader takes everything.
  if (into_ == &held_ && held_.size() >= heldLimit_) {
    // Only what is already held counts, so a piece may overshoot: limit 4 with 3 held still takes
    // 10 more.
    refused_ = true;
    return false;
  }
  if (!gzip) {
    if (auto kept = into_->append(bytes); !kept) return std::unexpected(kept.error());
    return true;
  }
  if (!gunzip_) gunzip_ = std::make_unique<GzipDecoder>(deadline_);
  if (auto decoded = gunzip_->feed(bytes, *into_); !decoded)
    return std::unexpected(decoded.error());
  return true;
}

bool BodySink::release() {
  if (handedOver_) held_.clear();
  handedOver_ = false;
  return std::exchange(refused_, false);
}

std::string_view BodySink::handOver() {
  handedOver_ = true;
  return held_.view();
}

// Call release first, or bytes already handed over are moved into out again; out must outlive
// every later take.
void BodySink::collectInto(Buffer& out) {
  out = std::move(held_);
  held_ = Buffer();
  into_ = &out;
}

Result<> BodySink::finish() const {
  if (gunzip_) return gunzip_->finish();
  return {};
}

}  // namespace quorvandel::http
