/*
 * Takes the error number as an argument, so later calls that change errno cannot alter the reason.
 */
#include "base/error.h"

#include <cstring>

namespace quorvandel {

Error systemError(const std::string& what, int err) {
  return Error(what + ": " + std::strerror(err));
}

}  // namespace quorvandel
