/*
 * Fills a request from the exchange's own fields, hands it to the transport and returns the
 * transport's reply or error as it came.
 */
#include "commands/exchange.h"

#include <utility>

namespace quorvandel::commands {

Result<Reply> Exchange::get() const {
  // Names no method: a request is a GET unless told otherwise.
  return transport.send(
      {.url = url, .limits = limits, .environment = environment, .waiting = waiting});
}

Result<Reply> Exchange::post(std::string contentType, std::string body) const {
  return transport.send({.method = http::Method::Post,
                         .url = url,
                         .contentType = std::move(contentType),
                         .body = std::move(body),
                         .limits = limits,
                         .environment = environment,
                         .waiting = waiting});
}

}  // namespace quorvandel::commands
