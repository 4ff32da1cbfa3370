#include "commands/chat_request.h"

#include <utility>

#include "base/text.h"
#include "base/waiting.h"
#include "json/writer.h"

namespace quorvandel::commands {

Result<http::Response> postChat(std::string url, std::string_view model, std::string_view prompt,
                                std::string_view command, const http::Environment& environment) {
  std::string_view trimmed = trim(prompt);
  if (trimmed.empty()) return fail(std::string(command) + " requires a prompt");
  chatRequest chat{.Message = std::string(trimmed), .Model = std::string(model)};
  constexpr std::chrono::seconds kLimit = std::chrono::minutes(5);
  startWaiting(model.empty() ? "the answer" : "the answer of " + chat.Model, kLimit);
  return http::send(
      {.method = http::Method::Post,
       .url = std::move(url),
       .contentType = "application/json",
       .body = json::writeObject({{.key = "message", .value = chat.Message},
                                  {.key = "model", .value = chat.Model, .omitEmpty = true}}),
       .timeout = kLimit,
       .environment = environment,
       .whileWaiting = tickWaiting});
}

}  // namespace quorvandel::commands
