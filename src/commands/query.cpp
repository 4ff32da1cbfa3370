#include "commands/query.h"

#include <utility>

namespace quorvandel::commands {

bool succeeded(int code) { return code >= 200 && code <= 299; }

Error failureForm(int code, std::string_view statusText, std::string_view body) {
  std::string message(statusText);
  message += ": ";
  message += body;
  return Error(std::move(message), Error::Kind::Status, code);
}

Result<Buffer> successfulBody(http::Response& response) {
  Buffer body;
  if (auto read = response.readAll(body); !read) return std::unexpected(read.error());
  if (!succeeded(response.code()))
    return std::unexpected(failureForm(response.code(), response.statusText(), body.view()));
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
