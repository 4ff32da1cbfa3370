// A reply head as any server may send it, handed over line by line as
// libcurl does: interim heads, folded fields, duplicates, trailers.

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz.h"
#include "http/reply_head.h"

namespace {

struct Outcome {
  std::string error;  // "" when every line was taken
  bool complete = false;
  int code = 0;
  std::string text;
  std::optional<std::string> location;
  bool gzip = false, redirects = false;
  bool operator==(const Outcome&) const = default;
};

// Takes the lines, each ended by lineEnd.
Outcome read(const std::vector<std::string_view>& lines, bool overTLS, std::string_view lineEnd) {
  quorvandel::http::ReplyHead head(overTLS);
  Outcome o;
  for (std::string_view line : lines) {
    if (auto taken = head.take(std::string(line) + std::string(lineEnd)); !taken) {
      o.error = taken.error().message();
      break;
    }
  }
  o.complete = head.complete();
  o.code = head.status().code;
  o.text = head.status().text;
  o.location = head.location();
  o.gzip = head.gzip();
  o.redirects = head.redirects();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool overTLS = data[0] & 1;
  std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> lines;
  while (!payload.empty()) {
    std::size_t end = payload.find('\n');
    std::string_view line = payload.substr(0, end);
    while (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    payload.remove_prefix(end == std::string_view::npos ? payload.size() : end + 1);
  }
  const Outcome o = read(lines, overTLS, "\r\n");
  // A line end is a line end, with or without its carriage return.
  FUZZ_CHECK(o == read(lines, overTLS, "\n"));
  // An error is one line of text, whatever bytes the server sent.
  for (char ch : o.error) FUZZ_CHECK(!quorvandel::isASCIIControl(ch));
  FUZZ_CHECK(o.error.empty() || o.error.starts_with("malformed "));
  if (o.redirects) {
    FUZZ_CHECK(o.complete && o.location);
    FUZZ_CHECK(o.code == 301 || o.code == 302 || o.code == 303 || o.code == 307 || o.code == 308);
  }
  FUZZ_CHECK(!o.location || !o.location->empty());  // an empty Location is none
  return 0;
}
