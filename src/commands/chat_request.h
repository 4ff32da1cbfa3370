#pragma once
// The request both chat commands send: the prompt, trimmed, and the model,
// as one compact JSON object posted to the server.

#include <string>
#include <string_view>

#include "base/error.h"
#include "http/client.h"

namespace quorvandel::commands {

struct chatRequest {
  std::string Message;
  std::string Model;  // left out of the JSON when empty
};

// Posts the prompt to url with the chat client's five-minute limit. A blank
// prompt sends nothing and fails with "<command> requires a prompt".
Result<http::Response> postChat(std::string url, std::string_view model, std::string_view prompt,
                                std::string_view command, const http::Environment& environment);

}  // namespace quorvandel::commands
