#pragma once

#include <string>
#include <string_view>

namespace quorvandel {

// s in double quotes, as error messages show outside text: quotes and
// backslashes escaped, control bytes, bytes that are not UTF-8 and
// characters that do not print written as escapes, the rest as it is.
std::string quote(std::string_view s);

}  // namespace quorvandel
