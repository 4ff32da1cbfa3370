#include "commands/query.h"

#include "base/memory.h"
#include "base/output.h"
#include "http/client.h"

namespace quorvandel::commands {

bool succeeded(int code) { return code >= 200 && code <= 299; }

Error failureForm(std::string_view statusText, std::string_view body) {
  std::string message(statusText);
  message += ": ";
  message += body;
  return Error(std::move(message));
}

Result<> printGet(const std::string& url) {
  http::Request request;
  request.url = url;
  request.timeout = std::chrono::seconds(15);
  auto response = http::send(std::move(request));
  if (!response) return std::unexpected(response.error());
  // The whole body is read before the status is looked at, so a broken
  // body is reported whatever the status.
  Buffer body;
  if (auto read = response->readAll(body); !read) return read;
  if (!succeeded(response->code()))
    return std::unexpected(failureForm(response->statusText(), body.view()));
  return writeOut(body.view(), "\n");
}

}  // namespace quorvandel::commands
