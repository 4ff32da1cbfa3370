#pragma once
// Quoted literals in the values of the settings file.

#include <optional>
#include <string>
#include <string_view>

namespace quorvandel::config {

// Decodes s when the whole of it is one literal: "text with escapes",
// `raw text`, or 'one character'. Anything else gives nullopt.
std::optional<std::string> unquote(std::string_view s);

}  // namespace quorvandel::config
