/*
 * Judges a reply by its status once its body is read, and turns it into either that body or an
 * error. printGet chains these steps after one GET and returns at the first that fails.
 */
#include "commands/query.h"

#include <utility>

namespace quorvandel::commands {

bool succeeded(int code) { return code >= 200 && code <= 299; }

Error failureForm(const http::Response& response, std::string_view body) {
  std::string message = response.statusText();
  message += ": ";
  message += body;
  // The code and body also travel as a detail, so a caller need not parse them out of the message.
  return Error(std::move(message))
      .with(ServerStatus{.code = response.code(), .body = std::string(body)})
      .with(response.route());
}

Result<Buffer> successfulBody(http::Response& response) {
  Buffer body;
  if (auto read = response.readAll(body); !read) return std::unexpected(read.error());
  if (!succeeded(response.code())) return std::unexpected(failureForm(response, body.view()));
  return body;
}

Result<> printGet(const Exchange& exchange, Console& console) {
  auto response = exchange.get();
  if (!response) return std::unexpected(response.error());
  auto body = successfulBody(**response);
  if (!body) return std::unexpected(body.error());
  return console.out(body->view(), "\n");
}

}  // namespace quorvandel::commands
