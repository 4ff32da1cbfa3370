#pragma once
// The pieces the settings reader is built from, for the reader itself and
// its tests; the rest of the program goes through config.h.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/config.h"
#include "config/lines.h"

namespace quorvandel::config {

// Applies the lines over c, from the root section on; c.Path names the file
// in the messages. Stops at the first line in error. Records in setAt, when
// given, the line that set each key.
Result<> applyLines(LineReader& lines, Config& c, KeyLines* setAt = nullptr);

std::string_view stripComment(std::string_view line);
std::string mustString(std::string_view value);
bool mustBool(std::string_view value);
std::int64_t mustInt(std::string_view value);
Error unknown(std::string_view section, std::string_view key);

}  // namespace quorvandel::config
