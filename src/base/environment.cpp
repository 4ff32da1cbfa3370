/*
 * Turns getenv's null into an empty view; the view borrows the environment's own memory.
 */
#include "base/environment.h"

#include <cstdlib>

namespace quorvandel {

std::string_view environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace quorvandel
