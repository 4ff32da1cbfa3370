#include "config/lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace quorvandel::config {

namespace {

// Room for the longest line and a few more after it, so that most reads
// bring in many lines.
constexpr std::size_t kBufSize = 4 * (LineReader::kMaxLine + 1);

std::unexpected<Error> tooLong() {
  return fail("line too long: a settings line holds at most " +
              std::to_string(LineReader::kMaxLine) + " bytes");
}

}  // namespace

LineReader::LineReader(std::string_view bytes, std::uint64_t firstLine)
    : pending_(bytes), number_(firstLine - 1) {}

LineReader::LineReader(int fd, std::string path)
    : eof_(false),
      fd_(fd),
      path_(std::move(path)),
      buf_(std::make_unique_for_overwrite<char[]>(kBufSize)) {}

Result<std::optional<std::string_view>> LineReader::next() {
  for (;;) {
    if (std::size_t lf = pending_.find('\n'); lf != std::string_view::npos) {
      if (lf > kMaxLine) return tooLong();
      std::string_view line = pending_.substr(0, lf);
      pending_.remove_prefix(lf + 1);
      return take(line);
    }
    if (pending_.size() > kMaxLine) return tooLong();
    if (eof_) {
      if (pending_.empty()) return std::nullopt;
      return take(std::exchange(pending_, {}));
    }
    if (auto filled = fill(); !filled) return std::unexpected(filled.error());
  }
}

// Counts the line, and hands it out without its carriage return.
std::optional<std::string_view> LineReader::take(std::string_view line) {
  ++number_;
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Moves the unfinished line to the front of the buffer and reads after it.
Result<> LineReader::fill() {
  if (!pending_.empty()) std::memmove(buf_.get(), pending_.data(), pending_.size());
  pending_ = {buf_.get(), pending_.size()};
  for (;;) {
    ssize_t n = ::read(fd_, buf_.get() + pending_.size(), kBufSize - pending_.size());
    if (n >= 0) {
      eof_ = n == 0;
      pending_ = {buf_.get(), pending_.size() + static_cast<std::size_t>(n)};
      return {};
    }
    if (errno != EINTR) return std::unexpected(systemError("read " + path_, errno));
  }
}

}  // namespace quorvandel::config
