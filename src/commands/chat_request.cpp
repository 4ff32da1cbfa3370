/*
 * Trims the prompt first, so that a blank one fails before the exchange is touched, then copies
 * both strings into a record whose fields become the JSON body.
 */
#include "commands/chat_request.h"

#include <utility>

#include "base/text.h"
#include "json/writer.h"

namespace quorvandel::commands {

namespace {

struct chatRequest {
  std::string Message;
  std::string Model;  // left out of the JSON when empty
};

}  // namespace

Result<Reply> postChat(const Exchange& exchange, std::string_view model, std::string_view prompt,
                       std::string_view command) {
  std::string_view trimmed = trim(prompt);
  if (trimmed.empty()) return fail(std::string(command) + " requires a prompt");
  chatRequest chat{.Message = std::string(trimmed), .Model = std::string(model)};
  // An empty model drops its key as well: "hi" without a model posts {"message":"hi"}.
  return exchange.post(
      "application/json",
      json::writeObject({{.key = "message", .value = chat.Message},
                         {.key = "model", .value = chat.Model, .omitEmpty = true}}));
}

}  // namespace quorvandel::commands
