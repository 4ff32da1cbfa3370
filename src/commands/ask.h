#pragma once
// ask: the prompt posted to the chat endpoint, and the model's whole answer
// printed once it has arrived.

#include <string>

#include "base/console.h"
#include "base/error.h"
#include "commands/exchange.h"

namespace quorvandel::commands {

Result<> ask(const Exchange& exchange, Console& console, const std::string& model,
             const std::string& prompt);

}  // namespace quorvandel::commands
