#pragma once
// The plain queries of the server, and the two rules every exchange with it
// follows: which replies count as success, and the error any other becomes.

#include <string>
#include <string_view>

#include "base/console.h"
#include "base/error.h"
#include "base/memory.h"
#include "commands/exchange.h"
#include "http/transport.h"

namespace quorvandel::commands {

// Fetches the exchange's URL and writes its body and a line feed to
// standard output.
Result<> printGet(const Exchange& exchange, Console& console);

// A reply succeeds when its status code lies from 200 to 299.
bool succeeded(int code);

// What a reply outside 200-299 said, as the detail of the error it becomes:
// its status code and its body. The error also carries the reply's
// http::Route.
struct ServerStatus {
  int code = 0;
  std::string body;
};

// The error a failed reply with this body becomes: its status text, ": "
// and its body byte for byte.
Error failureForm(const http::Response& response, std::string_view body);

// The whole body of a reply that succeeded. The body is read to its end
// before the status is looked at, so a broken body is reported whatever the
// status; a reply that failed becomes its failure form.
Result<Buffer> successfulBody(http::Response& response);

}  // namespace quorvandel::commands
