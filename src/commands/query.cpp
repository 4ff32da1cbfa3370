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

Result<> printGet(const std::string& url, const http::Environment& environment) {
  constexpr std::chrono::seconds kLimit{15};
  startWaiting("the server", kLimit);
  auto response = http::send(
      {.url = url, .timeout = kLimit, .environment = environment, .whileWaiting = tickWaiting});
  if (!response) return std::unexpected(response.error());
  auto body = successfulBody(*response);
  if (!body) return std::unexpected(body.error());
  return writeOut(body->view(), "\n");
}

}  // namespace quorvandel::commands
