/*
 * Reads a length strictly, giving no value for anything else.
 */
#include "http/fields.h"

#include <charconv>

namespace quorvandel::http {

std::optional<std::int64_t> parseContentLength(std::string_view value) {
  // from_chars alone would take "-5".
  if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Catches overflow: 9223372036854775808 is one too many.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

}  // namespace quorvandel::http
