#pragma once
// The lines of a settings file, read from an open file or taken from bytes
// already in memory. Lines end at a line feed; a carriage return right before
// it, or at the very end of a last line without one, is dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quorvandel::config {

class LineReader {
 public:
  static constexpr std::size_t kMaxLine = 65535;  // bytes before the line feed

  // The first line is numbered firstLine: a test of the counter need not
  // feed billions of lines to reach its top.
  explicit LineReader(std::string_view bytes, std::uint64_t firstLine = 1);
  // Reads through one fixed buffer, so that memory stays bounded whatever
  // the file holds. path names the file in a read error.
  LineReader(int fd, std::string path);

  // The next line without its line end; nullopt after the last line. The
  // line stays valid until the next call.
  Result<std::optional<std::string_view>> next();
  // The number of the line that next() handed out last.
  std::uint64_t number() const { return number_; }

 private:
  Result<> fill();
  std::optional<std::string_view> take(std::string_view line);

  std::string_view pending_;  // taken in and not yet handed out
  std::uint64_t number_ = 0;
  bool eof_ = true;
  int fd_ = -1;
  std::string path_;
  std::unique_ptr<char[]> buf_;
};

}  // namespace quorvandel::config
