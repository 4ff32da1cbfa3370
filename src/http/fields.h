#pragma once
// Values of reply header fields whose reading decides where a reply ends.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvandel::http {

// A Content-Length value: decimal digits alone (RFC 9110 section 8.6) that
// fit in 63 bits. No sign, no blank, no list, no empty value.
std::optional<std::int64_t> parseContentLength(std::string_view value);

}  // namespace quorvandel::http
