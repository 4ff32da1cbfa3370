#pragma once
// chat: the prompt posted to the streaming endpoint, and the answer printed
// piece by piece as the model writes it.

#include <string>

#include "base/console.h"
#include "base/error.h"
#include "commands/exchange.h"

namespace quorvandel::commands {

Result<> chat(const Exchange& exchange, Console& console, const std::string& model,
              const std::string& prompt);

}  // namespace quorvandel::commands
