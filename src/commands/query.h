#pragma once
// The plain queries of the server, and the two rules every exchange with it
// follows: which replies count as success, and the error any other becomes.

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/memory.h"
#include "http/client.h"

namespace quorvandel::commands {

// One exchange with the server: the URL of the endpoint, the time limit of
// the whole exchange, and what the environment says about the network.
struct Exchange {
  std::string url;
  std::chrono::seconds limit;
  http::Environment environment;
};

// Fetches the exchange's URL and writes its body and a line feed to
// standard output.
Result<> printGet(const Exchange& exchange);

// A reply succeeds when its status code lies from 200 to 299.
bool succeeded(int code);

// The error a failed reply becomes: its status text, ": " and its body
// byte for byte.
Error failureForm(std::string_view statusText, std::string_view body);

// The whole body of a reply that succeeded. The body is read to its end
// before the status is looked at, so a broken body is reported whatever the
// status; a reply that failed becomes its failure form.
Result<Buffer> successfulBody(http::Response& response);

}  // namespace quorvandel::commands
