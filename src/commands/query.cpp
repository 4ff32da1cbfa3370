#include "commands/query.h"

#include <utility>

#include "base/output.h"
#include "base/waiting.h"

namespace quorvandel::commands {

bool succeeded(int code) { return code >= 200 && code <= 299; }

Error failureForm(std::string_view statusText, std::string_view body) {
  std::string message(statusText);
  message += ": ";
  message += body;
  return Error(std::move(message));
}

Result<Buffer> successfulBody(http::Response& response) {
  Buffer body;
  if (auto read = response.readAll(body); !read) return std::unexpected(read.error());
  if (!succeeded(response.code()))
    return std::unexpected(failureForm(response.statusText(), body.view()));
  return body;
}

Result<> printGet(const Exchange& exchange) {
  startWaiting("the server", exchange.limit);
  auto response = http::send({.url = exchange.url,
                              .timeout = exchange.limit,
                              .environment = exchange.environment,
                              .whileWaiting = tickWaiting});
  if (!response) return std::unexpected(response.error());
  auto body = successfulBody(*response);
  if (!body) return std::unexpected(body.error());
  return writeOut(body->view(), "\n");
}

}  // namespace quorvandel::commands
