#pragma once
// The process environment. Only the entry reads it, once, and it reads it
// here.

#include <string_view>

namespace quorvandel {

// The value of the environment variable, "" when it is unset.
std::string_view environmentValue(const char* name);

}  // namespace quorvandel
