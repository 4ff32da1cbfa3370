#pragma once
// The process environment. Only the entry and the rule that finds the
// settings file read it, and they read it here.

#include <string_view>

namespace quorvandel {

// The value of the environment variable, "" when it is unset.
std::string_view environmentValue(const char* name);

}  // namespace quorvandel
