#include "http/reply_head.h"

#include <charconv>

#include "base/quote.h"
#include "base/text.h"

namespace quorvandel::http {

namespace {

std::string_view withoutLineEnd(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The name of a field line that decides where the body ends, as messages
// write it; libcurl reads these fields itself, by their first line alone.
std::optional<std::string_view> framingField(std::string_view line) {
  std::string_view name = line.substr(0, line.find(':'));
  for (std::string_view framing : {"Content-Length", "Transfer-Encoding"})
    if (equalsIgnoringCase(name, framing)) return framing;
  return std::nullopt;
}

// A Content-Length value: decimal digits alone (RFC 9110 section 8.6) that
// fit in 63 bits. No sign, no blank, no list, no empty value.
std::optional<std::int64_t> parseContentLength(std::string_view value) {
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

}  // namespace

bool ReplyHead::redirects() const {
  const int code = status_.code;
  const bool followed = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
  return complete_ && followed && location_;
}

Result<> ReplyHead::take(std::string_view line) {
  if (complete_) return {};
  std::string_view text = withoutLineEnd(line);
  if (!inBlock_) return startBlock(text);
  if (!text.empty() && isBlank(text.front())) {
    // A line that starts with a blank goes on with the field before it. One
    // right after the status line belongs to no field and is passed over.
    if (!held_) return {};
    if (auto framing = framingField(*held_))
      return fail("malformed reply: folded " + std::string(*framing) + " header");
    held_->append(" ").append(trimBlanks(text));
    return {};
  }
  if (auto taken = takeHeld(); !taken) return taken;
  if (text.empty()) return endBlock();
  held_ = text;
  return {};
}

// The first line of a head starts it afresh.
Result<> ReplyHead::startBlock(std::string_view line) {
  auto status = parseStatusLine(line, overTLS_);
  if (!status) return std::unexpected(status.error());
  *this = ReplyHead(overTLS_);
  status_ = std::move(*status);
  inBlock_ = true;
  return {};
}

// An interim reply comes before the final one; 101 ends HTTP on this
// connection, so it is the final reply and what follows is its body.
Result<> ReplyHead::endBlock() {
  inBlock_ = false;
  const int code = status_.code;
  complete_ = !(code >= 100 && code < 200 && code != 101);
  return {};
}

Result<> ReplyHead::takeHeld() {
  if (!held_) return {};
  std::string line = std::move(*held_);
  held_.reset();
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return {};
  std::string_view text = line;
  return field(text.substr(0, colon), trimBlanks(text.substr(colon + 1)));
}

// Of a field that holds one value the first one counts. The length of the
// body must be beyond doubt.
Result<> ReplyHead::field(std::string_view name, std::string_view value) {
  if (equalsIgnoringCase(name, "location")) {
    // An empty Location names nothing to follow.
    if (!location_ && !value.empty()) location_ = value;
  } else if (equalsIgnoringCase(name, "content-encoding")) {
    if (!codingSeen_) gzip_ = equalsIgnoringCase(value, "gzip");
    codingSeen_ = true;
  } else if (equalsIgnoringCase(name, "content-length")) {
    auto length = parseContentLength(value);
    if (!length) return fail("malformed reply: invalid Content-Length " + quote(value));
    if (contentLength_ >= 0 && contentLength_ != *length)
      return fail("malformed reply: conflicting Content-Length headers");
    contentLength_ = *length;
  } else if (equalsIgnoringCase(name, "transfer-encoding")) {
    // libcurl decodes chunked alone and would read any other coding as it
    // came, to the end of the connection.
    transferCodings_ += transferCodings_.empty() ? value : ", " + std::string(value);
    if (!equalsIgnoringCase(transferCodings_, "chunked"))
      return fail("malformed reply: unsupported Transfer-Encoding " + quote(transferCodings_));
  }
  return {};
}

}  // namespace quorvandel::http
