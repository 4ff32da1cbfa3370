#pragma once
// The two ways of talking to the model: ask prints the whole answer once it
// has arrived, chat prints it piece by piece as it is written. Each posts
// the prompt to the endpoint at url.

#include <string>

#include "base/error.h"
#include "commands/query.h"

namespace quorvandel::commands {

Result<> ask(const Exchange& exchange, Console& console, const std::string& model,
             const std::string& prompt);
Result<> chat(const Exchange& exchange, Console& console, const std::string& model,
              const std::string& prompt);

}  // namespace quorvandel::commands
