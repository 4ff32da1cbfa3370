#pragma once
// The two text notations of the settings reader: quoted literals in values,
// and the quoting of a key inside an error message.

#include <optional>
#include <string>
#include <string_view>

namespace quorvandel::config {

// Decodes s when the whole of it is one literal: "text with escapes",
// `raw text`, or 'one character'. Anything else gives nullopt.
std::optional<std::string> unquote(std::string_view s);

// s in double quotes, with quotes, backslashes, control bytes, bytes that are
// not UTF-8 and characters that do not print written as escapes.
std::string quote(std::string_view s);

}  // namespace quorvandel::config
