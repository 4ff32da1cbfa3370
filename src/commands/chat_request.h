#pragma once
// The request both chat commands send: the prompt, trimmed, and the model,
// as one compact JSON object posted to the server.

#include <string_view>

#include "base/error.h"
#include "commands/exchange.h"

namespace quorvandel::commands {

// Posts the prompt and the model over the exchange. A blank prompt sends
// nothing and fails with "<command> requires a prompt".
Result<Reply> postChat(const Exchange& exchange, std::string_view model, std::string_view prompt,
                       std::string_view command);

}  // namespace quorvandel::commands
