#include "commands/ask.h"

#include "base/memory.h"
#include "commands/chat_request.h"
#include "commands/query.h"
#include "json/reader.h"

namespace quorvandel::commands {

namespace {

struct chatResponse {
  std::string Model;  // read, not used
  std::string Message;
  std::string Error;
};

}  // namespace

Result<> ask(const Exchange& exchange, Console& console, const std::string& model,
             const std::string& prompt) {
  auto response = postChat(exchange, model, prompt, "ask");
  if (!response) return std::unexpected(response.error());
  // A failed reply is shown as it came, its "error" key not picked out.
  auto read = successfulBody(**response);
  if (!read) return std::unexpected(read.error());
  Buffer& body = *read;
  chatResponse answer;
  reserveLarge(answer.Message, body.size());  // the answer is at most about as long as the body
  auto decoded = json::decodeBody(
      body.view(),
      {{"model", &answer.Model}, {"message", &answer.Message}, {"error", &answer.Error}});
  if (!decoded) return decoded;
  if (!answer.Error.empty()) return fail(answer.Error);
  body = Buffer();  // the answer alone is held while it is written
  return console.out(answer.Message, "\n");
}

}  // namespace quorvandel::commands
