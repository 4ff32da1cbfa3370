#include "commands/chat_request.h"

#include "base/text.h"
#include "json/writer.h"

namespace quorvandel::commands {

Result<http::Response> postChat(std::string url, std::string_view model, std::string_view prompt,
                                std::string_view command) {
  std::string_view trimmed = trim(prompt);
  if (trimmed.empty()) return fail(std::string(command) + " requires a prompt");
  chatRequest chat{std::string(trimmed), std::string(model)};
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.contentType = "application/json";
  request.body = json::writeObject({{"message", chat.Message}, {"model", chat.Model, true}});
  request.timeout = std::chrono::minutes(5);
  return http::send(std::move(request));
}

}  // namespace quorvandel::commands
